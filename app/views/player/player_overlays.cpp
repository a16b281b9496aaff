/*
 * Builds the two buttonless cards laid over the picture and the frame that positions them. Both
 * cards set a width limit of their own, and placedOverPlayer adds one that depends on the player,
 * so the smaller of the two applies. The functions keep no state; a changed message needs a new
 * call.
 */
#include "app/views/player/player_overlays.h"

#include <algorithm>
#include <limits>

#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {
constexpr Float kUnbounded = std::numeric_limits<Float>::infinity();
}

AnyView ErrorOverlayView(PlaybackErrorMessage errorMessage) {
    std::vector<AnyView> items;
    items.push_back(
        Image::system("xmark.octagon.fill").font(Font::system(80)).foregroundStyle(Color::red().opacity(0.9)));
    items.push_back(Text(errorMessage.title)
                        .font(Font::system(32, FontWeight::bold))
                        .foregroundStyle(Color::white().opacity(0.92)));
    items.push_back(Text(errorMessage.description)
                        .font(Font::system(20))
                        .foregroundStyle(Color::white().opacity(0.7))
                        .multilineTextAlignment(TextAlignment::center)
                        .padding(Edges::horizontal()));
    // Without suggestions the list is left out, so the stack has no empty child adding to its
    // 20-point spacing.
    if (!errorMessage.suggestions.empty()) {
        std::vector<AnyView> rows;
        for (const auto& s : errorMessage.suggestions)
            rows.push_back(HStack(HStackOptions{VerticalAlignment::top, 8.0},
                                  {Text("•").font(Font::system(16)).foregroundStyle(Color::white().opacity(0.7)),
                                   Text(s).font(Font::system(16)).foregroundStyle(Color::white().opacity(0.7))}));
        // Filling the width moves the bullets to the leading edge; the outer stack would otherwise
        // centre the list.
        items.push_back(VStack(VStackOptions{HorizontalAlignment::leading, 8.0}, rows)
                            .frame(FlexFrame{.maxWidth = kUnbounded, .alignment = Alignment::leading()})
                            .padding(Edges::horizontal()));
    }
    // Clipping comes after the background so the material gets the rounded corners too, and the
    // shadow comes after the clip so it is not cut off.
    return VStack(VStackOptions{HorizontalAlignment::center, 20.0}, items)
        .padding(48)
        .background(Material::ultraThin)
        .clipShape(RoundedRectangle(20, RoundedCornerStyle::continuous))
        .shadow(Color::black().opacity(0.33), 10, 0, 0)
        .frame(FlexFrame{.maxWidth = 800})
        .accessibilityIdentifier("player.errorCard");
}

AnyView RetryOverlayView(std::string message) {
    return VStack(VStackOptions{HorizontalAlignment::center, 16.0},
                  {ProgressView().tint(Color::white()).scaleEffect(1.2),
                   Text(std::move(message))
                       .font(Font::system(16, FontWeight::medium))
                       .foregroundStyle(Color::white())
                       .multilineTextAlignment(TextAlignment::center)})
        .padding(24)
        .background(Material::ultraThin)
        .clipShape(RoundedRectangle(16, RoundedCornerStyle::continuous))
        .shadow(Color::black().opacity(0.33), 8, 0, 0)
        .frame(FlexFrame{.maxWidth = 400})
        .accessibilityIdentifier("player.retryCard");
}

// The inner frame limits the card: 640 points give 448, and a negative width counts as 0. The
// outer frame takes the offered space and centres the limited card in it.
AnyView placedOverPlayer(AnyView card, double playerWidth) {
    return card.frame(FlexFrame{.maxWidth = std::max(0.0, playerWidth * 0.7)})
        .frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = kUnbounded});
}

}  // namespace orvane
