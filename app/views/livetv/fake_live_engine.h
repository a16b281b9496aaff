/*
 * Stands in for a playing engine by attaching to a controller and logging the calls that come
 * back. attach() has to come first: it stores the controller and the token, then installs the
 * hooks. From then on the publish methods send state to the controller under that token, and the
 * hooks carry requests the other way into the public records. Neither side owns the other, so both
 * directions cope with a partner that is gone.
 */
#pragma once

// A live engine for tests of everything that talks to LGPLLiveTVPlayerController: the overlay,
// the player hosts, the engine bridge and the in-app engine. It keeps the controller's contract as
// a real engine does (attach token, hooks that capture the engine weakly, restore on detach) and
// records what reached it through the hooks.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/livetv/live_tv_player_controller.h"

namespace orvane::testing {

// Has to be owned by a shared_ptr, because attach() takes a weak pointer to the engine itself. The
// private constructor leaves make() as the way to create one.
class FakeLiveEngine : public std::enable_shared_from_this<FakeLiveEngine> {
public:
    using Controller = LGPLLiveTVPlayerController;

    static std::shared_ptr<FakeLiveEngine> make(std::string name = "fake") {
        // std::make_shared cannot reach the private constructor, so the object is created with new
        // and wrapped at once.
        return std::shared_ptr<FakeLiveEngine>(new FakeLiveEngine(std::move(name)));
    }

    // What reached the engine.
    std::vector<std::string> selectedAudio;
    // A call without an id is stored as an empty entry, so the size equals the number of calls.
    std::vector<std::optional<std::string>> selectedSubtitles;
    std::vector<double> seeks;
    int retries = 0;
    int dismissals = 0;
    int pipToggles = 0;
    // Flipped by the toggle hook and read back by the hook that reports activity; a test may also
    // set it directly.
    bool pipActive = false;
    bool pipSupported = true;

    Controller::AttachToken token() const { return token_; }

    // Attaches and installs every hook.
    void attach(const std::shared_ptr<Controller>& controller) {
        controller_ = controller;
        token_ = controller->attach(name_);
        // The controller keeps the hooks, so a strong pointer in them would keep this engine alive
        // for as long as they stay installed.
        std::weak_ptr<FakeLiveEngine> weak = weak_from_this();
        controller->publish(token_, [weak](Controller& c) {
            // Each hook locks the weak pointer first and does nothing once the engine has been
            // destroyed.
            c.engineSelectAudioTrack = [weak](const std::string& id) {
                if (auto e = weak.lock()) e->selectedAudio.push_back(id);
            };
            c.engineSelectSubtitleTrack = [weak](const std::optional<std::string>& id) {
                if (auto e = weak.lock()) e->selectedSubtitles.push_back(id);
            };
            c.engineRetryTuneIn = [weak] {
                if (auto e = weak.lock()) ++e->retries;
            };
            c.engineDismissFailure = [weak] {
                if (auto e = weak.lock()) ++e->dismissals;
            };
            c.timeshiftSeekHandler = [weak](double position) {
                if (auto e = weak.lock()) e->seeks.push_back(position);
            };
            c.enginePiPToggle = [weak] {
                if (auto e = weak.lock()) {
                    ++e->pipToggles;
                    e->pipActive = !e->pipActive;
                }
            };
            c.enginePiPIsActive = [weak] {
                auto e = weak.lock();
                // A destroyed engine answers false, here and in the support query below.
                return e && e->pipActive;
            };
            c.enginePiPIsSupported = [weak] {
                auto e = weak.lock();
                return e && e->pipSupported;
            };
        });
    }

    // Sets the flag and both track lists in one edit, so they reach the controller together.
    bool publishTracks(std::vector<Controller::EngineTrackOption> audio,
                       std::vector<Controller::EngineTrackOption> subtitles) {
        return edit([&](Controller& c) {
            c.usesEngineTrackControls = true;
            c.engineAudioTracks = std::move(audio);
            c.engineSubtitleTracks = std::move(subtitles);
        });
    }
    // Clears the failure while setting the retry, and publishFailure does the reverse, so neither
    // leaves the other's state standing.
    bool publishRetry(std::int64_t attempt, std::int64_t total, std::string reason) {
        return edit([&](Controller& c) {
            c.engineFailure = std::nullopt;
            c.engineRetry = Controller::EngineRetry{attempt, total, std::move(reason)};
        });
    }
    bool publishFailure(PlaybackErrorMessage message) {
        return edit([&](Controller& c) {
            c.engineRetry = std::nullopt;
            c.engineFailure = std::move(message);
        });
    }
    bool publishTimeshift(foundation::Date startedAt, double retention) {
        return edit([&](Controller& c) { c.updateTimeshift(true, startedAt, retention); });
    }
    bool publishSystemPiP(bool active) {
        return edit([&](Controller& c) { c.isSystemPiPActive = active; });
    }

    // Returns false when the controller no longer exists, and otherwise passes on the controller's
    // own answer.
    bool detach() {
        auto controller = controller_.lock();
        return controller && controller->detach(token_);
    }

private:
    explicit FakeLiveEngine(std::string name) : name_(std::move(name)) {}

    // The shared route of the publish methods: false when the controller is gone, otherwise the
    // result of its publish. The edits capture their arguments by reference, so they must run
    // before publish returns.
    template <class F>
    bool edit(F f) {
        auto controller = controller_.lock();
        return controller && controller->publish(token_, f);
    }

    std::string name_;
    std::weak_ptr<Controller> controller_;
    // Zero until attach() assigns one. Before that controller_ is empty as well, so edit() and
    // detach() return false without using the token.
    Controller::AttachToken token_ = 0;
};

}  // namespace orvane::testing
