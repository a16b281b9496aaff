/*
 * Builds live screens for tests out of objects the fixture itself owns, so a test can push on one
 * side and read the result on the other. Setup loads four channels into the view model and
 * settles; the view builder then wires the model, coordinator, overlays and bindings into a view.
 * From there a test drives the coordinator, the model or virtual time, and reads the effects from
 * the bound fields, the recorded session calls and the captured log. Work is queued, so state
 * counts as current only after a settle.
 */
#pragma once

// A live screen over a real view model (loaded with hand-made channels), on the virtual clock,
// with its collaborators recorded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/livetv/live_tv_test_support.h"
#include "app/services/playback/playback_activity.h"
#include "app/views/livescreen/live_tv_view.h"

namespace orvane::testing {

// Records what the screen asks of a session store ("end orvanix.live.primary", "move a -> b").
class RecordingSessionStore final : public LiveTVLiveSessionStore {
public:
    // The log is borrowed, so the vector has to outlive the store. Several stores may share one
    // vector, which keeps their calls in the order they were made.
    RecordingSessionStore(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    // The store's name leads the entry: a store named "veyra" asked to end key "k" appends "veyra
    // end k".
    void endSession(const std::string& key) override { log_->push_back(name_ + " end " + key); }
    void moveSession(const std::string& from, const std::string& to) override {
        log_->push_back(name_ + " move " + from + " -> " + to);
    }

private:
    std::string name_;
    std::vector<std::string>* log_;
};

class LiveScreenFixture : public ::testing::Test, protected LiveTVHarness {
protected:
    void SetUp() override {
        a = makeChannel("A", "News");
        b = makeChannel("B", "News");
        c = makeChannel("C", "News");
        d = makeChannel("D", "Sport");
        model = makeModel();
        // Three channels share "News" and one sits in "Sport", so a category filter has something
        // to keep and something to drop.
        model->applyLoadedChannels({a, b, c, d}, dataOf({a, b, c, d}));
        settle();
    }

    LiveTVView makeView() {
        LiveTVView v;
        v.viewModel = model;
        v.playbackCoordinator = ui::StateObject<LiveTVPlaybackCoordinator>(coordinator);
        v.sportsOverlay = ui::StateObject<LiveTVScreenSportsOverlay>(sports);
        v.overlayState = overlay;
        v.playerConfiguration = engine;
        v.multiviewManager = ui::StateObject<MultiviewManager>(multiview);
        // The three bindings read and write fixture fields through `this`, so a view must not be
        // used after its fixture is gone.
        v.currentTab = ui::Binding<SidebarTab>([this] { return tab; }, [this](SidebarTab t) { tab = t; });
        v.showSidebar = ui::Binding<bool>([this] { return sidebar; }, [this](bool s) { sidebar = s; });
        v.isVideoPlaying = ui::Binding<bool>([this] { return videoPlaying; }, [this](bool p) { videoPlaying = p; });
        v.appStateInput = appState;
        v.reminderManager = reminders;
        v.sessionStores = {std::make_shared<RecordingSessionStore>("orvanix", &sessionCalls),
                           std::make_shared<RecordingSessionStore>("veyra", &sessionCalls)};
        v.notificationCenter = &center;
        v.logger = &logger;
        return v;
    }

    // Puts the coordinator in a state and lets it publish.
    void showVideo(bool show, LiveTVOverlayState state) {
        coordinator->setShowVideo(show, false);
        coordinator->setOverlayState(state, false);
        settle();
    }
    // Lets queued work start (a task's first sleep is scheduled then), then moves virtual time.
    void wait(int milliseconds) {
        // Without this settle, a sleep not yet scheduled would start counting after the jump and
        // miss it; the settle after the jump runs whatever the advance released.
        settle();
        clock.advance(std::chrono::milliseconds(milliseconds));
        settle();
    }
    void selectNow(const Channel& channel) {
        run(model->selectChannel(channel));
        settle();
    }
    std::vector<std::string> inputLines() const {
        std::vector<std::string> out;
        for (const auto& l : capture.lines("com.Orvane", "LiveTVVideoInput")) out.push_back(l.text);
        return out;
    }

    Channel a, b, c, d;
    std::shared_ptr<LiveTVViewModel> model;
    std::shared_ptr<LiveTVPlaybackCoordinator> coordinator = LiveTVPlaybackCoordinator::make(7);
    std::shared_ptr<LiveTVScreenSportsOverlay> sports = std::make_shared<LiveTVScreenSportsOverlay>();
    std::shared_ptr<OverlayState> overlay = std::make_shared<OverlayState>();
    std::shared_ptr<PlayerEngineSetting> engine = std::make_shared<PlayerEngineSetting>(VideoPlayerEngine::veyra);
    std::shared_ptr<MultiviewManager> multiview = std::make_shared<MultiviewManager>();
    // Null unless a test assigns it, which has to happen before the view is built.
    std::shared_ptr<ReminderManager> reminders;
    std::vector<std::string> sessionCalls;
    SidebarTab tab = SidebarTab::liveTV;
    bool sidebar = false;
    bool videoPlaying = false;
};

}  // namespace orvane::testing
