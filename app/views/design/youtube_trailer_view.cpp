/*
 * Stacks the trailer screen in three layers: black, the player surface with the overlay for its
 * state, and a close button on top. The player comes from a replaceable, process-wide factory, and
 * the default one hands back a player already in the error state, so without a replacement the
 * screen shows the error panel. A change the player publishes to its state makes the inner view
 * choose the overlay again. A replacement factory must be installed before the view makes its
 * player.
 */
#include "app/views/design/youtube_trailer_view.h"

#include "app/views/design/design_tokens.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

// The function-local static is returned by reference, so assigning through the result swaps the
// factory for later callers; players already made stay as they are.
YouTubePlayerFactory& youTubePlayerFactory() {
    static YouTubePlayerFactory factory = [](const foundation::URL& url, const YouTubePlayerConfiguration& config) {
        auto player = std::make_shared<YouTubePlayer>(url, config);
        // A new player starts idle, which is drawn as a spinner. Nothing here would move it on, so
        // the error is set before the player is handed out.
        player->state = YouTubePlayer::State{YouTubePlayer::State::Kind::error,
                                             "YouTube trailers need a web view, which this system does not provide."};
        return player;
    };
    return factory;
}

std::shared_ptr<YouTubePlayer> YouTubeTrailerView::makePlayer(const foundation::URL& url) {
    return youTubePlayerFactory()(url, YouTubePlayerConfiguration{});
}

AnyView YouTubeTrailerView::errorPanel(const std::string& description) {
    return VStack(VStackOptions{.spacing = 16}, {Image::system("exclamationmark.triangle.fill")
                                                     .font(Font::system(48))
                                                     .foregroundStyle(OrvaneColors::warning()),
                                                 Text("Trailer couldn't be loaded")
                                                     .font(OrvaneFonts::bold32())
                                                     .foregroundStyle(OrvaneColors::textPrimary()),
                                                 Text(description)
                                                     .font(OrvaneFonts::regular20())
                                                     .foregroundStyle(OrvaneColors::textSecondary())
                                                     .multilineTextAlignment(TextAlignment::center)})
        .padding(24);
}

AnyView YouTubeTrailerView::stateOverlay(const YouTubePlayer::State& state) {
    switch (state.kind) {
        case YouTubePlayer::State::Kind::idle:
            return ProgressView().tint(Color::white());
        case YouTubePlayer::State::Kind::ready:
            return EmptyView();
        case YouTubePlayer::State::Kind::error:
            return errorPanel(state.errorDescription);
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about an unhandled new kind.
    return EmptyView();
}

namespace {
// The component's player view: the video surface with the overlay its state calls for.
struct YouTubePlayerView {
    // Observed, not created here: the trailer view's StateObject makes the player.
    ObservedObject<YouTubePlayer> player;
    AnyView body() const {
        return ZStack({ColorView(Color::black()), YouTubeTrailerView::stateOverlay(player->state.get())});
    }
};
}  // namespace

AnyView YouTubeTrailerView::body() const {
    // Copied so that the button's action holds the callback itself and not this view value, which
    // may be gone by the time of the tap.
    auto dismiss = onDismiss;
    auto close = Button(
                     [dismiss] {
                         if (dismiss) dismiss();
                     },
                     Image::system("xmark.circle.fill")
                         .font(Font::system(30))
                         .foregroundStyle(Color::white().opacity(0.8))
                         .shadow(4))
                     .buttonStyle(plainButtonStyle())
                     .accessibilityLabel("Close")
                     .padding(16);
    // The two lower layers ignore the safe area, while the button layer stays inside it. The
    // spacers push the button to the top trailing corner.
    return ZStack({ColorView(Color::black()).ignoresSafeArea(),
                   AnyView(YouTubePlayerView{youTubePlayer.get()}).ignoresSafeArea(),
                   VStack({HStack({Spacer(), close}), Spacer()})});
}

}  // namespace orvane
