/*
 * Composes the onboarding row from plain values and wraps the finished label in a button, whose
 * style adds the touch area and the pressed look. The row's style picks the tile fill, the
 * subtitle colour and the card fill together, while the focus flag drives outline, scale and
 * animation. No state is kept here, so focus changes only when the caller builds the row again
 * with the other flag.
 */
#include "app/views/design/onboarding_source_row.h"

#include <limits>

#include "app/views/design/design_tokens.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

LinearGradient standardGradient(const Color& color) {
    // Moves a channel 18 % of the way towards 1: 0.5 becomes 0.59, and 1 stays 1. A channel
    // between 0 and 1 therefore stays in that range without clamping.
    auto lighter = [](double c) { return c + (1 - c) * 0.18; };
    Color top = Color::rgb(lighter(color.r), lighter(color.g), lighter(color.b), color.a);
    return LinearGradient{Gradient(std::vector<Color>{top, color}), UnitPoint::top(), UnitPoint::bottom()};
}

AnyView OnboardingSourceRow::body() const {
    const bool primary = style == Style::primary;
    const Shape tileShape = RoundedRectangle(10.4, RoundedCornerStyle::continuous);
    AnyView tile = Image::system(systemImage)
                       .font(Font::system(18, FontWeight::semibold))
                       .foregroundStyle(Color::white())
                       .frame(40, 40)
                       .background(tileShape.fill(primary ? Color::white().opacity(0.22) : tint));
    AnyView texts = VStack(VStackOptions{HorizontalAlignment::leading, 2.0},
                           {Text(title)
                                .font(OrvaneFonts::semibold18())
                                .foregroundStyle(OrvaneColors::textPrimary())
                                .multilineTextAlignment(TextAlignment::leading),
                            Text(subtitle)
                                .font(OrvaneFonts::regular14())
                                .foregroundStyle(primary ? OrvaneColors::textPrimary() : OrvaneColors::textSecondary())
                                .multilineTextAlignment(TextAlignment::leading)
                                .lineLimit(2)
                                .fixedSize(false, true)})
                        .layoutPriority(1);  // the texts before the spacer
    // One shape serves both the fill and the outline, so their corners match.
    const Shape card = RoundedRectangle(16, RoundedCornerStyle::continuous);
    // The order of the modifiers matters. The row is stretched before the background is added, so
    // the card fills the offered width instead of hugging the texts. The scale follows the
    // overlay, so tile, card and outline grow as one. The outline takes no touches, which leaves
    // them to the button.
    AnyView label =
        HStack(HStackOptions{VerticalAlignment::center, 16.0}, {tile, texts, Spacer(8),
                                                                Image::system("chevron.right")
                                                                    .font(OrvaneFonts::medium14())
                                                                    .foregroundStyle(OrvaneColors::textTertiary())})
            .padding(EdgeInsets{12, 16, 12, 16})
            .frame(FlexFrame{.maxWidth = std::numeric_limits<Float>::infinity(), .alignment = Alignment::leading()})
            .background(primary ? card.fill(standardGradient(tint)) : card.fill(Material::ultraThin))
            .overlay(
                card.stroke(isFocused ? OrvaneColors::focusRing() : OrvaneColors::strokeDefault(), isFocused ? 4 : 1)
                    .allowsHitTesting(false))
            .scaleEffect(isFocused ? 1.08 : 1.0)
            .animation(OrvaneMotion::focus(), isFocused);
    return buttonStyle(Button(action, label), OnboardingSourceRowButtonStyle{});
}

AnyView OnboardingSourceRowButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    return configuration.label.contentShape(Rectangle())
        .opacity(configuration.isPressed ? 0.75 : 1.0)
        .animation(OrvaneMotion::quick(), configuration.isPressed);
}

}  // namespace orvane
