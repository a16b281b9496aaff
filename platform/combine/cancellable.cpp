/*
 * Wraps a cancel action so that it runs at most once, whether through cancel(), assignment or
 * destruction, and collects such wrappers for operators. The action sits in a heap Box whose
 * pointer moves with the owner and which outlasts cancelling. The operators' link swaps its list
 * out under a lock and runs the actions after releasing it.
 */
#include "platform/combine/cancellable.h"

#include <utility>

namespace combine {

AnyCancellable::AnyCancellable(std::function<void()> onCancel)
    : box_(std::make_unique<Box>(Box{std::move(onCancel)})) {}

// A null pointer becomes an empty action, so cancel() does nothing.
AnyCancellable::AnyCancellable(std::shared_ptr<Cancellable> cancellable)
    : AnyCancellable(cancellable ? std::function<void()>([c = std::move(cancellable)] { c->cancel(); })
                                 : std::function<void()>()) {}

AnyCancellable& AnyCancellable::operator=(AnyCancellable&& other) noexcept {
    if (this != &other) {
        // Overwriting box_ would free the old action without running it.
        cancel();
        box_ = std::move(other.box_);
    }
    return *this;
}

AnyCancellable::~AnyCancellable() { cancel(); }

void AnyCancellable::cancel() {
    if (!box_ || !box_->onCancel) return;
    // Take the action out first: it may destroy this object (a sink that drops its own
    // subscription) or re-enter cancel().
    std::function<void()> action = std::exchange(box_->onCancel, nullptr);
    action();
}

void AnyCancellable::store(std::vector<AnyCancellable>& collection) && { collection.push_back(std::move(*this)); }

void AnyCancellable::store(std::unordered_set<AnyCancellable>& collection) && { collection.insert(std::move(*this)); }

namespace detail {

void UpstreamLink::attach(AnyCancellable upstream) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_) {
            upstream_.push_back(std::move(upstream));
            return;
        }
    }
    // Runs unlocked because the action may call back into this link.
    upstream.cancel();
}

void UpstreamLink::cancel() {
    std::vector<AnyCancellable> taken;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        taken.swap(upstream_);
    }
    for (auto& c : taken) c.cancel();
}

bool UpstreamLink::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

}  // namespace detail
}  // namespace combine
