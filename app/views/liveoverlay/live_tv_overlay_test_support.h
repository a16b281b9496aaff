#pragma once

// Shared by the overlay's tests: a virtual clock, the coordinator and controller the overlay
// reads, a way to put the controller's timeshift window at a given age, the screen that hosts the
// overlay and a scriptable sports model.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/liveoverlay/live_tv_overlay_ios.h"

#include "app/views/livetv/live_tv_playback_coordinator.h"
#include "app/views/livetv/live_tv_player_controller.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/date.h"
#include "platform/ui/ui.h"

namespace orvane::testing {

struct OverlayCollaborators {
    std::shared_ptr<LiveTVPlaybackCoordinator> coordinator = LiveTVPlaybackCoordinator::make(5.0);
    std::shared_ptr<LGPLLiveTVPlayerController> controller = LGPLLiveTVPlayerController::make();

    // A recording that started `elapsed` seconds ago, keeping `retention` seconds, playing at
    // `position`.
    void timeshift(double elapsed, double position, double retention = 1800) const {
        controller->updateTimeshift(true, dispatch::clock().wallNow() - elapsed, retention);
        controller->timeshiftPosition = position;
    }
    void playing(bool value) const {
        coordinator->setPlaying(value);
        dispatch::mainExecutor().drain();
    }
};

// What the live screen hands the overlay; the overlay is rebuilt from it on every change, as the
// screen does.
class OverlayScreenInputs final : public combine::ObservableObject {
public:
    combine::Published<Channel> channel{this};
    combine::Published<bool> visible{this, true};
    combine::Published<bool> present{this, true};
    std::function<void(LiveTVOverlayIOS&)> configure;
};

// The live screen: the overlay rebuilt from the inputs on every change, and removed while
// `present` is false.
struct OverlayScreen {
    ui::ObservedObject<OverlayScreenInputs> in;
    OverlayCollaborators c;
    std::shared_ptr<LiveTVOverlaySportsModel> sports;

    ui::AnyView body() const {
        if (!in->present.get()) return ui::EmptyView();
        LiveTVOverlayIOS overlay;
        overlay.playbackCoordinator = c.coordinator;
        overlay.channel = in->channel.get();
        auto inputs = in.get();
        overlay.isVisible =
            ui::Binding<bool>([inputs] { return inputs->visible.get(); }, [inputs](bool v) { inputs->visible = v; });
        overlay.liveTVController = c.controller;
        if (in->configure) in->configure(overlay);
        ui::AnyView view = overlay;
        if (sports) view = view.environmentObject<LiveTVOverlaySportsModel>(sports);
        return view;
    }
};

// A sports model whose session and eligibility the test sets; its toggles are recorded and its
// match picker lists "Watch <channel>" buttons.
class FakeOverlaySports final : public LiveTVOverlaySportsModel {
public:
    bool session = false;
    bool eligible = true;
    std::vector<std::string> calls;

    bool hasSession() const override { return session; }
    bool isOverlayEligible(const SportEvent&) const override { return eligible; }
    void toggleOverlay(const SportEvent& event, const std::optional<Channel>& channel) override {
        calls.push_back("toggle " + event.id + " " + (channel ? channel->name : "-"));
        session = !session;
    }
    ui::AnyView matchPicker(const std::optional<SportEvent>&, const std::vector<MatchedChannel>& matches,
                            const foundation::UUID&, std::function<void(const Channel&)> onSelect,
                            std::function<void()>) const override {
        std::vector<ui::AnyView> rows;
        for (const auto& m : matches) {
            auto picked = m.channel;
            rows.push_back(ui::Button("Watch " + m.channel.name, [onSelect, picked] { onSelect(picked); }));
        }
        return ui::VStack(std::move(rows));
    }
};

}  // namespace orvane::testing
