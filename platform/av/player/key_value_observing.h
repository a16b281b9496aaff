#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace av {

// Key-value observation of the player objects: a callback per key path ("status",
// "timeControlStatus", ...), called after the value changed, on the player thread. Keep the token:
// dropping it removes the observer, and an observer removed during a change is not called after.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~ObservationToken() { invalidate(); }
    ObservationToken(ObservationToken&& o) noexcept : cancel_(std::move(o.cancel_)) { o.cancel_ = nullptr; }
    ObservationToken& operator=(ObservationToken&& o) noexcept {
        if (this != &o) {
            invalidate();
            cancel_ = std::move(o.cancel_);
            o.cancel_ = nullptr;
        }
        return *this;
    }
    void invalidate() {
        if (cancel_) {
            auto c = std::move(cancel_);
            cancel_ = nullptr;
            c();
        }
    }

private:
    std::function<void()> cancel_;
};

class KeyValueObservable {
public:
    [[nodiscard]] ObservationToken observe(std::string keyPath, std::function<void()> callback) {
        auto entry = std::make_shared<Entry>();
        entry->keyPath = std::move(keyPath);
        entry->callback = std::move(callback);
        {
            std::lock_guard lock(observers_->mutex);
            observers_->entries.push_back(entry);
        }
        std::weak_ptr<Observers> weak = observers_;
        return ObservationToken([weak, entry] {
            entry->alive = false;
            if (auto o = weak.lock()) {
                std::lock_guard lock(o->mutex);
                std::erase(o->entries, entry);
            }
        });
    }

protected:
    // Calls the observers of `keyPath` (on the calling thread, without the lock).
    void didChange(std::string_view keyPath) const {
        std::vector<std::shared_ptr<Entry>> copy;
        {
            std::lock_guard lock(observers_->mutex);
            for (const auto& e : observers_->entries)
                if (e->keyPath == keyPath) copy.push_back(e);
        }
        for (const auto& e : copy)
            if (e->alive) e->callback();
    }

private:
    struct Entry {
        std::string keyPath;
        std::function<void()> callback;
        std::atomic<bool> alive{true};
    };
    struct Observers {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace av
