/*
 * Maps keys to shared entries, each with a session, its holder count and, while nobody holds it, a
 * delayed task that ends it. `claim` reuses or makes an entry and stops that task; `release`
 * lowers the count and starts the task when the count reaches zero. Moving an entry to another key
 * restarts the task, since it remembers the key it was started for. After its sleep the task
 * checks everything again before it ends the session, so a claim or a move made meanwhile wins.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/task.h"

namespace orvane {

// Running live sessions (engines) by session key, so that a new player view takes over the engine
// that already plays instead of tuning again. Counts the views that hold a session, keeps it 1.5 s
// after the last one lets go, and ends it when nobody claims it again. Main thread only; hold it in
// a shared_ptr (reapers keep it weakly).
template <class Session>
class LiveSessionRegistry : public std::enable_shared_from_this<LiveSessionRegistry<Session>> {
public:
    static constexpr std::chrono::milliseconds gracePeriod{1500};

    // Shared rather than stored by value, so that a reaper can tell by pointer whether its key
    // still leads to the same entry.
    struct Entry {
        std::shared_ptr<Session> session;
        std::int64_t claims = 0;
        std::optional<dispatch::TaskHandle<void>> reaper;
    };

    // `make` is called for a claim on a key without an entry, `end` when an entry expires, is
    // discarded or is displaced by a handover. The logger is kept by reference and must outlive
    // the registry.
    LiveSessionRegistry(std::string name, std::function<std::shared_ptr<Session>()> make,
                        std::function<void(const std::shared_ptr<Session>&)> end,
                        const IPTVLogger& logger = IPTVLogger::shared())
        : name_(std::move(name)), make_(std::move(make)), end_(std::move(end)), logger_(logger) {}

    // Stops the pending reapers but does not call `end_` for the sessions still listed.
    ~LiveSessionRegistry() {
        for (auto& [key, entry] : entries_)
            if (entry->reaper) entry->reaper->cancel();
    }

    std::shared_ptr<Session> claim(const std::string& key) {
        if (auto it = entries_.find(key); it != entries_.end()) {
            auto& entry = it->second;
            // The old reaper must go before the entry is claimed, or the next release could leave
            // two of them running.
            if (entry->reaper) entry->reaper->cancel();
            entry->reaper.reset();
            entry->claims += 1;
            verbose([&] { return head(key) + "' claimed again (" + std::to_string(entry->claims) + " holders)"; });
            return entry->session;
        }
        auto entry = std::make_shared<Entry>();
        entry->session = make_();
        entry->claims = 1;
        entries_[key] = entry;
        verbose([&] { return head(key) + "' started"; });
        return entry->session;
    }

    // Looks the entry up by session, not by key, so a holder can still let go after `handOver` has
    // changed the key. A session that is not listed is ignored.
    void release(const std::shared_ptr<Session>& session) {
        for (auto& [key, entry] : entries_) {
            if (entry->session != session) continue;
            auto before = entry->claims;
            // The count never drops below zero, so a surplus release (0 - 1, kept at 0) does no
            // more than start the grace period over.
            entry->claims = std::max<std::int64_t>(before - 1, 0);
            if (before - 1 <= 0) scheduleReaper(key, entry);
            return;
        }
    }

    void handOver(const std::string& from, const std::string& to) {
        if (from == to) return;
        auto it = entries_.find(from);
        if (it == entries_.end()) return;
        auto moved = it->second;
        // The session already under the target key is ended even if it has holders; their later
        // releases find no entry and do nothing.
        if (auto target = entries_.find(to); target != entries_.end() && target->second != moved)
            endEntry(*target->second);
        // This reaper looks for the old key and would find nothing there, so an unclaimed entry
        // gets a new one below, with a full grace period.
        if (moved->reaper) moved->reaper->cancel();
        moved->reaper.reset();
        entries_.erase(from);
        entries_[to] = moved;
        verbose([&] { return head(from) + "' handed over as '" + to + "'"; });
        if (moved->claims == 0) scheduleReaper(to, moved);
    }

    void discard(const std::string& key) {
        auto it = entries_.find(key);
        if (it == entries_.end()) return;
        auto entry = it->second;
        // Removed before `end_` runs, so a claim made from that callback starts a new session
        // instead of getting the one being ended. The local pointer keeps the entry alive until
        // then.
        entries_.erase(it);
        verbose([&] { return head(key) + "' discarded"; });
        endEntry(*entry);
    }

    // For tests and diagnostics.
    bool contains(const std::string& key) const { return entries_.count(key) != 0; }
    // Nothing means an unknown key; zero means a session waiting for its reaper.
    std::optional<std::int64_t> claims(const std::string& key) const {
        auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        return it->second->claims;
    }
    bool hasReaper(const std::string& key) const {
        auto it = entries_.find(key);
        return it != entries_.end() && it->second->reaper.has_value();
    }

private:
    // Leaves the quote after the key open; callers close it in the text they append.
    std::string head(const std::string& key) const { return name_ + " session '" + key; }

    template <class F>
    void verbose(F&& build) const {
        logger_.verboseDebugLog(std::forward<F>(build), IPTVLogger::Category::streaming);
    }

    // Does not touch the map; removing or replacing the entry is up to the caller.
    void endEntry(Entry& entry) {
        if (entry.reaper) entry.reaper->cancel();
        entry.reaper.reset();
        end_(entry.session);
    }

    void scheduleReaper(const std::string& key, const std::shared_ptr<Entry>& entry) {
        if (entry->reaper) entry->reaper->cancel();
        // Both pointers are weak: the entry owns the task handle, so a strong one would let entry
        // and task keep each other alive.
        std::weak_ptr<LiveSessionRegistry> weakRegistry = this->weak_from_this();
        std::weak_ptr<Entry> weakEntry = entry;
        entry->reaper =
            dispatch::spawn(dispatch::mainExecutor(), [weakRegistry, weakEntry, key]() -> dispatch::Task<void> {
                try {
                    co_await dispatch::sleep(gracePeriod);
                } catch (...) {
                    // Checked below: a cancelled reaper does nothing.
                }
                if (dispatch::isCancelled()) co_return;
                auto registry = weakRegistry.lock();
                auto entry = weakEntry.lock();
                if (!registry || !entry || entry->claims != 0) co_return;
                auto it = registry->entries_.find(key);
                // The key may have been freed and claimed anew during the sleep; comparing
                // pointers keeps this reaper off the newer entry.
                if (it == registry->entries_.end() || it->second != entry) co_return;
                registry->logger_.streamingLogger.info("%s", registry->head(key) + "' expired unclaimed — stopping");
                registry->endEntry(*entry);
                registry->entries_.erase(key);
            });
    }

    std::string name_;
    std::function<std::shared_ptr<Session>()> make_;
    std::function<void(const std::shared_ptr<Session>&)> end_;
    const IPTVLogger& logger_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
};

}  // namespace orvane
