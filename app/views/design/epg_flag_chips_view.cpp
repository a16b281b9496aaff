/*
 * Draws two small pieces of programme UI: the flag capsules, where `body` picks the flags and
 * `chip` draws each one, and a round progress button. Neither keeps state; the caller's fields
 * decide what is shown.
 */
#include "app/views/design/epg_flag_chips_view.h"

#include <cmath>

#include "app/views/design/design_tokens.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

// At a `fontSize` of 10 the padding is 5.5 at the sides and 2 above and below. The user's
// adjustment enlarges the text only.
AnyView ProgramFlagChips::chip(const std::string& text, const Color& color) const {
    return Text(text)
        .font(Font::system(fontSize + *fontSizeAdjustment, FontWeight::heavy))
        .foregroundStyle(Color::white())
        .padding(Edges::horizontal(), fontSize * 0.55)
        .padding(Edges::vertical(), fontSize * 0.2)
        .background(Capsule(RoundedCornerStyle::continuous).fill(color));
}

AnyView ProgramFlagChips::body() const {
    if (!isLive && !isNew) return EmptyView();
    std::vector<AnyView> chips;
    if (isLive) chips.push_back(chip("LIVE", OrvaneColors::liveRed()));
    if (isNew) chips.push_back(chip("NEW", OrvaneColors::liveGreen()));
    return HStack(HStackOptions{.alignment = VerticalAlignment::center, .spacing = fontSize * 0.5}, std::move(chips))
        .fixedSize(true, true);
}

namespace {
// The pressed look of an icon-sized action button: a slight shrink, with a full-frame hit shape.
struct RingButtonStyle {
    AnyView makeBody(const ButtonStyleConfiguration& c) const {
        return c.label.contentShape(Circle()).scaleEffect(c.isPressed ? 0.94 : 1.0);
    }
};
}  // namespace

AnyView ProgressRingButton::body() const {
    // Keeps the trim within one full turn when the caller's progress strays outside 0 to 1.
    const double fraction = std::clamp(progress, 0.0, 1.0);
    // A circle's path starts at three o'clock, so the quarter turn back puts the start at the top.
    auto label = ZStack({
        Circle().stroke(Color::white().opacity(0.2), 3).frame(32, 32),
        Circle()
            .trim(0, fraction)
            .stroke(Color::white().opacity(0.9), 3)
            .frame(32, 32)
            .rotationEffect(Angle::fromRadians(-M_PI / 2))
            .animation(Animation::linear(0.3), fraction),
        Image::system("stop.fill").font(Font::system(14, FontWeight::bold)).foregroundStyle(Color::white()),
    });
    return Button(action, label).buttonStyle(RingButtonStyle{});
}

}  // namespace orvane
