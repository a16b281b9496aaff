#pragma once

#include <atomic>
#include <cstdint>

namespace dispatch {

// Numbers the attempts of an operation that a newer attempt supersedes (a reload, a search as the
// user types): take next() when starting, and drop the result if isCurrent(g) is false by the time
// it arrives. Thread-safe.
class Generation {
public:
    using Value = std::uint64_t;

    // Starts a new attempt, making every earlier one stale.
    Value next() noexcept { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    Value current() const noexcept { return value_.load(std::memory_order_acquire); }
    bool isCurrent(Value g) const noexcept { return current() == g; }
    // Makes every attempt stale without starting one (on cancel or teardown).
    void invalidate() noexcept { next(); }

private:
    std::atomic<Value> value_{0};
};

}  // namespace dispatch
