/*
 * Draws a category button in layers, together with the placeholder used during loading. The button
 * wraps its label in an equatable view, so the label depends on title, selection and hidden state
 * alone, while the button style adds the press outline and shadow on top. Focus is attached last,
 * under the category's title. The placeholder runs on one flag of its own, switched on when it
 * appears.
 */
#include "app/views/livetv/modern_category_button.h"

#include <limits>

#include "app/views/design/adjusted_font.h"
#include "app/views/design/theme.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {
// Built on the first call and then shared by the unselected buttons, since its colours do not
// depend on the theme.
const LinearGradient& categoryButtonIdleGradient() {
    static const LinearGradient g{
        Gradient(std::vector<Color>{Color::white().opacity(0.08), Color::white().opacity(0.05)}),
        UnitPoint::topLeading(), UnitPoint::bottomTrailing()};
    return g;
}
}  // namespace

AnyView ModernCategoryButton::Content::body() const {
    const auto& palette = OrvaneThemePalette::current();
    // Hidden is tested before selected: a category that is both gets a title at 0.55 opacity, yet
    // keeps the semibold weight and the highlighted fill.
    const Color titleColor =
        isHidden ? Color::white().opacity(0.55) : (isSelected ? Color::white() : Color::white().opacity(0.9));
    // The unlimited width lets the title take the spare room, which pushes the eye symbol, when
    // present, to the trailing edge.
    std::vector<AnyView> items{
        orvaneCustomFont(Text(title), 19, isSelected ? FontWeight::semibold : FontWeight::medium)
            .foregroundStyle(titleColor)
            .lineLimit(1)
            .frame(FlexFrame{.maxWidth = std::numeric_limits<Float>::infinity(), .alignment = Alignment::leading()})};
    if (isHidden) items.push_back(Image::system("eye.slash.fill").foregroundStyle(Color::white().opacity(0.75)));
    const Shape shape = RoundedRectangle(14, RoundedCornerStyle::continuous);
    AnyView fill =
        isSelected ? Shape(shape).fill(palette.highlightGradient) : Shape(shape).fill(categoryButtonIdleGradient());
    return HStack(HStackOptions{VerticalAlignment::center, 16.0}, items)
        .padding(EdgeInsets{14, 18, 14, 18})
        .background(fill.overlay(Shape(shape).strokeBorder(Color::white().opacity(isSelected ? 0.18 : 0.06), 1))
                        .shadow(isSelected ? Color::black().opacity(0.25) : Color::clear(), 8, 0, 4))
        .animation(Animation::easeInOut(0.2), isSelected);
}

AnyView ModernCategoryButton::body() const {
    // The action holds its own copy of the callback, since a tap comes after this body has
    // returned.
    auto action = onSelect;
    AnyView button = Button(
                         [action] {
                             if (action) action();
                         },
                         AnyView(Content{title, isSelected, isHidden}).equatable())
                         .buttonStyle(CategoryGrabButtonStyle{})
                         .zIndex(0)
                         .accessibilityIdentifier("category." + title);
    // Without a focus binding the button still works but reports no focus. The value carries the
    // title, which the column uses to find the category again.
    if (focusedElement) button = button.focused(*focusedElement, FocusableElement::category(title));
    // The card draws its own look; no platform focus lift.
    return button.environment<FocusEffectDisabledKey>(true);
}

AnyView CategoryGrabButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    const bool pressed = configuration.isPressed;
    const Shape shape = RoundedRectangle(14, RoundedCornerStyle::continuous);
    // This outline lies over the label's own border. Pressing changes its opacity from 0.08 to 0.2
    // and its width from 1 to 1.5, and brings in the coloured shadow.
    return configuration.label
        .overlay(Shape(shape).stroke(Color::white().opacity(pressed ? 0.2 : 0.08), pressed ? 1.5 : 1))
        .shadow(pressed ? OrvaneThemePalette::current().primary.opacity(0.25) : Color::clear(), pressed ? 10 : 0, 0,
                pressed ? 6 : 0)
        .animation(Animation::easeOut(0.12), pressed);
}

AnyView SkeletonCategoryButton::body() const {
    const bool on = animateGradient.get();
    Gradient stops(
        std::vector<Color>{Color::white().opacity(0.12), Color::white().opacity(0.05), Color::white().opacity(0.12)});
    // The two settings put the gradient line at opposite sides: from x 0 to -0.5 when off, from 1
    // to 1.5 when on. Animating between them moves the dim middle band across the shape.
    LinearGradient g = on ? LinearGradient{stops, UnitPoint{1, 0.5}, UnitPoint{1.5, 0}}
                          : LinearGradient{stops, UnitPoint{0, 0.5}, UnitPoint{-0.5, 0}};
    // The handler writes through this copy of the state, so the change reaches the placeholder on
    // screen. Setting the flag inside the animation block is what turns the jump into a repeating
    // sweep.
    auto flag = animateGradient;
    return AnyView(RoundedRectangle(12, RoundedCornerStyle::continuous).fill(g))
        .frame(FlexFrame{.maxWidth = std::numeric_limits<Float>::infinity(), .minHeight = 52, .maxHeight = 52})
        .accessibilityIdentifier("categorySkeleton")
        .onAppear([flag] { withAnimation(Animation::easeInOut(1.5).repeatingForever(true), [&] { flag = true; }); });
}

}  // namespace orvane
