#include "platform/av/hls/hls_variant_selector.h"

#include <algorithm>

namespace av::hls {

VariantSelector::VariantSelector(std::vector<double> bandwidths, std::size_t start)
    : bandwidths_(std::move(bandwidths)), current_(start) {}

std::size_t VariantSelector::afterDownload(std::int64_t bytes, double seconds) {
    if (bytes <= 0 || bandwidths_.empty()) return current_;
    // A download faster than the clock can tell counts as a millisecond.
    double bps = double(bytes) * 8 / std::max(seconds, 1e-3);
    estimate_ = estimate_ == 0 ? bps : estimate_ * (1 - sampleWeight) + bps * sampleWeight;

    // The best variant that fits with margin; the lowest when none does.
    std::size_t fit = 0;
    bool fits = false;
    std::size_t lowest = 0;
    for (std::size_t i = 0; i < bandwidths_.size(); ++i) {
        if (bandwidths_[i] < bandwidths_[lowest]) lowest = i;
        if (bandwidths_[i] <= estimate_ * upSafety && (!fits || bandwidths_[i] > bandwidths_[fit])) {
            fit = i;
            fits = true;
        }
    }
    std::size_t target = fits ? fit : lowest;
    double now = bandwidths_[current_];
    if (bandwidths_[target] > now || (now > estimate_ && bandwidths_[target] < now)) current_ = target;
    return current_;
}

}  // namespace av::hls
