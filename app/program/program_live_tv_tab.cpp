/*
 * Shows the Live TV screen once start-up is ready and a view model can be made, and the start-up
 * screen until then. One source object outlives the renders and holds what must stay the same
 * between them, while body() builds a fresh view over it each time. The order inside body()
 * matters: viewModel() also fills in the app state, so it has to succeed before appState() is
 * read.
 */
#include "app/program/program_live_tv_tab.h"

#include "app/program/live_preview_screen.h"
#include "app/program/orvane_runtime.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/services/playback/playback_activity.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "app/views/livescreen/live_tv_channel_preferences_bridge.h"
#include "app/views/livescreen/live_tv_reminder_manager.h"
#include "app/views/livescreen/live_tv_view.h"
#include "app/views/player/video_player_engine_details.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

// Holds the runtime weakly, so the tab does not keep it alive, but keeps the view model and app
// state strongly once they are made.
class ProgramLiveTVSource {
public:
    explicit ProgramLiveTVSource(std::weak_ptr<OrvaneRuntime> runtime) : runtime_(std::move(runtime)) {}

    // The view model, made on first use once the runtime has its hub; none before.
    std::shared_ptr<LiveTVViewModel> viewModel() {
        // Once made, the model is returned without looking at the runtime again.
        if (model_) return model_;
        auto runtime = runtime_.lock();
        // The null is not remembered, so a later call tries again.
        if (!runtime || !runtime->playlistManager()) return nullptr;
        LiveTVViewModelCollaborators c;
        c.playlistManager = runtime->playlistManager();
        model_ = LiveTVViewModel::create(std::move(c));
        // The rows' channel menu hides, favours and adds to Recent in the view model's own lists.
        ChannelPreferencesStore::install(LiveTVViewModelChannelPreferences::over(model_));
        RecentChannelsStore::install(LiveTVViewModelRecentChannels::over(model_));
        // The view model loads through the app's one app state, which owns the hub.
        appState_ = runtime->appState();
        return model_;
    }
    // Null until viewModel() has succeeded once.
    const std::shared_ptr<EnhancedIPTVAppState>& appState() const { return appState_; }

    std::shared_ptr<OverlayState> overlay = std::make_shared<OverlayState>();
    // The stored engine choice is read when the source is built, not on each render.
    std::shared_ptr<PlayerEngineSetting> engine = std::make_shared<PlayerEngineSetting>(
        PlayerEngineSetting::fromStored(foundation::UserDefaults::standard().string("playerEngine")));
    // The tab root's state the screen binds to.
    SidebarTab tab = SidebarTab::liveTV;
    bool sidebar = false;
    bool videoPlaying = false;

private:
    std::weak_ptr<OrvaneRuntime> runtime_;
    std::shared_ptr<LiveTVViewModel> model_;
    std::shared_ptr<EnhancedIPTVAppState> appState_;
};

std::shared_ptr<ProgramLiveTVSource> makeProgramLiveTVSource(const std::shared_ptr<OrvaneRuntime>& runtime) {
    return std::make_shared<ProgramLiveTVSource>(runtime);
}

std::shared_ptr<LiveTVViewModel> programLiveTVViewModel(ProgramLiveTVSource& source) { return source.viewModel(); }

ui::AnyView ProgramLiveTVTab::body() const {
    const auto phase = startup->phase.get();
    // The ready phase alone is not enough: viewModel() still gives null without a runtime or its
    // playlist manager, and the start-up screen then stays.
    auto model = phase == LivePreviewModel::Phase::ready ? source->viewModel() : nullptr;
    if (!model) return LivePreviewScreen(startup.get(), images);
    // The bindings below capture this shared pointer, so the source lives as long as they do, even
    // after this tab value is gone.
    auto s = source;
    LiveTVView view;
    view.viewModel = model;
    view.appStateInput = s->appState();
    view.overlayState = s->overlay;
    view.playerConfiguration = s->engine;
    view.reminderManager = sharedReminderManager();
    view.currentTab = ui::Binding<SidebarTab>([s] { return s->tab; }, [s](SidebarTab t) { s->tab = t; });
    view.showSidebar = ui::Binding<bool>([s] { return s->sidebar; }, [s](bool v) { s->sidebar = v; });
    view.isVideoPlaying = ui::Binding<bool>([s] { return s->videoPlaying; }, [s](bool v) { s->videoPlaying = v; });
    return ui::AnyView(view);
}

}  // namespace orvane
