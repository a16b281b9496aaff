/*
 * Draws the controls that lie over the live picture: the press effect, the round icon and the menu
 * row. The style passes the button's state and the press handler to its content view, which scales
 * the label and reports from a change in the pressed state.
 */
#include "app/views/liveoverlay/live_tv_transport_button_style.h"

#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

AnyView LiveTVTransportButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    return AnyView(Content{configuration, onPressed});
}

AnyView LiveTVTransportButtonStyle::Content::body() const {
    const bool pressed = configuration.isPressed;
    // Copied so that the closure owns its handler and does not depend on this view value still
    // existing. The handler may be empty, hence the check before the call.
    auto report = onPressed;
    // Only the turn to pressed reports; a release (or a drag that cancels the press) reports nothing.
    return configuration.label.scaleEffect(pressed ? 0.96 : 1.0)
        .animation(Animation::easeInOut(0.15), pressed)
        .onChange(pressed, std::function<void(const bool&)>([report](const bool& isPressed) {
                      if (isPressed && report) report();
                  }));
}

AnyView LiveTVPlayerIconLabel::body() const {
    AnyView disc = AnyView(Circle().fill(Color::black().opacity(0.55)))
                       .overlay(Circle().stroke(Color::white().opacity(0.3), 1))
                       .shadow(Color::black().opacity(0.25), 8, 0, 4);
    // The frame comes before the background, so the disc fills 44 points whatever the symbol's
    // size.
    return Image::system(systemImage)
        .font(Font::system(18, FontWeight::semibold))
        .foregroundStyle(Color::white())
        .frame(44, 44)
        .background(disc);
}

// Without a subtitle the title is returned alone, with no stack around it.
AnyView liveTVMenuRow(const std::string& title, const std::optional<std::string>& subtitle, bool isSelected) {
    AnyView first = isSelected ? Label(title, "checkmark") : AnyView(Text(title));
    if (!subtitle) return first;
    return VStack(VStackOptions{.alignment = HorizontalAlignment::leading}, {first, AnyView(Text(*subtitle))});
}

}  // namespace orvane
