#include "app/views/livescreen/live_tv_overlay_layer.h"

#include <gtest/gtest.h>

#include "app/views/livescreen/live_tv_container_test_support.h"
#include "app/views/livescreen/live_tv_retrying_view.h"

namespace orvane {
namespace {

using testing::containerChannel;

// The layer alone on the host, with recording stand-ins for the overlays it places.
struct LayerRig {
    // Members are built from top to bottom, so the test clock and the file root exist before the
    // view model, coordinator and controller are made, and they outlive them.
    dispatch::TestClock clock;
    // The fresh UUID gives each rig a directory of its own, so rigs cannot see each other's files.
    std::filesystem::path rootPath =
        std::filesystem::temp_directory_path() / ("orvane-overlay-layer-" + foundation::UUID().uuidString());
    foundation::ScopedFileRoot root{rootPath};
    std::shared_ptr<LiveTVViewModel> viewModel = LiveTVViewModel::create();
    std::shared_ptr<LiveTVPlaybackCoordinator> coordinator = LiveTVPlaybackCoordinator::make(7);
    std::shared_ptr<LGPLLiveTVPlayerController> controller = LGPLLiveTVPlayerController::make();
    // Log of the screen callbacks in the order they ran; `view()` wires them to append here.
    std::vector<std::string> calls;
    std::optional<LiveTVOverlayLayerPlayerInputs> player;
    std::optional<LiveTVOverlayLayerSportsInputs> sports;
    bool menusShown = false;
    std::unique_ptr<ui::HeadlessHost> host;

    LayerRig() {
        LiveTVOverlayLayerViews views = LiveTVOverlayLayerViews::standard();
        views.playerOverlay = [this](const LiveTVOverlayLayerPlayerInputs& in) {
            player = in;
            return ui::AnyView(ui::Text("player overlay"));
        };
        views.menusOverlay = [this](const LiveTVOverlayLayerMenusInputs&) {
            menusShown = true;
            return ui::AnyView(ui::Text("menus overlay"));
        };
        // Returns an empty view because tests read only the sports inputs, never anything drawn.
        views.sportsOverlay = [this](const LiveTVOverlayLayerSportsInputs& in) {
            sports = in;
            return ui::AnyView();
        };
        host = std::make_unique<ui::HeadlessHost>(
            ui::AnyView(Owner{controller, this}).environment<LiveTVOverlayLayerViewsKey>(views),
            ui::HeadlessHost::Options{{1024, 768}, {}});
        host->drain();
    }
    // The host goes first, so no view can call back into the rig. Pending clock work then runs
    // while the models are still alive, and only after that is the directory removed. The error
    // code keeps a failed removal from throwing out of the destructor.
    ~LayerRig() {
        host.reset();
        clock.runUntilIdle();
        std::error_code ec;
        std::filesystem::remove_all(rootPath, ec);
    }

    // Re-renders the layer on the controller's changes, as the container does.
    struct Owner {
        ui::ObservedObject<LGPLLiveTVPlayerController> controller;
        LayerRig* rig;
        ui::AnyView body() const { return ui::AnyView(rig->view()); }
    };

    // Makes a new layer value over the rig's shared models. The host uses it for each render, and
    // a test can also call it to query a layer directly.
    LiveTVOverlayLayerView view() {
        LiveTVOverlayLayerView v;
        v.playbackCoordinator = coordinator;
        v.viewModel = viewModel;
        v.multiviewManager = MultiviewManager::shared();
        v.liveTVController = controller;
        v.selectChannel = [this](const Channel& c) { calls.push_back("select " + c.name); };
        v.onMinimalOverlayDismissed = [this] { calls.push_back("minimalDismissed"); };
        v.onMinimalOverlayShowChannels = [this] { calls.push_back("showChannels"); };
        v.onAddToMultiview = [this](const Channel& c) { calls.push_back("multiview " + c.name); };
        return v;
    }
    void show(LiveTVOverlayState state) {
        coordinator->setShowVideo(true, false);
        coordinator->setOverlayState(state, false);
        host->drain();
    }
};

TEST(LiveTVOverlayLayer, TheVisibleBindingFollowsTheOverlayState) {
    LayerRig rig;
    rig.viewModel->selectedChannel = containerChannel("Orvane News");
    rig.show(LiveTVOverlayState::hidden);
    ASSERT_TRUE(rig.player);
    EXPECT_FALSE(rig.player->isVisible.get());
    // Writing through the binding has to reach the coordinator: from hidden, true leads to the
    // minimal state.
    rig.player->isVisible.set(true);
    rig.host->drain();
    EXPECT_EQ(rig.coordinator->overlayState.get(), LiveTVOverlayState::minimal);
    EXPECT_EQ(rig.coordinator->minimalOverlayRefreshToken.get(), 0) << "shown without a refresh";

    // Dismissing from minimal tells the screen, then hides.
    rig.player->onDismiss();
    rig.host->drain();
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"minimalDismissed"}));
    EXPECT_EQ(rig.coordinator->overlayState.get(), LiveTVOverlayState::hidden);

    // While loading, showing is ignored, hiding hides and a dismissal only hides.
    rig.show(LiveTVOverlayState::loading);
    // Loading already counts as visible, so the binding reads true before anything is set.
    EXPECT_TRUE(rig.player->isVisible.get());
    rig.player->isVisible.set(true);
    rig.host->drain();
    EXPECT_EQ(rig.coordinator->overlayState.get(), LiveTVOverlayState::loading);
    rig.player->onDismiss();
    rig.host->drain();
    EXPECT_EQ(rig.coordinator->overlayState.get(), LiveTVOverlayState::hidden);
    // Still the single entry from the minimal dismissal; the one during loading added nothing.
    EXPECT_EQ(rig.calls.size(), 1u);

    // Menus with the video hidden: no overlay; the sports layer is still there.
    rig.coordinator->setShowVideo(false, false);
    rig.coordinator->setOverlayState(LiveTVOverlayState::menus, false);
    rig.host->drain();
    EXPECT_FALSE(rig.menusShown);
    EXPECT_FALSE(rig.host->find("player overlay"));
    rig.show(LiveTVOverlayState::menus);
    EXPECT_TRUE(rig.menusShown);
}

TEST(LiveTVOverlayLayer, EngineCardsFailureBeforeRetryAndTheirActions) {
    LayerRig rig;
    rig.viewModel->selectedChannel = containerChannel("Orvane News");
    rig.show(LiveTVOverlayState::minimal);
    // The fields are the attempt, the limit and the reason, so 2 and 3 read as "Attempt 2 of 3" on
    // the card.
    rig.controller->engineRetry = LGPLLiveTVPlayerController::EngineRetry{2, 3, "The stream stopped sending data."};
    rig.host->drain();
    EXPECT_TRUE(rig.host->find("Reconnecting…"));
    EXPECT_TRUE(rig.host->find("Attempt 2 of 3"));
    EXPECT_TRUE(rig.sports->isCovered);

    std::vector<std::string> order;
    rig.controller->engineDismissFailure = [&] { order.push_back("dismissed"); };
    // Records whether the failure is still set at the moment of the retry, which shows that it was
    // cleared beforehand and not merely by the end.
    rig.controller->engineRetryTuneIn = [&] {
        order.push_back(std::string("retry, failure ") + (rig.controller->engineFailure.get() ? "shown" : "cleared"));
    };
    rig.controller->engineFailure = PlaybackErrorMessage{"Can't Play This Channel", "No answer.", {}, true, 0, 0};
    rig.host->drain();
    EXPECT_FALSE(rig.host->find("Reconnecting…")) << "the failure takes precedence";
    EXPECT_TRUE(rig.host->find("Can't Play This Channel"));
    rig.host->tap(rig.host->get("Retry"));
    rig.host->drain();
    EXPECT_EQ(order, (std::vector<std::string>{"dismissed", "retry, failure cleared"}));
    // The retry status was set before the failure and the test never reset it, so the Retry
    // button's action must have cleared it.
    EXPECT_FALSE(rig.controller->engineRetry.get());

    // The first failure was used up by Retry, so a second one is needed to try the other button.
    rig.controller->engineFailure = PlaybackErrorMessage{"Can't Play This Channel", "No answer.", {}, true, 0, 0};
    rig.host->drain();
    rig.host->tap(rig.host->get("TV Guide"));
    rig.host->drain();
    EXPECT_FALSE(rig.controller->engineFailure.get());
    // The "TV Guide" button ends in the same callback that shows the channels from the minimal
    // overlay.
    EXPECT_EQ(rig.calls.back(), "showChannels");

    // No card over the menus.
    rig.controller->engineRetry = LGPLLiveTVPlayerController::EngineRetry{1, 3, ""};
    rig.show(LiveTVOverlayState::menus);
    EXPECT_FALSE(rig.host->find("Reconnecting…"));
}

TEST(LiveTVOverlayLayer, BehindLiveFromThePlayStateAndTheTimeshiftLag) {
    LayerRig rig;
    // This layer shares the rig's coordinator and controller, so later changes to them show in its
    // answers without building it again.
    auto v = rig.view();
    rig.coordinator->setPlaying(true);
    rig.host->drain();
    EXPECT_FALSE(v.isBehindLive()) << "no timeshift window";
    // The window opened 120 seconds ago, which puts the live edge at position 120.
    const auto started = dispatch::clock().wallNow().addingTimeInterval(-120);
    rig.controller->updateTimeshift(true, started, 1800);
    struct Case {
        double position;
        bool behind;
    } cases[] = {{60, false}, {59.5, true}, {130, false}, {0, true}};
    // Lag is the live edge minus the position. Position 60 lags by exactly 60 seconds and still
    // counts as live, while 59.5 lags by 60.5 and is behind. Position 130 lies past the edge and
    // is live too.
    for (const auto& c : cases) {
        rig.controller->timeshiftPosition = c.position;
        EXPECT_EQ(v.isBehindLive(), c.behind) << c.position;
    }
    // At 120 there is no lag at all, so only the pause can make the next answer true.
    rig.controller->timeshiftPosition = 120;
    rig.coordinator->setPlaying(false);
    rig.host->drain();
    EXPECT_TRUE(v.isBehindLive()) << "paused";
    // Clears the controller in this copy only. The coordinator is still paused, so the layer stays
    // behind live, but there is no engine status left to show.
    v.liveTVController = nullptr;
    EXPECT_TRUE(v.isBehindLive());
    EXPECT_FALSE(v.isEngineStatusShown());
}

TEST(LiveTVOverlayLayer, SportsLayerListsAndOpenInMultiview) {
    LayerRig rig;
    Channel news = containerChannel("Orvane News");
    Channel hidden = containerChannel("Hidden Channel");
    rig.viewModel->channels = std::vector<Channel>{news, hidden};
    // Hiding is a user preference held by id; the channel itself stays in the view model's list.
    rig.viewModel->userPreferences().hiddenChannelIds = std::unordered_set<foundation::UUID>{hidden.id};
    rig.viewModel->selectedChannel = news;
    rig.show(LiveTVOverlayState::minimal);
    ASSERT_TRUE(rig.sports && rig.player);
    EXPECT_EQ(rig.sports->channels().size(), 2u) << "the sports layer reads the unfiltered list";
    ASSERT_EQ(rig.player->allChannels.size(), 1u) << "the player overlay's list leaves hidden channels out";
    EXPECT_EQ(rig.player->allChannels[0].name, "Orvane News");

    auto open = rig.sports->onOpenInMultiview;
    ASSERT_TRUE(open);
    EXPECT_FALSE(open(news)) << "the playing channel is refused";
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_FALSE(open(hidden)) << "multiview did not become active";
    EXPECT_EQ(rig.calls.back(), "multiview Orvane News");
}

TEST(LiveTVRetryingView, AttemptTextAndTouchesPassThrough) {
    dispatch::TestClock clock;
    EXPECT_EQ(LiveTVRetryingView::attemptText({2, 3, ""}), "Attempt 2 of 3");
    int taps = 0;
    // A reason of 400 characters is far wider than the card, so the width check at the end really
    // tests the limit.
    const std::string reason(400, 'x');
    ui::HeadlessHost host(ui::ZStack({ui::Rectangle().fill(ui::Color::black()).onTapGesture([&] { ++taps; }),
                                      ui::AnyView(LiveTVRetryingView{{1, 3, reason}})}),
                          ui::HeadlessHost::Options{{1024, 768}, {}});
    host.drain();
    // The card lies above the rectangle, so the tap can be counted only if the card lets it
    // through.
    host.tap(host.getById("liveRetry.card"));
    EXPECT_EQ(taps, 1);
    EXPECT_LE(host.getById("liveRetry.reason").frame().width(), 460);
}

}  // namespace
}  // namespace orvane
