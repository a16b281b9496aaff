/*
 * Builds a playback container on a headless host so that tests can drive it and read back what it
 * did. The rig owns the clock, the file root, the view model and the coordinator, and its inner
 * root view wires the container's callbacks to the rig. Most callbacks append a word to one call
 * log, while selecting and closing also change the model and coordinator. Preferences, the system
 * recorder and the multiview manager are shared objects that outlive a rig, so the constructor
 * sets what it needs on them before it makes the host.
 */
#pragma once

// A playback container on the headless host with a real live-TV state and coordinator, the
// screen's selection and close played by the rig, and a player stand-in that records what the
// video layer asked of the unified player view and draws a test card in its place.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/livescreen/live_tv_container_system.h"
#include "app/views/livescreen/live_tv_overlay_layer_views.h"
#include "app/views/livescreen/live_tv_playback_container.h"
#include "app/views/livescreen/live_tv_video_layer.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane::testing {

// Each call makes a fresh id, so two channels built with the same name still count as different
// ones when ids are compared. An empty programme leaves currentProgram unset.
inline Channel containerChannel(const std::string& name, const std::string& programme = {}) {
    Channel c;
    c.id = foundation::UUID();
    c.name = name;
    c.category = "News";
    c.streamUrl = "http://127.0.0.1/" + name + ".ts";
    if (!programme.empty()) {
        EPGProgram p;
        p.title = programme;
        // The programme began 600 seconds ago and ends in 1200, so with now at 10000 it runs from
        // 9400 to 11200 and is a third over.
        const double now = dispatch::clock().wallSecondsSinceReferenceDate();
        p.startTime = foundation::Date::fromTimeIntervalSinceReferenceDate(now - 600);
        p.endTime = foundation::Date::fromTimeIntervalSinceReferenceDate(now + 1200);
        c.currentProgram = p;
    }
    return c;
}

// A drawn video frame: colour bars, a dark band and the channel's name.
inline ui::AnyView containerTestCard(const std::string& name) {
    using namespace ui;
    // Seven bars, laid out below with zero spacing so that no gap shows between them.
    std::vector<AnyView> bars;
    for (const auto& c :
         {Color::rgb(0.75, 0.75, 0.75), Color::rgb(0.75, 0.75, 0), Color::rgb(0, 0.75, 0.75), Color::rgb(0, 0.75, 0),
          Color::rgb(0.75, 0, 0.75), Color::rgb(0.75, 0, 0), Color::rgb(0, 0, 0.75)})
        bars.push_back(Rectangle().fill(c));
    return ZStack({HStack(HStackOptions{VerticalAlignment::center, 0.0}, bars),
                   Text(name)
                       .font(Font::system(28, FontWeight::bold))
                       .foregroundStyle(Color::white())
                       .padding(EdgeInsets{8, 18, 8, 18})
                       .background(Color::black().opacity(0.7), RoundedRectangle(8, RoundedCornerStyle::continuous))})
        .aspectRatio(16.0 / 9.0, ContentMode::fit)
        .frame(FlexFrame{.maxWidth = std::numeric_limits<Float>::infinity(),
                         .maxHeight = std::numeric_limits<Float>::infinity()})
        .background(Color::black());
}

// Stands outside ContainerRig because the constructor's default argument needs these member
// initializers, and those of a nested struct are not usable until the enclosing class is complete.
struct ContainerRigOptions {
    ui::Size size{1024, 768};
    std::optional<ui::UserInterfaceSizeClass> horizontal = ui::UserInterfaceSizeClass::regular;
    std::optional<ui::UserInterfaceSizeClass> vertical = ui::UserInterfaceSizeClass::regular;
    bool useMiniPlayer = true;
    bool miniPlayerOnBack = true;
    bool withBack = true;
};

// Members are built in the order they are declared and destroyed in reverse, so the clock and the
// file root exist before the models and go after them. The root view keeps a raw pointer to the
// rig, so the rig has to stay at one address while the host lives.
struct ContainerRig {
    using Options = ContainerRigOptions;

    dispatch::TestClock clock;
    // The random id in the name gives each rig a directory of its own, so rigs do not find each
    // other's files.
    std::filesystem::path rootPath =
        std::filesystem::temp_directory_path() / ("orvane-livescreen-" + foundation::UUID().uuidString());
    foundation::ScopedFileRoot root{rootPath};
    std::shared_ptr<LiveTVViewModel> viewModel = LiveTVViewModel::create();
    std::shared_ptr<LiveTVPlaybackCoordinator> coordinator = LiveTVPlaybackCoordinator::make(7);
    std::shared_ptr<UserPreferencesManager> preferences = UserPreferencesManager::shared();
    std::shared_ptr<LiveTVContainerSystemRecorder> system = LiveTVContainerSystemRecorder::shared();
    // What the callbacks reported, oldest first, such as "select News1" followed by "ready".
    std::vector<std::string> calls;
    std::vector<UnifiedVideoPlayerView> players;  // every player view the layer asked for
    // Unset until the container first reports a value, so a test can tell "not reported" from
    // false.
    std::optional<bool> fillsScreen;
    bool epgMode = false;
    std::unique_ptr<ui::HeadlessHost> host;

    explicit ContainerRig(Options o = {}) {
        preferences->useMiniPlayer = o.useMiniPlayer;
        preferences->miniPlayerOnBack = o.miniPlayerOnBack;
        // The recorder is shared by the whole process, so requests logged under an earlier rig
        // would otherwise show up in this one.
        system->orientationRequests.clear();
        system->endedSessions.clear();
        system->multiviewChannels.clear();
        MultiviewManager::shared()->isMultiviewActive = false;
        // Has to be set before the host is made, because the root view's body reads it to decide
        // whether to pass a back action.
        withBack = o.withBack;
        ui::EnvironmentValues env;
        env.set<ui::HorizontalSizeClassKey>(o.horizontal);
        env.set<ui::VerticalSizeClassKey>(o.vertical);
        host = std::make_unique<ui::HeadlessHost>(ui::AnyView(Root{this}), ui::HeadlessHost::Options{o.size, {}}, env);
        host->drain();
    }
    // The host goes first, since its views call back into the rig. Work still queued on the clock
    // then runs while the models and the file root exist, and the directory is removed last. The
    // error-code overload keeps a failed removal from throwing out of the destructor.
    ~ContainerRig() {
        host.reset();
        clock.runUntilIdle();
        std::error_code ec;
        std::filesystem::remove_all(rootPath, ec);
    }

    // What the screen's channel selection does with both flags false.
    void select(const Channel& c) {
        calls.push_back("select " + c.name);
        // The mini player's channel is read before the model changes; setShowVideo below gets true
        // as its second argument only when that same channel is being selected.
        const auto mini = viewModel->miniPlayerChannel.get();
        viewModel->selectedChannel = c;
        coordinator->setPlaybackChannelId(c.id);
        coordinator->setOverlayState(LiveTVOverlayState::loading, false);
        coordinator->setShowVideo(true, mini && mini->id == c.id);
        coordinator->setPlaying(true);
        host->drain();
    }
    // What the screen's back (closing the player) does.
    void closePlayer() {
        // Clears the selection and the mini player together. Unlike select, it does not drain the
        // host, so a caller outside the view drains before reading the result.
        calls.push_back("back");
        coordinator->setPlaying(false);
        coordinator->setShowVideo(false, false);
        coordinator->hideOverlay();
        viewModel->selectedChannel = std::nullopt;
        viewModel->miniPlayerChannel = std::nullopt;
        viewModel->miniPlayerIsPlaying = false;
    }

    // Gives "?" when the video element carries no accessibility value, so a failed comparison
    // shows that plainly.
    std::string geometry() { return host->getById("liveContainer.video").accessibilityValue().value_or("?"); }
    ui::Rect frameOf(const std::string& id) { return host->getById(id).frame(); }

private:
    bool withBack = true;

    struct Root {
        ContainerRig* rig;
        ui::AnyView body() const {
            // The closures below capture the rig's pointer and not this view, so they stay usable
            // after this Root value is gone.
            ContainerRig* r = rig;
            LiveTVPlaybackContainerIOS c;
            c.viewModel = r->viewModel;
            c.playbackCoordinator = r->coordinator;
            c.currentTab = ui::Binding<SidebarTab>::constant(SidebarTab::liveTV);
            // Reads as closed whatever is written; a request to open is logged, and a request to
            // close leaves no trace.
            c.showSidebar = ui::Binding<bool>([] { return false; },
                                              [r](bool v) {
                                                  if (v) r->calls.push_back("sidebar");
                                              });
            c.activeCategory = ui::Binding<Category>::constant(Category{});
            c.isInEPGMode = ui::Binding<bool>([r] { return r->epgMode; }, [r](bool v) { r->epgMode = v; });
            c.triggerEPGBack = ui::Binding<bool>::constant(false);
            c.activePlaylistDisplay = ActivePlaylistDisplay{"Orvane Demo", "M3U"};
            c.selectChannel = [r](const Channel& ch) { r->select(ch); };
            c.enterEPGMode = [r] { r->calls.push_back("enterEPG"); };
            c.exitEPGMode = [r] { r->calls.push_back("exitEPG"); };
            c.onVideoSelect = [r] { r->calls.push_back("videoSelect"); };
            c.onMinimalOverlayShowChannels = [r] { r->calls.push_back("showChannels"); };
            c.onMinimalOverlayDismissed = [r] { r->calls.push_back("minimalDismissed"); };
            // Without this the container gets an empty back action, which is how a test covers a
            // screen that has none.
            if (r->withBack) c.onBack = [r] { r->closePlayer(); };
            c.onPlaybackReady = [r] { r->calls.push_back("ready"); };
            c.multiviewManager = MultiviewManager::shared();
            c.userPreferences = r->preferences;
            return ui::AnyView(std::move(c))
                .onPreferenceChange<LiveTVVideoFillsScreenKey>([r](const bool& v) { r->fillsScreen = v; })
                .environment<LiveTVVideoLayerPlayerHostKey>([r](const UnifiedVideoPlayerView& player) {
                    // A player view is logged each time the layer asks for one, so the length of
                    // the list counts requests and not distinct channels.
                    r->players.push_back(player);
                    return containerTestCard(player.channel.name).accessibilityIdentifier("test.player");
                })
                .environment<LiveTVOverlayLayerViewsKey>(drawnOverlays());
        }
        // The container's own tests look at the layer's plain drawn overlay, not the live one.
        static LiveTVOverlayLayerViews drawnOverlays() {
            // Starting from the standard set keeps the remaining entries as they are; just the
            // player and menus overlays are swapped.
            LiveTVOverlayLayerViews views = LiveTVOverlayLayerViews::standard();
            views.playerOverlay = &LiveTVOverlayLayerViews::drawnPlayerOverlay;
            views.menusOverlay = &LiveTVOverlayLayerViews::drawnMenusOverlay;
            return views;
        }
    };
};

}  // namespace orvane::testing
