#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace av::hls {

// Picks the variant for the next segment from the throughput its downloads show.
//
// The estimate is a moving average (each download weighs half) of the bits per second each
// download showed. Switching has a band of hysteresis: up only to a variant whose BANDWIDTH fits
// in upSafety of the estimate; down only once the estimate falls below the current variant's
// BANDWIDTH, then to the best variant that fits in upSafety of it (or the lowest). Between the two
// the current variant stays, so a throughput near one variant's BANDWIDTH does not flap.
class VariantSelector {
public:
    static constexpr double upSafety = 0.7;
    static constexpr double sampleWeight = 0.5;

    // `bandwidths`: the candidates' BANDWIDTH (bits/s), by candidate index; `start`: the first.
    VariantSelector(std::vector<double> bandwidths, std::size_t start);

    // Records a download of `bytes` taking `seconds` and returns the variant for the next segment.
    std::size_t afterDownload(std::int64_t bytes, double seconds);
    // A switch that could not be made (the other variant's playlist did not line up): stays at
    // `index` until the next download.
    void stayAt(std::size_t index) { current_ = index; }

    std::size_t current() const { return current_; }
    double estimate() const { return estimate_; }  // bits/s; 0 before the first download

private:
    std::vector<double> bandwidths_;
    std::size_t current_;
    double estimate_ = 0;
};

}  // namespace av::hls
