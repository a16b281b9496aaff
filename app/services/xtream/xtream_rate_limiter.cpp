/*
 * Hands out a fixed number of slots per server and parks callers beyond that in a queue.
 * waitForSlot() takes a free slot or suspends; releaseSlot() wakes the oldest waiter or lowers the
 * count. Both await isolated() before they touch the shared count and queue. A caller that got a
 * slot must release it once, or the slot stays taken.
 */
#include "app/services/xtream/xtream_rate_limiter.h"

#include <mutex>
#include <unordered_map>

#include "platform/foundation/text.h"

namespace orvane {

std::shared_ptr<XtreamRateLimiter> XtreamRateLimiter::limiter(std::string_view serverURL) {
    static std::mutex lock;
    // Allocated with new and not deleted, so the map outlives static destruction; its entries stay
    // for the life of the process.
    static auto* registry = new std::unordered_map<std::string, std::shared_ptr<XtreamRateLimiter>>();
    std::string key = foundation::lowercased(serverURL);
    std::lock_guard guard(lock);
    auto& entry = (*registry)[key];
    if (!entry) entry = std::make_shared<XtreamRateLimiter>();
    return entry;
}

XtreamRateLimiter::XtreamRateLimiter() : Actor("com.Orvane.xtream.ratelimiter") {}

dispatch::Task<void> XtreamRateLimiter::waitForSlot() {
    co_await isolated();
    if (active_ < maxConcurrent) {
        ++active_;
        co_return;
    }
    // The releasing side hands its slot over without giving it back first, so `active_` already
    // counts this caller when it resumes.
    co_await dispatch::withCheckedContinuation<void>(
        [this](dispatch::Continuation<void> resume) { pending_.push_back(std::move(resume)); });
}

dispatch::Task<void> XtreamRateLimiter::releaseSlot() {
    co_await isolated();
    if (!pending_.empty()) {
        auto next = std::move(pending_.front());
        pending_.pop_front();
        next.resume();
        co_return;
    }
    // An extra release leaves the count at zero.
    if (active_ > 0) --active_;
}

dispatch::Task<XtreamRateLimiter::Snapshot> XtreamRateLimiter::snapshot() {
    co_await isolated();
    co_return Snapshot{active_, pending_.size()};
}

}  // namespace orvane
