#include "app/program/orvane_runtime.h"

#include <algorithm>
#include <stdexcept>

#include "app/services/demo/demo_media.h"
#include "app/services/demo/demo_server.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/foundation/iptv_configuration.h"
#include "app/services/guide/epg_database.h"
#include "app/services/guide/epg_update_service.h"
#include "app/services/guide/fast_epg_service.h"
#include "app/services/guidesources/epg_source_manager.h"
#include "app/services/nowplaying/now_playing_centre.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "app/services/rezur/rezur_sync_manager.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/file_locations.h"
#include "platform/oslog/logger.h"

namespace orvane {

namespace {

const oslog::Logger& logger() {
    static const oslog::Logger log("com.Orvane.app", "Startup");
    return log;
}

std::optional<LivePreviewModel::Programme> programme(const std::optional<EPGProgram>& p) {
    if (!p) return std::nullopt;
    return LivePreviewModel::Programme{p->title, p->startTime, p->endTime};
}

}  // namespace

std::shared_ptr<EnhancedIPTVAppState> OrvaneRuntime::makeAppState() {
    // One guide-source registry behind the app state and the playlist hub.
    auto registry = EPGSourceManager::shared();
    AppStateCollaborators services;
    services.epgSourceManager = registry;
    // The account sync is made with the app state; the hub names its add-on playlist after its
    // sign-in state.
    auto rezur = RezurSyncManager::shared();
    services.rezurSyncManager = rezur;
    auto account = rezur->addonAccountState();
    services.makeMultiPlaylistManager = [registry, account]() -> std::shared_ptr<MultiPlaylistManaging> {
        MultiPlaylistManagerCollaborators hub;
        hub.guideSources = registry->playlistGuideSources();
        hub.accountState = account;
        hub.makeNowPlayingPublisher = []() -> std::shared_ptr<void> { return NowPlayingCentre::makePublisher(); };
        return MultiPlaylistManager::create(std::move(hub));
    };
    return EnhancedIPTVAppState::create(std::move(services));
}

OrvaneRuntime::OrvaneRuntime(std::shared_ptr<LivePreviewModel> model, std::shared_ptr<EnhancedIPTVAppState> appState)
    : model_(std::move(model)), appState_(appState ? std::move(appState) : makeAppState()) {
    manager_ = std::dynamic_pointer_cast<MultiPlaylistManager>(appState_->multiPlaylistManager());
}

OrvaneRuntime::~OrvaneRuntime() = default;

std::shared_ptr<MultiPlaylistManager> OrvaneRuntime::playlistManager() const { return manager_; }

dispatch::Task<void> OrvaneRuntime::start() {
    auto self = shared_from_this();
    try {
        co_await self->run();
    } catch (const std::exception& e) {
        logger().error("Start-up failed: %s", std::string(e.what()));
        self->model_->status = std::string("The demo source could not be started: ") + e.what();
        self->model_->phase = LivePreviewModel::Phase::failed;
    }
    // The first screen's guide is in (or will not come): the app state's deferred launch work may
    // start once its playlists are ready too.
    self->appState_->markLiveTVGuideReady();
}

dispatch::Task<void> OrvaneRuntime::run() {
    auto self = shared_from_this();
    IPTVConfiguration::installPlaylistRefreshIntervalReader();

    // The demo's streams are made with the ffmpeg tool the first time; that takes a few seconds,
    // so it runs off the main executor.
    const std::filesystem::path mediaFolder = foundation::FileLocations::dataDirectory() / "demo";
    co_await dispatch::hop(dispatch::globalExecutor(dispatch::Priority::userInitiated));
    demo::DemoMedia(mediaFolder).prepare();
    co_await dispatch::hop(dispatch::mainExecutor());

    demoServer_ = demo::DemoServer::make(demo::DemoMedia(mediaFolder));
    co_await demoServer_->start();

    model_->status = "Loading the demo playlist…";
    model_->phase = LivePreviewModel::Phase::loading;
    if (!manager_) throw std::runtime_error("the app state has no playlist manager");
    co_await manager_->waitForInitialization();
    const auto [id, moved] = co_await ensureDemoPlaylist(demoServer_->playlistURL().absoluteString());
    co_await manager_->setActiveLiveTVPlaylist(id);
    // A new address makes the cached copy stale (its streams and guide name the old port): load it
    // afresh, which also brings the guide source up to date.
    PlaylistData data = co_await manager_->loadPlaylistData(id, false, moved);
    model_->playlistName = std::string(demoPlaylistName);

    model_->status = "Importing the programme guide…";
    guideDatabase_ = std::make_shared<EPGDatabase>();
    co_await guideDatabase_->openDatabase();
    guideUpdates_ = std::make_shared<EPGUpdateService>(guideDatabase_);
    // The demo's guide is the one the registry holds for the playlist: the hub's load registered
    // the URL from the playlist's header (and updated it when the server's port changed).
    std::vector<EPGSourceConfiguration> registered = EPGSourceManager::shared()->sources(id);
    std::vector<EPGSourceConfig> sources;
    for (const auto& s : registered) {
        auto url = foundation::URL::fromString(s.url);
        if (!url) continue;
        EPGSourceConfig source;
        source.id = s.id;
        source.name = s.name;
        source.url = *url;
        source.isEnabled = s.isEnabled;
        source.allowInsecureSSL = s.allowInsecureSSL;
        sources.push_back(std::move(source));
    }
    if (!sources.empty()) {
        UpdateResult result = co_await guideUpdates_->performFullUpdate(sources, nullptr);
        co_await dispatch::hop(dispatch::mainExecutor());
        logger().info("Guide import: %lld channels, %lld programmes", static_cast<long long>(result.channelsUpdated),
                      static_cast<long long>(result.programsUpdated));
        // What the guide refresh records on a source after a download.
        const foundation::Date now = dispatch::clock().wallNow();
        for (auto s : registered) {
            auto failure = result.sourceErrors.find(s.id);
            if (failure == result.sourceErrors.end() && result.success) {
                s.lastRefreshed = now;
                s.lastError = std::nullopt;
            } else if (failure != result.sourceErrors.end()) {
                s.lastError = failure->second;
            } else {
                continue;
            }
            EPGSourceManager::shared()->updateSource(s);
        }
    } else {
        logger().info("Guide import: the demo playlist has no guide source");
    }
    guideReader_ = std::make_shared<FastEPGService>(guideDatabase_, EPGSourceManager::shared());
    std::vector<std::string> guideIds;
    for (const auto& c : data.channels)
        if (c.epgId) guideIds.push_back(*c.epgId);
    auto onAir = co_await guideReader_->batchCurrentAndNext(guideIds);
    co_await dispatch::hop(dispatch::mainExecutor());

    std::vector<LivePreviewModel::Row> rows;
    for (const auto& c : data.channels) {
        LivePreviewModel::Row row;
        row.name = c.name;
        row.category = c.category;
        row.channel = c;
        if (c.logo.remoteURL) row.logoURL = c.logo.remoteURL->absoluteString();
        if (c.epgId) {
            if (auto it = onAir.find(*c.epgId); it != onAir.end()) {
                row.now = programme(it->second.current);
                row.next = programme(it->second.next);
            }
        }
        rows.push_back(std::move(row));
    }
    model_->categories = data.categories;
    model_->rows = std::move(rows);
    model_->status = std::to_string(data.channels.size()) + " channels";
    model_->phase = LivePreviewModel::Phase::ready;
}

dispatch::Task<std::pair<foundation::UUID, bool>> OrvaneRuntime::ensureDemoPlaylist(std::string url) {
    auto self = shared_from_this();
    // The demo server's port changes from run to run: the playlist added on an earlier run is kept
    // and pointed at the new address, so the demo never piles up copies of itself.
    for (const auto& p : manager_->playlistList.get()) {
        if (p.name != demoPlaylistName || p.type != MultiPlaylistSourceType::m3u) continue;
        const auto* m3u = p.connectionDetails.get<PlaylistConnectionDetails::M3U>();
        if (m3u && m3u->url != url) {
            MultiPlaylistConfiguration updated(p.id, p.name, p.type, PlaylistConnectionDetails::m3u(url), std::nullopt,
                                               true, false);
            co_await manager_->updatePlaylist(p.id, updated);
            co_return std::pair{p.id, true};
        }
        co_return std::pair{p.id, false};
    }
    MultiPlaylistConfiguration demo(std::nullopt, demoPlaylistName, MultiPlaylistSourceType::m3u,
                                    PlaylistConnectionDetails::m3u(url), std::nullopt, true, false);
    AddPlaylistResult added = co_await manager_->addPlaylist(demo);
    co_return std::pair{added.id, false};
}

}  // namespace orvane
