/*
 * Builds the invitation as a dark backdrop with a centred card holding a symbol, three texts and
 * two stacked buttons. The callbacks are handed straight to the buttons, and nothing here records
 * the answer or hides the card. Widths are capped rather than fixed, so the same tree fits wide
 * and narrow screens.
 */
#include "app/views/design/orvanix_player_opt_in_prompt.h"

#include <limits>

#include "app/views/design/adjusted_font.h"
#include "app/views/design/controls.h"
#include "app/views/design/design_tokens.h"
#include "app/views/design/theme.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {
// As a maximum width, infinity makes a view take all the width it is offered.
constexpr Float kFill = std::numeric_limits<Float>::infinity();

// Fixes the height but not the width: the text wraps within the card and keeps all its lines
// instead of being cut.
AnyView centred(AnyView text) { return text.multilineTextAlignment(TextAlignment::center).fixedSize(false, true); }
}  // namespace

AnyView OrvanixPlayerOptInPrompt::body() const {
    using Named = OrvaneFontStyle::Named;
    // The label is stretched so that both capsules get the full width of the button stack,
    // whatever the length of their titles.
    auto buttonLabel = [](const char* text, Named style) {
        return orvaneAdjustedFont(Text(text), style, false).frame(FlexFrame{.maxWidth = kFill});
    };
    AnyView buttons = VStack(VStackOptions{HorizontalAlignment::center, 16.0},
                             {buttonStyle(Button(onAdopt, buttonLabel("Switch to Orvanix Player", Named::button)),
                                          OrvaneButtonStyle{OrvaneButtonStyle::Style::primary, std::nullopt}),
                              buttonStyle(Button(onDecline, buttonLabel("Keep Current Player", Named::buttonSecondary)),
                                          OrvaneButtonStyle{OrvaneButtonStyle::Style::secondary, std::nullopt})})
                          .frame(FlexFrame{.maxWidth = 360})
                          .padding(Edge::top, 8);
    const Shape shape = RoundedRectangle(24, RoundedCornerStyle::continuous);
    // The padding lies inside the 480 cap, which leaves at most 432 points for the content; the
    // buttons stop earlier, at 360. On a 320-point screen the content gets 320 - 48 = 272, and the
    // buttons shrink to that.
    AnyView card =
        VStack(VStackOptions{HorizontalAlignment::center, 20.0},
               {Image::system("play.rectangle.fill")
                    .font(Font::system(40, FontWeight::light))
                    .foregroundStyle(OrvaneThemePalette::current().accent),
                centred(orvaneAdjustedFont(Text("Try the new Orvanix player?"), Named::sectionTitle)),
                centred(orvaneAdjustedFont(Text("Orvanix's in-house engine \u2014 fastest channel start, with Dolby "
                                                "Vision and Dolby Atmos passed through untouched"),
                                           Named::body, false)
                            .foregroundStyle(OrvaneColors::textSecondary())),
                centred(orvaneAdjustedFont(Text("You can change this at any time in Settings \u2192 Player."),
                                           Named::body, false)
                            .foregroundStyle(OrvaneColors::textTertiary())),
                buttons})
            .padding(24)
            .frame(FlexFrame{.maxWidth = 480})
            .background(
                Shape(shape).fill(Material::ultraThin).overlay(Shape(shape).fill(OrvaneColors::fillProminent())));
    // The backdrop takes no gesture: touches on it do nothing, and nothing dismisses the card.
    return ZStack({ColorView(Color::black().opacity(0.8)).ignoresSafeArea(), card});
}

}  // namespace orvane
