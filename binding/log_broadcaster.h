#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "binding/log_entry.h"
#include "binding/native_player.h"

namespace tesmora {

// Fans libvlc's log out to subscribers, each with its own minimum level. The native callback is
// installed only while someone listens. Handlers run on libvlc's threads and must not block; a
// handler must not end its own subscription from inside the call.
class LogBroadcaster {
public:
    using Handler = std::function<void(const LogEntry&)>;

    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();
        void cancel();

    private:
        friend class LogBroadcaster;
        Subscription(LogBroadcaster* owner, std::uint64_t id) : owner_(owner), id_(id) {}
        LogBroadcaster* owner_ = nullptr;
        std::uint64_t id_ = 0;
    };

    explicit LogBroadcaster(NativeEngine& engine) : engine_(engine) {}
    ~LogBroadcaster();

    // The subscription must not outlive the broadcaster (its instance).
    [[nodiscard]] Subscription subscribe(LogLevel minimumLevel, Handler handler);

    std::size_t subscriberCount() const;

private:
    struct Entry {
        std::uint64_t id;
        LogLevel minimumLevel;
        Handler handler;
    };
    void unsubscribe(std::uint64_t id);
    void receive(int level, const char* module, const char* message);

    NativeEngine& engine_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<const Entry>> entries_;
    std::uint64_t nextId_ = 1;
    bool installed_ = false;
};

}  // namespace tesmora
