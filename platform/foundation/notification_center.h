#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

using NotificationUserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    // The sender, compared by address only (never dereferenced here); nullptr for none.
    const void* object = nullptr;
    NotificationUserInfo userInfo;
};

// Process-wide broadcast of named notifications. Delivery is synchronous, on the posting thread,
// in the order observers were added. Observers may add or remove observers (themselves included)
// from inside a callback: an observer removed during a post is not called after its removal, one
// added during a post first hears the next post. Thread-safe.
class NotificationCenter {
    struct State;

public:
    // Removes its observer when destroyed or reset. Once removal returns, the callback is not
    // running on any other thread (it may still be on the stack of the calling thread, when an
    // observer removes itself).
    class ObserverToken {
    public:
        ObserverToken() = default;
        ~ObserverToken() { reset(); }
        ObserverToken(ObserverToken&& o) noexcept : state_(std::move(o.state_)), id_(o.id_) { o.id_ = 0; }
        ObserverToken& operator=(ObserverToken&& o) noexcept;
        ObserverToken(const ObserverToken&) = delete;
        ObserverToken& operator=(const ObserverToken&) = delete;
        void reset();
        bool isActive() const { return id_ != 0 && state_ != nullptr; }

    private:
        friend class NotificationCenter;
        ObserverToken(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::shared_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // `name` nullopt hears every name; `object` nullptr hears every sender.
    [[nodiscard]] ObserverToken addObserver(std::optional<std::string> name, const void* object,
                                            std::function<void(const Notification&)> callback);
    [[nodiscard]] ObserverToken addObserver(std::optional<std::string> name,
                                            std::function<void(const Notification&)> callback) {
        return addObserver(std::move(name), nullptr, std::move(callback));
    }

    void post(const Notification& notification);
    void post(std::string_view name, const void* object = nullptr, NotificationUserInfo userInfo = {});

    // Number of registered observers (for tests and diagnostics).
    std::size_t observerCount() const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace foundation
