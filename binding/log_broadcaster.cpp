#include "binding/log_broadcaster.h"

#include <algorithm>

namespace tesmora {

LogBroadcaster::Subscription::Subscription(Subscription&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}

LogBroadcaster::Subscription& LogBroadcaster::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        cancel();
        owner_ = std::exchange(other.owner_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

LogBroadcaster::Subscription::~Subscription() { cancel(); }

void LogBroadcaster::Subscription::cancel() {
    if (auto* owner = std::exchange(owner_, nullptr)) owner->unsubscribe(id_);
}

LogBroadcaster::~LogBroadcaster() {
    bool wasInstalled;
    {
        std::lock_guard g(lock_);
        wasInstalled = installed_;
        installed_ = false;
        entries_.clear();
    }
    if (wasInstalled) engine_.setLogSink({});
}

LogBroadcaster::Subscription LogBroadcaster::subscribe(LogLevel minimumLevel, Handler handler) {
    std::uint64_t id;
    bool install = false;
    {
        std::lock_guard g(lock_);
        id = nextId_++;
        entries_.push_back(std::make_shared<const Entry>(Entry{id, minimumLevel, std::move(handler)}));
        if (!installed_) install = installed_ = true;
    }
    if (install)
        engine_.setLogSink(
            [this](int level, const char* module, const char* message) { receive(level, module, message); });
    return Subscription(this, id);
}

void LogBroadcaster::unsubscribe(std::uint64_t id) {
    bool uninstall = false;
    {
        std::lock_guard g(lock_);
        std::erase_if(entries_, [id](const auto& e) { return e->id == id; });
        if (entries_.empty() && installed_) {
            installed_ = false;
            uninstall = true;
        }
    }
    if (uninstall) engine_.setLogSink({});
}

std::size_t LogBroadcaster::subscriberCount() const {
    std::lock_guard g(lock_);
    return entries_.size();
}

void LogBroadcaster::receive(int level, const char* module, const char* message) {
    auto parsed = logLevelFromRaw(level);
    if (!parsed) return;
    std::vector<std::shared_ptr<const Entry>> entries;
    {
        std::lock_guard g(lock_);
        entries = entries_;
    }
    bool wanted =
        std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return *parsed >= e->minimumLevel; });
    if (!wanted) return;
    LogEntry entry{*parsed, redactLogMessage(message ? message : ""), std::nullopt};
    if (module && *module) entry.module = module;
    for (const auto& e : entries)
        if (*parsed >= e->minimumLevel) e->handler(entry);
}

}  // namespace tesmora
