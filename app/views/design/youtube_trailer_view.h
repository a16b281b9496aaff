#pragma once

// A title's trailer from YouTube, full screen on black, with a close button, a spinner while the
// player loads and an error panel when it fails. The player component is behind a small seam:
// this system has no web view to host YouTube's IFrame player, so the default component reports
// that as a player error. Main executor only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/combine/published.h"
#include "platform/foundation/url.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// How the trailer's player is set up (the component's defaults where not named).
struct YouTubePlayerConfiguration {
    bool allowsInlineMediaPlayback = true;
    bool allowsAirPlay = true;
    bool allowsPictureInPicture = false;
    bool usesPersistentWebsiteDataStore = true;
    bool automaticallyAdjustsContentInsets = true;
    std::optional<std::string> customUserAgent = std::nullopt;
    bool loggingEnabled = false;
    bool operator==(const YouTubePlayerConfiguration&) const = default;
};

// The player object of the component: made from the video's address, publishing its state.
class YouTubePlayer : public combine::ObservableObject {
public:
    struct State {
        enum class Kind { idle, ready, error };
        Kind kind = Kind::idle;
        std::string errorDescription;  // for error
        bool operator==(const State&) const = default;
    };

    YouTubePlayer(foundation::URL source, YouTubePlayerConfiguration configuration)
        : source(std::move(source)), configuration(std::move(configuration)) {}

    const foundation::URL source;
    const YouTubePlayerConfiguration configuration;
    combine::Published<State> state{this, State{}};
};

// Makes the player for a trailer address; replaceable (by a real web-view component, or a test).
using YouTubePlayerFactory =
    std::function<std::shared_ptr<YouTubePlayer>(const foundation::URL&, const YouTubePlayerConfiguration&)>;
YouTubePlayerFactory& youTubePlayerFactory();

struct YouTubeTrailerView {
    foundation::URL url;
    std::function<void()> onDismiss = nullptr;
    ui::StateObject<YouTubePlayer> youTubePlayer;  // made once per view identity

    YouTubeTrailerView(foundation::URL trailer, std::function<void()> dismiss = nullptr)
        : url(std::move(trailer)), onDismiss(std::move(dismiss)), youTubePlayer([u = url] { return makePlayer(u); }) {}

    static std::shared_ptr<YouTubePlayer> makePlayer(const foundation::URL& url);
    static ui::AnyView stateOverlay(const YouTubePlayer::State& state);
    static ui::AnyView errorPanel(const std::string& description);
    ui::AnyView body() const;
};

}  // namespace orvane
