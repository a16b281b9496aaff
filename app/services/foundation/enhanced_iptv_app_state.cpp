/*
 * Keeps the app's screen-facing state in step with the playlist manager, stages the launch work,
 * and turns deep links and Plex addresses into state or token-carrying URLs. create() builds the
 * object, connects the sync services and subscriptions, and then starts the launch task. The
 * manager answers asynchronously, so a load of the Live TV or VOD copy draws a ticket first and is
 * applied only while that ticket is current. Subscriptions and spawned tasks hold this object
 * weakly and look it up again after a wait. The deferred launch work begins once both the
 * playlists and the Live TV guide are ready.
 */
#include "app/services/foundation/enhanced_iptv_app_state.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url_components.h"

namespace orvane {

using namespace std::chrono_literals;

namespace {

// Guards currentState, which is weak so that it does not keep the state alive: current() gives
// null before the first create() and after the last owner has let go. A later create() replaces
// the entry.
std::mutex currentLock;
std::weak_ptr<EnhancedIPTVAppState> currentState;

// Same identity for the VOD copy: equal ids and equal source identity keys.
bool sameVODIdentity(const std::optional<MultiPlaylistConfiguration>& a,
                     const std::optional<MultiPlaylistConfiguration>& b) {
    // Comparing optionals makes two absent playlists equal and an absent one different from a
    // present one. A playlist that keeps its id but gets another source key counts as different.
    std::optional<foundation::UUID> idA = a ? std::optional(a->id) : std::nullopt;
    std::optional<foundation::UUID> idB = b ? std::optional(b->id) : std::nullopt;
    std::optional<std::string> keyA = a ? std::optional(a->sourceIdentityKey()) : std::nullopt;
    std::optional<std::string> keyB = b ? std::optional(b->sourceIdentityKey()) : std::nullopt;
    return idA == idB && keyA == keyB;
}

}  // namespace

// Tag for the constructor. make_shared must be able to call that constructor, but the tag is
// complete only here, so other code cannot build one and has to go through create().
struct EnhancedIPTVAppState::Private {};

std::shared_ptr<EnhancedIPTVAppState> EnhancedIPTVAppState::current() {
    std::lock_guard lock(currentLock);
    return currentState.lock();
}

// `configuration` must be initialised before `services_`, because the collaborators are moved from
// there, and `logger_` after it, because it reads `services_`. Members are initialised in their
// declaration order, not in the order of this list, so reordering the declarations can break this.
EnhancedIPTVAppState::EnhancedIPTVAppState(Private, AppStateCollaborators collaborators)
    : configuration(this,
                    collaborators.loadConfiguration ? collaborators.loadConfiguration() : IPTVConfiguration::load()),
      services_(std::move(collaborators)),
      logger_(services_.logger ? services_.logger : &IPTVLogger::shared()) {
    if (!services_.notificationCenter) services_.notificationCenter = &foundation::NotificationCenter::defaultCenter();
    vodManager_ = services_.makeVODManager ? services_.makeVODManager() : nullptr;
    // Unlike the VOD factory, this one is called without a check, so the collaborators must supply
    // it. The result is also used without a null check later on.
    multiPlaylistManager_ = services_.makeMultiPlaylistManager();
    if (vodManager_) vodManager_->setMultiPlaylistManager(multiPlaylistManager_);
}

EnhancedIPTVAppState::~EnhancedIPTVAppState() = default;

// The observers and the launch task call weak_from_this(), which is still empty inside a
// constructor. That wiring therefore happens here, once make_shared has finished.
std::shared_ptr<EnhancedIPTVAppState> EnhancedIPTVAppState::create(AppStateCollaborators collaborators) {
    IPTVConfiguration::installPlaylistRefreshIntervalReader();
    auto state = std::make_shared<EnhancedIPTVAppState>(Private{}, std::move(collaborators));
    {
        std::lock_guard lock(currentLock);
        currentState = state;
    }

    // The sync services follow the playlist hub.
    const auto& manager = state->multiPlaylistManager_;
    if (auto cloud = state->services_.cloudSyncManager) {
        cloud->setMultiPlaylistManager(manager);
        // The cloud manager stores this subscription itself, so a strong capture would form a
        // cycle and keep it alive for good.
        std::weak_ptr<CloudSyncManaging> weakCloud = cloud;
        cloud->storeCancellable(
            manager->editorPreferencesUpdated().sink([weakCloud](const MultiPlaylistConfiguration& p) {
                if (auto c = weakCloud.lock()) c->handleEditorPreferencesUpdate(p);
            }));
    }
    if (auto dashboard = state->services_.dashboardRemoteSync) dashboard->observeEditorPreferences(manager);
    if (auto rezur = state->services_.rezurSyncManager) rezur->setMultiPlaylistManager(manager);

    state->observeErrors();
    state->observeRecentChannels();
    state->observePlaylistManager();
    state->startLaunchTask();
    return state;
}

// ---- creation ----

void EnhancedIPTVAppState::observeErrors() {
    std::weak_ptr<EnhancedIPTVAppState> weak = weak_from_this();
    currentError.publisher()
        .sink([weak](const std::optional<IPTVError>& error) {
            auto self = weak.lock();
            // Clearing the error publishes an empty value, which is neither logged nor takes back
            // an alert already raised.
            if (!self || !error) return;
            self->logger_->logError(*error);
            if (error->shouldPresentAlert()) self->showErrorAlert = true;
        })
        .store(cancellables_);
}

void EnhancedIPTVAppState::observeRecentChannels() {
    if (!services_.recentChannelsManager) return;
    std::weak_ptr<EnhancedIPTVAppState> weak = weak_from_this();
    services_.recentChannelsManager->recentChannelsPublisher()
        .sink([weak](const std::vector<Channel>& channels) {
            if (auto self = weak.lock()) self->recentChannels = channels;
        })
        .store(cancellables_);
}

namespace {
// The debounced observation of the guide-source notification; the token goes first, so no post
// reaches the debouncer while it is being destroyed.
struct DebouncedObservation {
    explicit DebouncedObservation(dispatch::Duration delay) : debouncer(delay, dispatch::mainExecutor()) {}
    dispatch::Debouncer debouncer;
    foundation::NotificationCenter::ObserverToken token;
};
}  // namespace

void EnhancedIPTVAppState::observePlaylistManager() {
    std::weak_ptr<EnhancedIPTVAppState> weak = weak_from_this();
    const auto& manager = *multiPlaylistManager_;

    manager.activeLiveTVPlaylistIdPublisher()
        .sink([weak](const std::optional<foundation::UUID>& id) {
            auto self = weak.lock();
            // An absent id, meaning no active playlist, starts no change handling.
            if (self && id) self->handleActiveLiveTVPlaylistChange(*id);
        })
        .store(cancellables_);

    // The observation owns the token and so the handler registered with it. The handler holds the
    // observation weakly to avoid a cycle, and locking it keeps the debouncer alive while a post
    // is being passed on.
    auto observation = std::make_shared<DebouncedObservation>(500ms);
    std::weak_ptr<DebouncedObservation> weakObservation = observation;
    observation->token = services_.notificationCenter->addObserver(
        std::string(EPGSourcesDidChange), [weak, weakObservation](const foundation::Notification&) {
            auto o = weakObservation.lock();
            if (!o) return;
            o->debouncer.call([weak] {
                if (auto self = weak.lock()) self->handleEPGSourcesChange();
            });
        });
    epgSourcesObservation_ = std::move(observation);

    // The same id published twice in a row starts only one reload.
    manager.defaultVODPlaylistIdPublisher()
        .removeDuplicates()
        .sink([weak](const std::optional<foundation::UUID>&) {
            if (auto self = weak.lock()) self->handleDefaultVODPlaylistChange();
        })
        .store(cancellables_);

    // The first value is skipped; the launch task does the first load itself.
    manager.playlistsPublisher()
        .dropFirst()
        .sink([weak](const std::vector<MultiPlaylistConfiguration>&) {
            if (auto self = weak.lock()) self->handlePlaylistsChange();
        })
        .store(cancellables_);
}

void EnhancedIPTVAppState::startLaunchTask() {
    // Loads both copies one after the other, then reports the playlists as ready. While an answer
    // is pending the task owns only the manager, so this object can be destroyed in the meantime;
    // the next failed lock then ends the task.
    std::weak_ptr<EnhancedIPTVAppState> weak = weak_from_this();
    (void)dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
        std::shared_ptr<MultiPlaylistManaging> manager;
        if (auto self = weak.lock()) {
            manager = self->multiPlaylistManager_;
        } else {
            co_return;
        }
        co_await manager->waitForInitialization();

        auto self = weak.lock();
        if (!self) co_return;
        // The ticket is drawn before the question is asked. If launch holds ticket 1 and a
        // playlists change draws ticket 2 during the wait, the launch answer is no longer current
        // and is dropped, so it cannot overwrite newer data.
        auto liveTicket = self->liveTVCopyWrites_.next();
        // Releases the strong reference before the wait; keeping it would hold the whole app state
        // alive until the manager answers.
        self.reset();
        auto live = co_await manager->activeLiveTVPlaylist();
        if (auto s = weak.lock()) s->setLiveTVCopy(liveTicket, std::move(live), "launch");

        self = weak.lock();
        if (!self) co_return;
        auto vodTicket = self->vodCopyWrites_.next();
        self.reset();
        auto vod = co_await manager->defaultVODPlaylist();
        self = weak.lock();
        if (!self) co_return;
        if (self->isCurrentVODTicket(vodTicket, "launch")) self->currentVODPlaylist = std::move(vod);

        // Reached even when an answer was dropped as stale: ready means that the first load has
        // run, not that its own answers were the ones applied.
        self->markPlaylistsReady();
        self->startEarlyEPGInitialization();
    });
}

// ---- playlist copies ----

void EnhancedIPTVAppState::setLiveTVCopy(dispatch::Generation::Value ticket,
                                         std::optional<MultiPlaylistConfiguration> value, std::string_view by) {
    // `by` names the asking path for the log and has no part in the decision.
    if (!liveTVCopyWrites_.isCurrent(ticket)) {
        logger_->generalLogger.info("Dropped a stale Live TV playlist answer (" + std::string(by) +
                                    "); a newer one has been applied");
        return;
    }
    currentLiveTVPlaylist = std::move(value);
}

// Only tests the ticket and leaves the write to the caller, because handlePlaylistsChange() still
// has to compare identities between the test and the write.
bool EnhancedIPTVAppState::isCurrentVODTicket(dispatch::Generation::Value ticket, std::string_view by) const {
    if (vodCopyWrites_.isCurrent(ticket)) return true;
    logger_->generalLogger.info("Dropped a stale default VOD playlist answer (" + std::string(by) +
                                "); a newer one has been applied");
    return false;
}

void EnhancedIPTVAppState::handleDefaultVODPlaylistChange() {
    std::weak_ptr<EnhancedIPTVAppState> weak = weak_from_this();
    auto manager = multiPlaylistManager_;
    (void)dispatch::spawn(dispatch::mainExecutor(), [weak, manager]() -> dispatch::Task<void> {
        dispatch::Generation::Value ticket = 0;
        if (auto self = weak.lock()) {
            // Observers are told before the reload starts, whether or not its answer is applied
            // later. The strong reference ends with this block, before the wait.
            self->objectWillChange.send();
            ticket = self->vodCopyWrites_.next();
        } else {
            co_return;
        }
        auto vod = co_await manager->defaultVODPlaylist();
        auto self = weak.lock();
        if (!self) co_return;
        // A current answer is written here without the identity comparison that
        // handlePlaylistsChange() makes.
        if (self->isCurrentVODTicket(ticket, "default VOD change")) self->currentVODPlaylist = std::move(vod);
    });
}

// Reloads the Live TV copy and then the VOD copy, each under its own ticket. Several of these
// tasks may overlap when playlists change quickly; the tickets decide whose answer counts.
void EnhancedIPTVAppState::handlePlaylistsChange() {
    std::weak_ptr<EnhancedIPTVAppState> weak = weak_from_this();
    auto manager = multiPlaylistManager_;
    (void)dispatch::spawn(dispatch::mainExecutor(), [weak, manager]() -> dispatch::Task<void> {
        dispatch::Generation::Value liveTicket = 0;
        if (auto self = weak.lock()) {
            self->objectWillChange.send();
            liveTicket = self->liveTVCopyWrites_.next();
        } else {
            co_return;
        }
        auto live = co_await manager->activeLiveTVPlaylist();
        dispatch::Generation::Value vodTicket = 0;
        if (auto self = weak.lock()) {
            self->setLiveTVCopy(liveTicket, std::move(live), "playlists change");
            // Drawn only now, right before the VOD question, and not together with the Live TV
            // ticket. A default VOD change that drew its ticket during the Live TV wait is thus
            // superseded by this later question, not the other way round.
            vodTicket = self->vodCopyWrites_.next();
        } else {
            co_return;
        }
        auto vod = co_await manager->defaultVODPlaylist();
        auto self = weak.lock();
        if (!self) co_return;
        if (!self->isCurrentVODTicket(vodTicket, "playlists change")) co_return;
        // An edit that keeps the playlist's identity keeps the copy the screens hold.
        if (sameVODIdentity(vod, self->currentVODPlaylist.get())) co_return;
        self->currentVODPlaylist = std::move(vod);
    });
}

// ---- readiness ----

void EnhancedIPTVAppState::markPlaylistsReady() {
    // Repeated calls do nothing. The two readiness flags may be set in either order, so both
    // setters try to start the deferred work and the later one succeeds.
    if (playlistsReady.get()) return;
    playlistsReady = true;
    startDeferredLaunchTasksIfReady();
}

void EnhancedIPTVAppState::markLiveTVGuideReady() {
    if (liveTVGuideReady.get()) return;
    liveTVGuideReady = true;
    // The list is emptied before anyone is resumed, so a waiter that runs at once and comes back
    // into this object cannot change the vector being walked. The flag is already set by then, so
    // a new wait returns immediately instead of joining a list that nobody resumes.
    auto waiters = std::exchange(liveTVReadyContinuations_, {});
    for (auto& waiter : waiters) waiter.resume();
    startDeferredLaunchTasksIfReady();
}

dispatch::Task<void> EnhancedIPTVAppState::waitForLiveTVGuideReady() {
    // Returns at once when the guide is ready; otherwise the caller is parked until
    // markLiveTVGuideReady() resumes it.
    if (liveTVGuideReady.get()) co_return;
    co_await dispatch::withCheckedContinuation<void>(
        [this](dispatch::Continuation<void> c) { liveTVReadyContinuations_.push_back(std::move(c)); });
}

void EnhancedIPTVAppState::startDeferredLaunchTasksIfReady() {
    // Needs both flags, and the third condition lets the work start only once. The four tasks are
    // independent and staggered: watch progress after 2 seconds, cloud sync after 5, Rezur import
    // after 8 and the manager's post-launch step after 15.
    if (!playlistsReady.get() || !liveTVGuideReady.get() || deferredLaunchTasksStarted_) return;
    deferredLaunchTasksStarted_ = true;

    std::weak_ptr<EnhancedIPTVAppState> weak = weak_from_this();
    startDetached(dispatch::Priority::utility, [weak]() -> dispatch::Task<void> {
        co_await dispatch::sleep(15s);
        // The delay runs off the main executor, so the task has to hop there before it touches app
        // state or the manager.
        co_await dispatch::hop(dispatch::mainExecutor());
        std::shared_ptr<MultiPlaylistManaging> manager;
        if (auto self = weak.lock()) manager = self->multiPlaylistManager_;
        if (manager) co_await manager->performPostLaunchInitialization();
    });
    // This task and the two below capture the service pointer and not this object, so they still
    // run if the app state is gone. A service that was not supplied is noticed only after the
    // delay.
    auto watchProgress = services_.watchProgressManager;
    startDetached(dispatch::Priority::utility, [watchProgress]() -> dispatch::Task<void> {
        co_await dispatch::sleep(2s);
        co_await dispatch::hop(dispatch::mainExecutor());
        if (watchProgress) watchProgress->bootstrapIfNeeded(dispatch::Priority::utility);
    });
    auto rezur = services_.rezurSyncManager;
    startDetached(dispatch::Priority::background, [rezur]() -> dispatch::Task<void> {
        co_await dispatch::sleep(8s);
        co_await dispatch::hop(dispatch::mainExecutor());
        if (rezur) co_await rezur->importOnLaunchIfDue();
    });
    auto cloud = services_.cloudSyncManager;
    startDetached(dispatch::Priority::background, [cloud]() -> dispatch::Task<void> {
        co_await dispatch::sleep(5s);
        co_await dispatch::hop(dispatch::mainExecutor());
        if (!cloud) co_return;
        // Strictly one after another: removing duplicates and purging old preferences begin only
        // when the initial sync has returned.
        co_await cloud->performInitialSync(false);
        co_await cloud->dedupeSyncedWatchProgressIfNeeded();
        co_await cloud->purgeLegacySyncedUserPreferencesIfNeeded();
    });
}

// ---- switching ----

dispatch::Task<void> EnhancedIPTVAppState::switchToLiveTVPlaylist(foundation::UUID id) {
    auto self = shared_from_this();  // kept for the call, like any awaited method of a live object
    logger_->generalLogger.info("Switching to Live TV playlist: " + id.uuidString());
    // Choosing the active playlist again shows no toast and does not reach the manager.
    if (multiPlaylistManager_->activeLiveTVPlaylistId() == id) {
        logger_->generalLogger.info("Requested Live TV playlist is already active");
        co_return;
    }
    // The lookup only finds the name for the toast. An id that is not in the list shows none, yet
    // is still passed to the manager.
    for (const auto& playlist : multiPlaylistManager_->playlists()) {
        if (playlist.id == id) {
            if (services_.toastService) {
                services_.toastService->showInfo("Switching to " + playlist.name + "\u2026", std::nullopt, 2.0);
            }
            break;
        }
    }
    // This method does not write currentLiveTVPlaylist itself; a new active id is handled by the
    // subscription made in observePlaylistManager().
    co_await multiPlaylistManager_->setActiveLiveTVPlaylist(id);
    logger_->generalLogger.info("Successfully set active Live TV playlist. UI should now reload.");
}

dispatch::Task<void> EnhancedIPTVAppState::switchToVODPlaylist(foundation::UUID id) {
    auto self = shared_from_this();
    logger_->generalLogger.info("Switching to VOD playlist: " + id.uuidString());
    // There is no check for an unchanged id here, but the subscription to the default VOD id
    // ignores repeats.
    co_await multiPlaylistManager_->setDefaultVODPlaylist(id);
    logger_->generalLogger.info("Successfully switched to VOD playlist");
}

// ---- links ----

void EnhancedIPTVAppState::handleDeepLink(const foundation::URL& url) {
    // Links that lead to a screen select its tab and are left in pendingDeepLink. The Infuse
    // callbacks are handled on the spot and change neither the tab nor a link already pending.
    auto link = AppDeepLink::parse(url);
    if (!link) {
        logger_->generalLogger.info("EnhancedIPTVAppState: Unhandled URL " + url.absoluteString());
        return;
    }
    logger_->generalLogger.info("EnhancedIPTVAppState: Handling deep link " + url.absoluteString());
    const auto& value = link->value();
    if (std::holds_alternative<AppDeepLink::TVShow>(value)) {
        selectedTab = TabType::tvShows;
        pendingDeepLink = link;
    } else if (std::holds_alternative<AppDeepLink::LiveTV>(value)) {
        selectedTab = TabType::liveTV;
        pendingDeepLink = link;
    } else if (const auto* finished = std::get_if<AppDeepLink::InfusePlaybackFinished>(&value)) {
        if (services_.infusePlaybackTracker) {
            services_.infusePlaybackTracker->handlePlaybackFinished(finished->contentId, finished->position);
        }
    } else if (const auto* failed = std::get_if<AppDeepLink::InfusePlaybackFailed>(&value)) {
        // The message is preferred, then the code, then a fixed text: a failure with only the code
        // "E7" is logged as "Infuse playback failed: E7".
        std::string reason = failed->errorMessage ? *failed->errorMessage
                             : failed->errorCode  ? *failed->errorCode
                                                  : std::string("unknown error");
        logger_->generalLogger.error("⚠️ %s", "Infuse playback failed: " + reason);
        if (services_.infusePlaybackTracker) services_.infusePlaybackTracker->handlePlaybackFailed(failed->contentId);
    } else if (std::holds_alternative<AppDeepLink::AddPlaylist>(value)) {
        selectedTab = TabType::settings;
        showAddPlaylistFromDeepLink = true;
        pendingDeepLink = link;
    }
}

// ---- Plex ----

namespace {
// Gives null for other playlist kinds and for a Plex playlist with an empty token. The result
// points into `playlist` and must not outlive it.
const PlaylistConnectionDetails::Plex* plexWithToken(const MultiPlaylistConfiguration& playlist) {
    const auto* plex = playlist.connectionDetails.get<PlaylistConnectionDetails::Plex>();
    return plex && !plex->token.empty() ? plex : nullptr;
}
}  // namespace

bool EnhancedIPTVAppState::hasPlexPlaylist() const {
    for (const auto& playlist : multiPlaylistManager_->playlists()) {
        // A Plex playlist counts here even when its token is empty, unlike in plexWithToken().
        if (playlist.connectionDetails.get<PlaylistConnectionDetails::Plex>()) return true;
    }
    return false;
}

std::optional<std::string> EnhancedIPTVAppState::plexToken(const std::optional<foundation::UUID>& forPlaylist,
                                                           const foundation::URL& url) const {
    // The token is a credential of one Plex server: it goes only to that server's own host, never
    // to a CDN or another site an artwork address of the same source may point at.
    auto host = url.host();
    if (!host) return std::nullopt;
    // Only host names are compared, both in lower case, so "Media.Example" matches
    // "media.example".
    const std::string wanted = foundation::lowercased(*host);
    auto servesHost = [&](const PlaylistConnectionDetails::Plex& plex) {
        auto server = foundation::URL::fromString(plex.serverUrl);
        auto serverHost = server ? server->host() : std::nullopt;
        // A server address that cannot be parsed or has no host matches nothing.
        return serverHost && foundation::lowercased(*serverHost) == wanted;
    };
    // This local list keeps the playlists in place while `plex` points into them; the token is
    // copied out on return.
    const auto playlists = multiPlaylistManager_->playlists();
    // The named playlist comes first, which matters when two playlists share a host but have
    // different tokens. If it is not found, has no token or belongs to another host, the search
    // below goes through the whole list.
    if (forPlaylist) {
        for (const auto& playlist : playlists) {
            if (playlist.id != *forPlaylist) continue;
            if (const auto* plex = plexWithToken(playlist); plex && servesHost(*plex)) return plex->token;
            break;
        }
    }
    for (const auto& playlist : playlists) {
        const auto* plex = plexWithToken(playlist);
        if (plex && servesHost(*plex)) return plex->token;
    }
    return std::nullopt;
}

std::optional<foundation::URL> EnhancedIPTVAppState::urlWithPlexToken(
    const std::optional<foundation::URL>& url, const std::optional<foundation::UUID>& playlistId) const {
    if (!url) return std::nullopt;
    // Without a Plex playlist the URL is returned before any parsing.
    if (!hasPlexPlaylist()) return url;
    // A URL that already carries a token, in any letter case, stays as it is, so calling this
    // twice does not add a second one.
    if (const auto& query = url->query();
        query && foundation::contains(*query, "X-Plex-Token=", foundation::SearchOptions{.caseInsensitive = true})) {
        return url;
    }
    auto token = plexToken(playlistId, *url);
    if (!token) return url;
    foundation::URLComponents components(*url);
    // A URL without a query starts from an empty list, and existing items keep their place:
    // "w=200" becomes "w=200&X-Plex-Token=abc".
    auto items = components.queryItems().value_or(std::vector<foundation::URLQueryItem>{});
    items.push_back(foundation::URLQueryItem{"X-Plex-Token", *token});
    components.setQueryItems(items);
    auto rebuilt = components.url();
    // If the parts do not form a URL again, the caller gets the original without a token, so a
    // present URL never turns into an absent one.
    return rebuilt ? rebuilt : url;
}

}  // namespace orvane
