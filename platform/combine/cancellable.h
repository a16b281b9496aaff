#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace combine {

// Something whose work can be stopped. Cancelling twice is harmless.
class Cancellable {
public:
    virtual ~Cancellable() = default;
    virtual void cancel() = 0;
};

// Owns one subscription (or any cancel action) and cancels it when destroyed, so a subscription
// lives exactly as long as the AnyCancellable that a sink returned. Move-only; each instance has
// an identity (kept across moves and after cancel) so it can be kept in a set.
class AnyCancellable final : public Cancellable {
public:
    AnyCancellable() noexcept = default;
    explicit AnyCancellable(std::function<void()> onCancel);
    explicit AnyCancellable(std::shared_ptr<Cancellable> cancellable);

    AnyCancellable(AnyCancellable&& other) noexcept = default;
    // Cancels what this one held before taking over `other`'s.
    AnyCancellable& operator=(AnyCancellable&& other) noexcept;
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable() override;

    // Runs the cancel action once; later calls do nothing. The action runs outside any lock of
    // this object, so it may itself cancel or destroy other cancellables.
    void cancel() override;

    // Moves this subscription into a collection that owns it (Swift's store(in:)).
    void store(std::vector<AnyCancellable>& collection) &&;
    void store(std::unordered_set<AnyCancellable>& collection) &&;

    friend bool operator==(const AnyCancellable& a, const AnyCancellable& b) noexcept { return a.box_ == b.box_; }
    std::size_t hash() const noexcept { return std::hash<const void*>{}(box_.get()); }

private:
    struct Box {
        std::function<void()> onCancel;
    };
    std::unique_ptr<Box> box_;
};

using CancellableSet = std::unordered_set<AnyCancellable>;

namespace detail {

// The upstream subscriptions of an operator. An operator may need to cancel its upstream from
// inside a callback that arrives while it is still subscribing (a current value is sent during
// subscribe), before it holds the upstream's cancellable; attach() after cancel() therefore
// cancels at once.
class UpstreamLink {
public:
    void attach(AnyCancellable upstream);
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<AnyCancellable> upstream_;
};

}  // namespace detail
}  // namespace combine

template <>
struct std::hash<combine::AnyCancellable> {
    std::size_t operator()(const combine::AnyCancellable& c) const noexcept { return c.hash(); }
};
