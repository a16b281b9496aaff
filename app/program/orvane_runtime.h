#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "app/program/live_preview_model.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class EnhancedIPTVAppState;
class MultiPlaylistManager;
class EPGDatabase;
class EPGUpdateService;
class FastEPGService;
namespace demo {
class DemoServer;
}

// The running app behind the first screen: the demo source made and served on loopback, added as
// an ordinary M3U playlist through the playlist manager and made the Live TV playlist, its guide
// imported into the guide database, and what is on now and next read back for the screen.
// The playlist manager is the one the app state owns; the runtime reaches it through that state.
// Main executor only.
class OrvaneRuntime : public std::enable_shared_from_this<OrvaneRuntime> {
public:
    static constexpr const char* demoPlaylistName = "Orvane Demo";

    // The program's app state over the services this build has; it makes the playlist manager.
    static std::shared_ptr<EnhancedIPTVAppState> makeAppState();

    // `appState` nullptr: one made with makeAppState().
    explicit OrvaneRuntime(std::shared_ptr<LivePreviewModel> model,
                           std::shared_ptr<EnhancedIPTVAppState> appState = nullptr);
    ~OrvaneRuntime();

    // Runs the start-up; failures end in the model's failed phase with a message, never a throw.
    dispatch::Task<void> start();

    const std::shared_ptr<LivePreviewModel>& model() const { return model_; }
    const std::shared_ptr<EnhancedIPTVAppState>& appState() const { return appState_; }
    std::shared_ptr<MultiPlaylistManager> playlistManager() const;

private:
    dispatch::Task<void> run();
    // The demo playlist's id, and whether its address changed since the last run.
    dispatch::Task<std::pair<foundation::UUID, bool>> ensureDemoPlaylist(std::string url);

    std::shared_ptr<LivePreviewModel> model_;
    std::shared_ptr<EnhancedIPTVAppState> appState_;
    std::shared_ptr<demo::DemoServer> demoServer_;
    std::shared_ptr<MultiPlaylistManager> manager_;
    std::shared_ptr<EPGDatabase> guideDatabase_;
    std::shared_ptr<EPGUpdateService> guideUpdates_;
    std::shared_ptr<FastEPGService> guideReader_;
};

}  // namespace orvane
