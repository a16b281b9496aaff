/*
 * Stands in for the playlist, sync, guide-data and player services so that a test can drive the
 * app state and then read back what it did. The playlist manager keeps its own list of requests
 * and holds callers of waitForInitialization until finishInitialization is called. Toasts and
 * guide sources are kept in plain fields, while the fakes built with a CallLog share one
 * time-stamped log, which shows their order relative to each other. That log reads the installed
 * clock when it is made, so the virtual clock must be installed first, and the log must outlive
 * the fakes that refer to it.
 */
#pragma once

// Fakes of the app state's collaborators, for this folder's tests. They record what they are
// asked and answer from fields the test sets; delays run on the installed (virtual) clock.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/services/foundation/app_state_collaborators.h"
#include "app/services/foundation/epg_collaborators.h"
#include "app/services/foundation/multi_playlist_managing.h"
#include "platform/combine/published.h"
#include "platform/combine/subject.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/sleep.h"

namespace orvane::testing {

// The source type is derived from the connection details, so a test cannot build a playlist whose
// type and details disagree. Details that are neither Plex nor Xtream Codes keep the m3u type.
inline MultiPlaylistConfiguration playlist(std::string name, PlaylistConnectionDetails details,
                                           std::optional<std::string> epgUrl = std::nullopt) {
    MultiPlaylistSourceType type = MultiPlaylistSourceType::m3u;
    if (details.get<PlaylistConnectionDetails::Plex>()) type = MultiPlaylistSourceType::plex;
    if (details.get<PlaylistConnectionDetails::XtreamCodes>()) type = MultiPlaylistSourceType::xtreamCodes;
    return MultiPlaylistConfiguration(std::nullopt, name, type, details, std::move(epgUrl));
}

// Playlists made with the default url all share one address, so a test that tells them apart by
// address must pass its own.
inline MultiPlaylistConfiguration m3uPlaylist(std::string name, std::string url = "http://lists.test/a.m3u",
                                              std::optional<std::string> epgUrl = std::nullopt) {
    return playlist(std::move(name), PlaylistConnectionDetails::m3u(std::move(url)), std::move(epgUrl));
}

// Its requests go to its own list without a time and without a lock, so they cannot be ordered
// against entries in the CallLog, and the fake is meant to be used from one thread, as the harness
// does on the main loop.
class FakeMultiPlaylistManager final : public MultiPlaylistManaging {
public:
    // A test can assign these published values directly to imitate a change made elsewhere;
    // subscribers are told, yet nothing is added to calls.
    combine::Published<std::optional<foundation::UUID>> activeId{std::nullopt};
    combine::Published<std::optional<foundation::UUID>> defaultVODId{std::nullopt};
    combine::Published<std::vector<MultiPlaylistConfiguration>> list{std::vector<MultiPlaylistConfiguration>{}};
    // A passthrough subject keeps no value, so an update sent before the app state has subscribed
    // is lost.
    combine::PassthroughSubject<MultiPlaylistConfiguration> editorPreferences;

    // Delays of the next answers of activeLiveTVPlaylist / defaultVODPlaylist, first used first.
    std::vector<dispatch::Duration> liveTVDelays;
    // Live TV and VOD have separate queues, so delaying one kind of answer does not use up a delay
    // meant for the other.
    std::vector<dispatch::Duration> vodDelays;
    // What defaultVODPlaylist answers when set; else the playlist with the default id.
    std::optional<std::optional<MultiPlaylistConfiguration>> vodAnswer;

    // Holds the requests made through the task-returning methods, in order; reading an id, the
    // list or a publisher leaves no entry.
    std::vector<std::string> calls;
    bool initialized = false;

    // Sets the flag before resuming anyone, so a caller that asks again while being resumed passes
    // straight through. The waiters are moved out first because a resumed coroutine may run at
    // once and must not alter the list being walked. A second call finds no waiters and does
    // nothing, which the harness relies on when its destructor calls this again after launch.
    void finishInitialization() {
        initialized = true;
        auto waiting = std::exchange(waiters_, {});
        for (auto& w : waiting) w.resume();
    }

    dispatch::Task<void> waitForInitialization() override {
        calls.push_back("waitForInitialization");
        if (initialized) co_return;
        // Parks the caller by keeping its continuation; it stays suspended until
        // finishInitialization resumes it.
        co_await dispatch::withCheckedContinuation<void>(
            [this](dispatch::Continuation<void> c) { waiters_.push_back(c); });
    }

    dispatch::Task<std::optional<MultiPlaylistConfiguration>> activeLiveTVPlaylist() override {
        calls.push_back("activeLiveTVPlaylist");
        auto answer = find(activeId.get());  // read when asked, answered after the delay
        // With a longer first delay than second, two overlapping requests finish in reverse order,
        // and the late answer still carries the playlist that was active when it was asked for.
        // That is how a test produces a stale result. A zero delay skips the sleep, so the answer
        // comes without suspending here.
        if (auto d = take(liveTVDelays); d.count() > 0) co_await dispatch::sleep(d);
        co_return answer;
    }

    dispatch::Task<std::optional<MultiPlaylistConfiguration>> defaultVODPlaylist() override {
        calls.push_back("defaultVODPlaylist");
        // The outer optional says whether the test fixed an answer, the inner one what it is. Left
        // unset, the default id is looked up; set to an empty inner value, the answer is no
        // playlist even when the id matches one in the list.
        auto answer = vodAnswer ? *vodAnswer : find(defaultVODId.get());
        if (auto d = take(vodDelays); d.count() > 0) co_await dispatch::sleep(d);
        co_return answer;
    }

    std::optional<foundation::UUID> activeLiveTVPlaylistId() const override { return activeId.get(); }
    combine::AnyPublisher<std::optional<foundation::UUID>> activeLiveTVPlaylistIdPublisher() const override {
        return activeId.publisher();
    }
    std::optional<foundation::UUID> defaultVODPlaylistId() const override { return defaultVODId.get(); }
    combine::AnyPublisher<std::optional<foundation::UUID>> defaultVODPlaylistIdPublisher() const override {
        return defaultVODId.publisher();
    }
    std::vector<MultiPlaylistConfiguration> playlists() const override { return list.get(); }
    combine::AnyPublisher<std::vector<MultiPlaylistConfiguration>> playlistsPublisher() const override {
        return list.publisher();
    }
    combine::AnyPublisher<MultiPlaylistConfiguration> editorPreferencesUpdated() const override {
        return editorPreferences.eraseToAnyPublisher();
    }

    // The request is logged before the id is checked, so a refused id still shows up in calls. A
    // test must put the playlist in list first for the selection to take effect.
    dispatch::Task<void> setActiveLiveTVPlaylist(foundation::UUID id) override {
        calls.push_back("setActiveLiveTVPlaylist " + id.uuidString());
        if (find(id)) activeId = id;  // an unknown id is refused and changes nothing
        co_return;
    }
    dispatch::Task<void> setDefaultVODPlaylist(foundation::UUID id) override {
        calls.push_back("setDefaultVODPlaylist " + id.uuidString());
        // Stored without a lookup, unlike the live TV id. An id that is not in list is therefore
        // published, and defaultVODPlaylist then finds no playlist for it unless vodAnswer is set.
        defaultVODId = id;
        co_return;
    }
    dispatch::Task<void> performPostLaunchInitialization() override {
        calls.push_back("performPostLaunchInitialization");
        co_return;
    }
    // Only records the request: list keeps what the test put there, so loading neither publishes
    // nor clears anything.
    dispatch::Task<void> loadPlaylists() override {
        calls.push_back("loadPlaylists");
        co_return;
    }
    dispatch::Task<void> loadActiveSelection() override {
        calls.push_back("loadActiveSelection");
        co_return;
    }

    // Returns a copy, which lets the delayed answers above hold on to the playlist as it was even
    // if list changes during the sleep. Should two entries share an id, the first wins.
    std::optional<MultiPlaylistConfiguration> find(std::optional<foundation::UUID> id) const {
        if (!id) return std::nullopt;
        for (const auto& p : list.get()) {
            if (p.id == *id) return p;
        }
        return std::nullopt;
    }

private:
    // Removes and returns the first delay. With delays of 2 and 5 queued, three calls give 2, 5
    // and then 0, and the callers treat 0 as no wait at all.
    static dispatch::Duration take(std::vector<dispatch::Duration>& delays) {
        if (delays.empty()) return dispatch::Duration(0);
        auto d = delays.front();
        delays.erase(delays.begin());
        return d;
    }
    // Each continuation may be resumed only once, so finishInitialization empties this list before
    // it resumes them.
    std::vector<dispatch::Continuation<void>> waiters_;
};

// One log of every call the other fakes receive, in order, with the clock time in seconds since
// the log was made.
class CallLog {
public:
    // Times count from this moment on the clock installed now. The harness declares its virtual
    // clock ahead of the log for that reason.
    CallLog() : start_(dispatch::clock().now()) {}
    // A call made 1.5 seconds after the log was created is stored as "1500ms
    // vod.setMultiPlaylistManager". The stamp contains no space, and the harness depends on that
    // when it cuts at the first space to match a call by prefix. Reading the clock under the lock
    // keeps stamps in the same order as entries.
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(dispatch::clock().now() - start_).count();
        entries_.push_back(std::to_string(seconds) + "ms " + std::move(call));
    }
    // Hands back a copy, so the caller can walk it while further calls are being added.
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Drops the entries but keeps the start time, so later stamps still count from the creation of
    // the log.
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    dispatch::Instant start_;
    std::vector<std::string> entries_;
};

class FakeVODManager final : public VODManaging {
public:
    explicit FakeVODManager(CallLog& log) : log_(log) {}
    void setMultiPlaylistManager(std::weak_ptr<MultiPlaylistManaging> manager) override {
        // Kept weakly, as the interface describes, so the fake does not prolong the manager's life
        // and a test can see when it is gone.
        playlistManager = manager;
        log_.add("vod.setMultiPlaylistManager");
    }
    std::weak_ptr<MultiPlaylistManaging> playlistManager;

private:
    CallLog& log_;
};

class FakeToast final : public ToastPresenting {
public:
    void showInfo(const std::string& title, const std::optional<std::string>& message, double duration) override {
        shown.push_back({title, message, duration});
    }
    struct Shown {
        std::string title;
        std::optional<std::string> message;
        double duration;
        // Lets a test compare a whole toast in one expectation; the duration must match exactly.
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
};

class FakeRecentChannels final : public RecentChannelsProviding {
public:
    // Assigning a new list here pushes it to the app state's subscription.
    combine::Published<std::vector<Channel>> channels{std::vector<Channel>{}};
    combine::AnyPublisher<std::vector<Channel>> recentChannelsPublisher() const override {
        return channels.publisher();
    }
};

class FakeInfuseTracker final : public InfusePlaybackTracking {
public:
    explicit FakeInfuseTracker(CallLog& log) : log_(log) {}
    // A missing id or position is written as "-". std::to_string prints six decimals, so no id
    // with position 12.5 reads "infuse.finished - 12.500000".
    void handlePlaybackFinished(std::optional<foundation::UUID> contentId, std::optional<double> position) override {
        log_.add("infuse.finished " + (contentId ? contentId->uuidString() : "-") + " " +
                 (position ? std::to_string(*position) : "-"));
    }
    void handlePlaybackFailed(std::optional<foundation::UUID> contentId) override {
        log_.add("infuse.failed " + (contentId ? contentId->uuidString() : "-"));
    }

private:
    CallLog& log_;
};

class FakeWatchProgress final : public WatchProgressBootstrapping {
public:
    explicit FakeWatchProgress(CallLog& log) : log_(log) {}
    // Logs every call without the once-only guard the interface describes, so a test can count how
    // often the app state asks.
    void bootstrapIfNeeded(dispatch::Priority priority) override {
        log_.add("watchProgress.bootstrapIfNeeded " + std::string(dispatch::toString(priority)));
    }

private:
    CallLog& log_;
};

class FakeRezurSync final : public RezurSyncManaging {
public:
    explicit FakeRezurSync(CallLog& log) : log_(log) {}
    void setMultiPlaylistManager(std::weak_ptr<MultiPlaylistManaging> manager) override {
        playlistManager = manager;
        log_.add("rezur.setMultiPlaylistManager");
    }
    dispatch::Task<void> importOnLaunchIfDue() override {
        log_.add("rezur.importOnLaunchIfDue");
        co_return;
    }
    std::weak_ptr<MultiPlaylistManaging> playlistManager;

private:
    CallLog& log_;
};

class FakeCloudSync final : public CloudSyncManaging {
public:
    explicit FakeCloudSync(CallLog& log) : log_(log) {}
    void setMultiPlaylistManager(std::weak_ptr<MultiPlaylistManaging> manager) override {
        playlistManager = manager;
        log_.add("cloud.setMultiPlaylistManager");
    }
    // The set owns the subscriptions, so they last until this fake is destroyed or the test clears
    // the set.
    void storeCancellable(combine::AnyCancellable cancellable) override { std::move(cancellable).store(cancellables); }
    void handleEditorPreferencesUpdate(const MultiPlaylistConfiguration& playlist) override {
        // Only the playlist's name is logged, so tests that send several updates need distinct
        // names.
        log_.add("cloud.handleEditorPreferencesUpdate " + playlist.name);
    }
    dispatch::Task<void> performInitialSync(bool force) override {
        log_.add(std::string("cloud.performInitialSync ") + (force ? "true" : "false"));
        co_return;
    }
    dispatch::Task<void> dedupeSyncedWatchProgressIfNeeded() override {
        log_.add("cloud.dedupeSyncedWatchProgressIfNeeded");
        co_return;
    }
    dispatch::Task<void> purgeLegacySyncedUserPreferencesIfNeeded() override {
        log_.add("cloud.purgeLegacySyncedUserPreferencesIfNeeded");
        co_return;
    }
    std::weak_ptr<MultiPlaylistManaging> playlistManager;
    combine::CancellableSet cancellables;

private:
    CallLog& log_;
};

class FakeDashboardSync final : public DashboardRemoteSyncing {
public:
    explicit FakeDashboardSync(CallLog& log) : log_(log) {}
    void observeEditorPreferences(const std::shared_ptr<MultiPlaylistManaging>& manager) override {
        // Held weakly although a shared pointer is passed in, so observing does not keep the
        // manager alive. Repeated calls are logged again rather than ignored.
        observed = manager;
        log_.add("dashboard.observeEditorPreferences");
    }
    std::weak_ptr<MultiPlaylistManaging> observed;

private:
    CallLog& log_;
};

class FakeEPGSources final : public EPGSourceManaging {
public:
    std::vector<EPGSourceConfiguration> stored;
    // Independent of stored: a test that fills one by hand must fill the other too if the code
    // under test reads both.
    std::map<foundation::UUID, std::vector<EPGSourceConfiguration>> byPlaylist;
    std::set<foundation::UUID> deleted;
    // What autoAddSource registers: the given address as an enabled source of that playlist.
    std::vector<std::string> autoAdded;
    std::vector<EPGMutationOrigin> autoAddOrigins;
    int loadsWithoutLock = 0;

    std::mutex& cacheLock() override { return lock_; }
    std::vector<EPGSourceConfiguration> loadSources() override {
        if (lock_.try_lock()) {  // the caller should hold it
            ++loadsWithoutLock;
            lock_.unlock();
        }
        return stored;
    }
    std::vector<EPGSourceConfiguration> sources(foundation::UUID forPlaylist) override {
        // Looks up with find, because operator[] would insert an empty entry for each playlist
        // asked about.
        auto it = byPlaylist.find(forPlaylist);
        return it == byPlaylist.end() ? std::vector<EPGSourceConfiguration>{} : it->second;
    }
    std::set<foundation::UUID> deletedPlaylistEPGIDs() override { return deleted; }
    // Adds a source to both stored and byPlaylist, so either way of reading sees it afterwards.
    // For a playlist named "News" the source is called "Auto News". Nothing checks for duplicates:
    // the same address added twice gives two entries.
    void autoAddSource(const MultiPlaylistConfiguration& playlist, const std::string& url) override {
        autoAdded.push_back(url);
        // The origin is not a parameter, so it is read during the call. Both lists grow together,
        // so equal positions describe the same addition.
        autoAddOrigins.push_back(mutationOrigin.get());
        EPGSourceConfiguration source;
        source.name = "Auto " + playlist.name;
        source.url = url;
        source.isAutoDetected = true;
        source.sourcePlaylistId = playlist.id;
        source.assignedPlaylistIds = {playlist.id};
        byPlaylist[playlist.id].push_back(source);
        stored.push_back(source);
    }

private:
    std::mutex lock_;
};

class FakeEPGAutoRefresh final : public EPGAutoRefreshManaging {
public:
    explicit FakeEPGAutoRefresh(CallLog& log) : log_(log) {}
    dispatch::Task<void> performEPGUpdate(std::optional<std::string> url, bool manual,
                                          std::optional<std::int64_t> position,
                                          std::optional<std::int64_t> size) override {
        // An absent url is written as "-", and " batch" is appended when either position or size
        // is given. An automatic update with none of them reads "epg.performEPGUpdate - auto".
        log_.add("epg.performEPGUpdate " + url.value_or("-") + (manual ? " manual" : " auto") +
                 (position || size ? " batch" : ""));
        co_return;
    }
    dispatch::Task<void> restartAutoRefresh(std::vector<std::string> urls) override {
        std::string joined;
        // The comma goes in only once something has been joined, so "a" and "b" become "a,b". An
        // empty list leaves the entry ending in a space.
        for (const auto& u : urls) joined += (joined.empty() ? "" : ",") + u;
        log_.add("epg.restartAutoRefresh " + joined);
        co_return;
    }

private:
    CallLog& log_;
};

class FakeFastEPG final : public FastEPGServicing {
public:
    explicit FakeFastEPG(CallLog& log) : log_(log) {}
    dispatch::Task<void> initialize(foundation::URL source) override {
        log_.add("fastEPG.initialize " + source.absoluteString());
        co_return;
    }

private:
    CallLog& log_;
};

// Only builds the value; a test must still put it in stored or byPlaylist for FakeEPGSources to
// return it.
inline EPGSourceConfiguration epgSource(std::string name, std::string url, bool enabled = true,
                                        bool globalDefault = false,
                                        std::optional<foundation::Date> lastRefreshed = std::nullopt) {
    EPGSourceConfiguration s;
    s.name = std::move(name);
    s.url = std::move(url);
    s.isEnabled = enabled;
    s.isGlobalDefault = globalDefault;
    s.lastRefreshed = lastRefreshed;
    return s;
}

}  // namespace orvane::testing
