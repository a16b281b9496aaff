/*
 * Keeps a list of observers and calls the matching ones synchronously for each posted
 * notification. A post copies the matching entries while holding the mutex, then runs their
 * callbacks without it, so a callback can post, add or remove in turn. Removal unlinks the entry
 * and then blocks until deliveries of it on other threads have ended, using a per-entry count and
 * a per-thread stack of running entries. Tokens share ownership of the state, so one may outlive
 * the center it came from.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace foundation {

namespace {
// Held by shared_ptr because a post's copied list can still refer to an entry after it has left
// the registered list.
struct Entry {
    std::uint64_t id;
    std::optional<std::string> name;
    const void* object;
    std::function<void(const Notification&)> callback;
    bool active = true;  // guarded by State::mutex
    int inFlight = 0;    // deliveries running now, on any thread; guarded by State::mutex
};

// Entries whose callbacks run on this thread right now (nested posts stack up).
thread_local std::vector<const Entry*> deliveringHere;
}  // namespace

struct NotificationCenter::State {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::shared_ptr<Entry>> entries;
    std::uint64_t nextId = 1;

    // An unknown id returns at once. Clearing active under the mutex stops posts that have already
    // copied this entry but not yet reached it.
    void remove(std::uint64_t id) {
        std::unique_lock<std::mutex> lock(mutex);
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e->id == id; });
        if (it == entries.end()) return;
        std::shared_ptr<Entry> entry = *it;
        entry->active = false;
        entries.erase(it);
        // Wait for deliveries on other threads; those on this thread are our own callers.
        int mine = static_cast<int>(std::count(deliveringHere.begin(), deliveringHere.end(), entry.get()));
        // Deliveries on this thread can't finish until remove returns, so waiting for zero would
        // hang. An observer removing itself has inFlight 1 and mine 1 and passes; with a second
        // thread also inside, 2 <= 1 fails until that one ends.
        idle.wait(lock, [&] { return entry->inFlight <= mine; });
    }
};

NotificationCenter::ObserverToken& NotificationCenter::ObserverToken::operator=(ObserverToken&& o) noexcept {
    if (this != &o) {
        // The observer held so far is removed first, which may block until its callback ends
        // elsewhere.
        reset();
        state_ = std::move(o.state_);
        id_ = o.id_;
        o.id_ = 0;
    }
    return *this;
}

void NotificationCenter::ObserverToken::reset() {
    if (state_ && id_) state_->remove(id_);
    state_.reset();
    id_ = 0;
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // never destroyed: observers may outlive main
    return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::optional<std::string> name, const void* object,
                                                                  std::function<void(const Notification&)> callback) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Ids start at 1, which leaves 0 free to mean an empty token.
    auto entry = std::make_shared<Entry>(Entry{state_->nextId++, std::move(name), object, std::move(callback)});
    state_->entries.push_back(entry);
    return ObserverToken(state_, entry->id);
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (const auto& e : state_->entries) {
            if (e->name && *e->name != notification.name) continue;
            if (e->object && e->object != notification.object) continue;
            targets.push_back(e);
        }
    }
    for (const auto& e : targets) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // Checked again for each entry, since an earlier callback or another thread may have
            // removed it after the copy. Counting it under the same lock means a remover either
            // prevents the call or waits for it.
            if (!e->active) continue;
            ++e->inFlight;
        }
        deliveringHere.push_back(e.get());
        // Undoes the bookkeeping in a destructor, so a throwing callback can't leave a count that
        // blocks removal forever.
        struct Done {
            State& state;
            Entry& entry;
            ~Done() {
                deliveringHere.pop_back();
                std::lock_guard<std::mutex> lock(state.mutex);
                --entry.inFlight;
                state.idle.notify_all();
            }
        } done{*state_, *e};
        e->callback(notification);
    }
}

void NotificationCenter::post(std::string_view name, const void* object, NotificationUserInfo userInfo) {
    post(Notification{std::string(name), object, std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->entries.size();
}

}  // namespace foundation
