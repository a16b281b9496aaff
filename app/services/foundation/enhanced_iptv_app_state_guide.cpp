// The guide checks of the app state: which guide sources apply to the active Live TV playlist,
// whether a refresh is due, and the observers that follow playlist and guide-source changes.

#include <chrono>
#include <cmath>
#include <utility>

#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/sleep.h"
#include "platform/foundation/date_formatter.h"

namespace orvane {

using namespace std::chrono_literals;

// The cache lock covers just the load into a local list; the filter then works on copies, so no
// other call runs under the lock. Without a registry the answer is empty. Stored order is kept,
// and activeEPGSources relies on it when it falls back to the first entry.
std::vector<EPGSourceConfiguration> EnhancedIPTVAppState::enabledStoredSources() {
    std::vector<EPGSourceConfiguration> all;
    if (auto registry = services_.epgSourceManager) {
        std::lock_guard lock(registry->cacheLock());
        all = registry->loadSources();
    }
    std::vector<EPGSourceConfiguration> enabled;
    for (auto& source : all) {
        if (source.isEnabled) enabled.push_back(std::move(source));
    }
    return enabled;
}

// Walks a ladder and returns at the first rung that has something: the playlist's assigned
// sources, its own detected guide, the enabled global default, the first enabled source, the
// configuration's guide. The first two rungs need an active playlist and a registry. This query
// can write, because the second rung registers the guide.
std::vector<EPGSourceConfiguration> EnhancedIPTVAppState::activeEPGSources() {
    auto enabled = enabledStoredSources();
    auto registry = services_.epgSourceManager;

    if (auto playlist = currentLiveTVPlaylist.get(); playlist && registry) {
        auto assigned = registry->sources(playlist->id);
        // Assigned sources are returned as they are, with no look at isEnabled, so a disabled one
        // still wins over an enabled global default.
        if (!assigned.empty()) return assigned;
        // The deleted set is consulted first; without that check the next query would bring back a
        // guide that had been removed.
        if (playlist->epgUrl && !playlist->epgUrl->empty() &&
            !registry->deletedPlaylistEPGIDs().contains(playlist->id)) {
            // The origin is bound for the duration of this call, which marks the write as the
            // app's own and not as a user edit. The registry is then asked again, and if it still
            // has nothing for the playlist the search goes on with the list read at the start.
            EPGSourceManaging::mutationOrigin.withValue(EPGMutationOrigin::system,
                                                        [&] { registry->autoAddSource(*playlist, *playlist->epgUrl); });
            auto added = registry->sources(playlist->id);
            if (!added.empty()) return added;
        }
    }

    if (!enabled.empty()) {
        for (const auto& source : enabled) {
            if (source.isGlobalDefault) return {source};
        }
        return {enabled.front()};
    }

    // Reached when nothing is assigned and no stored source is enabled; a disabled stored source
    // does not block it.
    const auto legacyURL = configuration.get().epgUrl;
    if (!legacyURL.empty()) {
        // Made for this answer only; never stored, so its id is new every time.
        EPGSourceConfiguration legacy;
        legacy.id = foundation::UUID::random();
        legacy.name = "Legacy EPG";
        legacy.url = legacyURL;
        legacy.isEnabled = true;
        return {legacy};
    }
    return {};
}

// Keeps the order of activeEPGSources, and since it runs that query it can register a detected
// guide too.
std::vector<std::string> EnhancedIPTVAppState::activeEPGSourceURLs() {
    std::vector<std::string> urls;
    for (const auto& source : activeEPGSources()) urls.push_back(source.url);
    return urls;
}

std::vector<foundation::UUID> EnhancedIPTVAppState::activeEPGSourceIDs() {
    std::vector<foundation::UUID> ids;
    for (const auto& source : activeEPGSources()) ids.push_back(source.id);
    return ids;
}

// Judges one source: the enabled one with exactly this URL, else the playlist's first assigned
// source, else the enabled global default. It has no step for the first enabled source or the
// configuration's guide, so a guide known only through the configuration is not due. Each outcome
// writes one log line.
bool EnhancedIPTVAppState::isEPGRefreshDue(const std::string& url) {
    const auto& log = logger_->generalLogger;
    auto playlist = currentLiveTVPlaylist.get();
    if (!playlist) {
        log.info("[EPG] ⏭️ No active Live TV playlist, skipping EPG refresh check");
        return false;
    }
    // This exit comes before the assignments are looked at, so a playlist whose assigned sources
    // are disabled ends here when no other stored source is enabled.
    auto enabled = enabledStoredSources();
    if (enabled.empty()) {
        log.info("[EPG] ⏭️ No enabled EPG sources for active playlist, skipping refresh check");
        return false;
    }
    const foundation::Date now = dispatch::clock().wallNow();
    const double interval = configuration.get().epgRefreshInterval;

    std::optional<EPGSourceConfiguration> source;
    for (const auto& s : enabled) {
        if (s.url == url) {
            source = s;
            break;
        }
    }
    if (!source && services_.epgSourceManager) {
        auto assigned = services_.epgSourceManager->sources(playlist->id);
        if (!assigned.empty()) source = assigned.front();
    }
    if (!source) {
        for (const auto& s : enabled) {
            if (s.isGlobalDefault) {
                source = s;
                break;
            }
        }
    }
    if (!source) {
        log.info("[EPG] ⏭️ No EPG source found for active playlist '" + playlist->name + "'");
        return false;
    }
    if (!source->lastRefreshed) {
        log.info("[EPG] 🔄 EPG source '" + source->name + "' for active playlist '" + playlist->name +
                 "' never refreshed, due for refresh");
        return true;
    }
    const double last = source->lastRefreshed->timeIntervalSinceReferenceDate();
    // The bound is inclusive: with an interval of 86400 s, a source refreshed 86400 s ago is due
    // and one refreshed 86399 s ago is not.
    if (now.timeIntervalSinceReferenceDate() >= last + interval) {
        foundation::DateFormatter formatter;
        formatter.setLocalizedDateFormatFromTemplate("MMMdjmm");
        // Whole hours for the log text alone: 5400 s gives 1.5, written as 1h. The decision above
        // uses the exact seconds.
        const auto hours = static_cast<std::int64_t>(std::trunc(interval / 3600));
        log.info("[EPG] 🔄 EPG refresh due for active playlist '" + playlist->name + "' using source '" + source->name +
                 "' (last: " + formatter.string(*source->lastRefreshed) + ", interval: " + std::to_string(hours) +
                 "h)");
        return true;
    }
    log.info("[EPG] ✅ EPG up to date for active playlist '" + playlist->name + "', no refresh needed");
    return false;
}

// With no URL, or an empty one, the active sources are checked. One due URL is enough to update
// the whole list, fresh ones included. The check runs at once on the caller; the delay and the
// updates run in a detached task.
void EnhancedIPTVAppState::refreshEPGIfDue(const std::optional<std::string>& sourceURL) {
    std::vector<std::string> urls =
        sourceURL && !sourceURL->empty() ? std::vector<std::string>{*sourceURL} : activeEPGSourceURLs();
    if (urls.empty()) return;
    bool due = false;
    for (const auto& url : urls) {
        if (isEPGRefreshDue(url)) {
            due = true;
            break;
        }
    }
    if (!due) return;

    // The task holds the state weakly, so the two-second wait does not prolong its life, and a
    // state that goes away in that time cancels the update.
    std::weak_ptr<EnhancedIPTVAppState> weak = weak_from_this();
    auto refresher = services_.epgAutoRefreshManager;
    startDetached(dispatch::Priority::utility, [weak, refresher, urls]() -> dispatch::Task<void> {
        if (weak.expired()) co_return;
        co_await dispatch::sleep(2s);
        {
            // The strong reference ends with this block, before the updates are awaited. From here
            // on the refresher, which the task owns, is enough to finish the list.
            auto self = weak.lock();
            if (!self) co_return;
            self->logger_->generalLogger.info("⚡ Triggering automatic EPG refresh for " + std::to_string(urls.size()) +
                                              " assigned EPG(s)\u2026");
        }
        if (!refresher) co_return;
        for (const auto& url : urls) {
            // The detached task does not start on the main executor, so it moves there before
            // calling the refresher. Awaiting inside the loop runs the updates one after another
            // in list order.
            co_await dispatch::hop(dispatch::mainExecutor());
            co_await refresher->performEPGUpdate(url, true, std::nullopt, std::nullopt);
        }
    });
}

// Fetches the playlist behind the new id, stores the copy, then checks the guide and restarts the
// automatic refresh. Only a change from one known id to another counts as a switch; the first id
// seen restarts the refresh without a check.
void EnhancedIPTVAppState::handleActiveLiveTVPlaylistChange(foundation::UUID id) {
    std::weak_ptr<EnhancedIPTVAppState> weak = weak_from_this();
    (void)dispatch::spawn(dispatch::mainExecutor(), [weak, id]() -> dispatch::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        const auto generation = self->activeLiveTVHandlerGeneration_.next();
        const bool isSwitch = self->lastObservedLiveTVPlaylistId_ && *self->lastObservedLiveTVPlaylistId_ != id;
        // Kept in the state and not in the task: if B is published twice, the second task sees no
        // switch, yet it may be the one that survives and must run the check for the first.
        if (isSwitch) self->pendingSwitchRefresh_ = true;
        self->lastObservedLiveTVPlaylistId_ = id;
        self->objectWillChange.send();

        auto manager = self->multiPlaylistManager_;
        auto refresher = self->services_.epgAutoRefreshManager;
        // The ticket is drawn before the wait, so writes to the copy are ordered by when they were
        // requested and not by when the answers arrive.
        const auto ticket = self->liveTVCopyWrites_.next();
        // Let go during the wait so that a slow answer does not keep the state alive; it is locked
        // again afterwards.
        self.reset();
        auto live = co_await manager->activeLiveTVPlaylist();
        self = weak.lock();
        if (!self) co_return;
        if (!self->activeLiveTVHandlerGeneration_.isCurrent(generation)) {
            // The newer change's task applies its own answer, and any pending refresh with it.
            self->logger_->generalLogger.info("Dropped a stale active Live TV playlist change for " + id.uuidString());
            co_return;
        }
        // The copy has to be written before the next lines, because both the due check and the URL
        // list read currentLiveTVPlaylist.
        self->setLiveTVCopy(ticket, std::move(live), "active playlist change");

        if (std::exchange(self->pendingSwitchRefresh_, false)) self->refreshEPGIfDue(std::nullopt);
        auto urls = self->activeEPGSourceURLs();
        self.reset();
        if (!urls.empty() && refresher) co_await refresher->restartAutoRefresh(std::move(urls));
    });
}

// Restarts the automatic refresh when the list of active URLs differs from the last one seen, in
// content or order. An empty list is remembered but starts nothing, so going from one URL to none
// and back counts as a change again.
void EnhancedIPTVAppState::handleEPGSourcesChange() {
    std::weak_ptr<EnhancedIPTVAppState> weak = weak_from_this();
    (void)dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto urls = self->activeEPGSourceURLs();
        if (urls == self->lastObservedEPGURLs_) co_return;
        self->lastObservedEPGURLs_ = urls;
        if (urls.empty()) co_return;
        const auto generation = self->epgSourcesHandlerGeneration_.next();
        auto refresher = self->services_.epgAutoRefreshManager;
        self.reset();
        if (refresher) co_await refresher->restartAutoRefresh(urls);
        self = weak.lock();
        if (!self) co_return;
        if (!self->epgSourcesHandlerGeneration_.isCurrent(generation)) {
            self->logger_->generalLogger.info("Dropped a stale guide-source change; a newer one is being applied");
            co_return;
        }
        // Runs after the restart has finished, and only for the newest change, so overlapping
        // changes do not each start a check.
        self->refreshEPGIfDue(std::nullopt);
    });
}

// Prepares the guide database for the first active URL alone; an empty list or a URL that does not
// parse starts no task.
void EnhancedIPTVAppState::startEarlyEPGInitialization() {
    auto urls = activeEPGSourceURLs();
    if (urls.empty()) return;
    auto url = foundation::URL::fromString(urls.front());
    if (!url) return;
    logger_->generalLogger.info("[EPG] ⚡ Starting early EPG database initialization: " + urls.front());
    auto service = services_.fastEPGService;
    // The task takes the service and the logger and not the state, so it can finish after the
    // state is gone; the logger has to outlive it.
    const IPTVLogger* logger = logger_;
    startDetached(dispatch::Priority::high, [service, logger, source = *url]() -> dispatch::Task<void> {
        if (service) co_await service->initialize(source);
        co_await dispatch::hop(dispatch::mainExecutor());
        logger->generalLogger.info("[EPG] ✅ Early EPG database initialization completed");
    });
}

}  // namespace orvane
