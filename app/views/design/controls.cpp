/*
 * Builds the design system's buttons, settings rows, shelf headers and text fields out of `ui`
 * views, styled from the design tokens and typography. Apart from the action row, which is
 * composed in place, the public functions and `makeBody` methods only pack their arguments into a
 * small private view struct whose `body()` works out the look. Three of those structs read focus
 * or font size from the environment there. The one piece of state kept here is the text field's
 * reveal flag; its text, focus and validity come from the caller.
 */
#include "app/views/design/controls.h"

#include <limits>

#include "app/views/design/design_tokens.h"
#include "app/views/design/typography.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

constexpr Float kUnbounded = std::numeric_limits<Float>::infinity();

// The environment's focus flag is read only as the animation's trigger, so a focus change drawn by
// the label eases over 0.15 seconds instead of jumping.
struct FocusableContent {
    Environment<IsFocusedKey> isFocused;
    AnyView label;

    AnyView body() const { return label.contentShape(Rectangle()).animation(OrvaneMotion::quick(), isFocused.get()); }
};

struct StyledButtonBody {
    Environment<IsFocusedKey> environmentFocused;
    OrvaneButtonStyle::Style style;
    std::optional<bool> isFocused;
    AnyView label;

    AnyView body() const {
        using Style = OrvaneButtonStyle::Style;
        // A given false counts as an answer; only an empty optional falls back on the environment.
        const bool focused = isFocused.value_or(environmentFocused.get());
        const bool icon = style == Style::icon;
        const Shape shape = RoundedRectangle(18, RoundedCornerStyle::continuous);
        // Order matters in this chain. Padding follows the frame and so adds to the minimum: a
        // text button is at least 140 + 2 × 20 = 180 wide, an icon button 60. The background
        // follows both and covers them, and the scale comes after the border so that everything
        // grows together. Only primary gets a tint over the material; destructive differs from
        // secondary in its text colour alone.
        return label.font(OrvaneFonts::semibold18())
            .foregroundStyle(style == Style::destructive ? OrvaneColors::destructiveRed() : OrvaneColors::textPrimary())
            .frame(FlexFrame{.minWidth = icon ? 60.0 : 140.0, .minHeight = 54})
            .padding(Edges::horizontal(), icon ? 0 : 20)
            .background(
                ZStack({Shape(shape).fill(Material::ultraThin),
                        Shape(shape).fill(style == Style::primary ? OrvaneColors::fillProminent() : Color::clear())}))
            .overlay(
                Shape(shape)
                    .stroke(focused ? OrvaneColors::strokeFocused() : OrvaneColors::strokeDefault(), focused ? 3 : 1)
                    .allowsHitTesting(false))
            .scaleEffect(focused ? 1.05 : 1.0)
            .animation(OrvaneMotion::focus(), focused);
    }
};

struct TextFieldView {
    std::string placeholder;
    Binding<std::string> text;
    OrvaneTextFieldOptions options;
    State<bool> isRevealed{false};

    AnyView body() const {
        // Read once, so the field, the symbol and the accessibility label agree within one pass.
        const bool revealed = isRevealed.get();
        std::vector<AnyView> items;
        // Both kinds of field bind to the same `text`, so swapping them keeps what was typed.
        if (options.isSecure && !revealed)
            items.push_back(SecureField("", text, placeholder));
        else
            items.push_back(TextField("", text, TextFieldOptions{.prompt = placeholder}));
        // Both options are needed: a plain field has nothing to reveal and gets no button even
        // when the toggle is asked for.
        if (options.isSecure && options.showsRevealToggle) {
            // The tap comes after `body()` has returned, so the handler holds its own copy of the
            // state handle instead of a pointer to this view. It reads the flag at tap time, not
            // the `revealed` value above.
            auto flag = isRevealed;
            items.push_back(buttonStyle(Button([flag] { flag.set(!flag.get()); },
                                               Image::system(revealed ? "eye.slash" : "eye")
                                                   .foregroundStyle(OrvaneColors::textSecondary())
                                                   .frame(28, 28)
                                                   .contentShape(Rectangle())),
                                        borderlessButtonStyle())
                                .accessibilityLabel(revealed ? "Hide password" : "Show password"));
        }
        const Shape shape = RoundedRectangle(12, RoundedCornerStyle::continuous);
        Color border = OrvaneColors::strokeDefault();
        Float width = 1;
        // Invalid is tested first, so a field that is both invalid and focused keeps the red
        // border.
        if (options.isInvalid) {
            border = OrvaneColors::destructiveRed().opacity(0.8);
            width = 2;
        } else if (options.isFocused) {
            border = OrvaneColors::strokeFocused();
            width = 2;
        }
        return HStack(HStackOptions{VerticalAlignment::center, 8.0}, items)
            .font(OrvaneFonts::regular14())
            .foregroundStyle(OrvaneColors::textPrimary())
            .padding(EdgeInsets{12, 16, 12, 16})
            .background(OrvaneColors::fillSubtle(), shape)
            .overlay(Shape(shape).stroke(border, width).allowsHitTesting(false))  // the border is drawing only
            .animation(OrvaneMotion::focus(), options.isFocused)
            .animation(OrvaneMotion::focus(), options.isInvalid);
    }
};

AnyView headerLine(const std::string& text, OrvaneFontStyle style, Float adjustment) {
    return Text(text)
        .font(style.font(adjustment))
        .foregroundStyle(style.color())
        .shadow(Color::black().opacity(0.35), 3, 0, 1)
        .lineLimit(1);
}

struct ShelfHeader {
    Environment<FontSizeAdjustmentKey> adjustment;
    std::string title;
    std::optional<std::string> sourceLabel;
    double iOSInset = 0;

    AnyView body() const {
        std::vector<AnyView> lines{headerLine(title, OrvaneFontStyle::Named::rowHeader, adjustment.get())};
        // An empty source counts as absent, so it adds no blank second line.
        if (sourceLabel && !sourceLabel->empty())
            lines.push_back(headerLine(*sourceLabel, OrvaneFontStyle::Named::rowHeaderSource, adjustment.get()));
        // The inset goes on both sides: 20 makes the header 40 wider than its text.
        return VStack(VStackOptions{HorizontalAlignment::leading, 2.0}, lines)
            .padding(Edges::horizontal(), iOSInset)
            .accessibilityElementCombine();
    }
};

}  // namespace

AnyView TVOSButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    return AnyView(FocusableContent{{}, configuration.label});
}

AnyView OrvaneButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    // The structs are filled by position, and the leading `{}` default-constructs the environment
    // member, so reordering their fields means changing these calls too.
    return AnyView(StyledButtonBody{{}, style, isFocused, configuration.label});
}

AnyView OrvaneActionButton(std::string title, std::optional<std::string> subtitle, std::optional<std::string> value,
                           std::optional<std::string> systemImage, bool isDestructive, bool isBusy, bool isFocused,
                           std::function<void()> action) {
    const Color tint = isDestructive ? OrvaneColors::destructiveRed() : OrvaneColors::textPrimary();
    std::vector<AnyView> row;
    // Busy wins over the symbol. Both use a 40-wide slot, so a row with a symbol keeps its title
    // at 24 + 40 + 16 = 80 when it turns busy, while a row without one moves its title from 24 to
    // 80.
    if (isBusy)
        row.push_back(ProgressView().frame(40, std::nullopt));
    else if (systemImage)
        row.push_back(
            Image::system(*systemImage).font(OrvaneFonts::medium14()).foregroundStyle(tint).frame(40, std::nullopt));
    std::vector<AnyView> texts{Text(title)
                                   .font(OrvaneFonts::regular20())
                                   .foregroundStyle(tint)
                                   .multilineTextAlignment(TextAlignment::leading)};
    // Unlike the shelf header's source, an empty subtitle is still laid out and makes the row
    // taller; pass nullopt to leave it out.
    if (subtitle)
        texts.push_back(Text(*subtitle)
                            .font(OrvaneFonts::medium12())
                            .foregroundStyle(OrvaneColors::textSecondary())
                            .multilineTextAlignment(TextAlignment::leading));
    row.push_back(VStack(VStackOptions{HorizontalAlignment::leading, 4.0}, texts));
    // Takes up the free width, which pushes the value to the far end of the row.
    row.push_back(Spacer(16));
    if (value)
        row.push_back(Text(*value).font(OrvaneFonts::regular20()).foregroundStyle(OrvaneColors::textSecondary()));
    const Shape shape = RoundedRectangle(16, RoundedCornerStyle::continuous);
    AnyView label =
        HStack(HStackOptions{VerticalAlignment::center, 16.0}, row)
            .padding(EdgeInsets{16, 24, 16, 24})
            .frame(FlexFrame{.maxWidth = kUnbounded, .alignment = Alignment::leading()})
            .background(ZStack({Shape(shape).fill(Color::white().opacity(0.08)),
                                Shape(shape).strokeBorder(isFocused ? OrvaneColors::focusRing() : Color::clear(), 3)}))
            .scaleEffect(isFocused ? 1.02 : 1.0);
    return buttonStyle(Button(
                           [isBusy, action = std::move(action)] {
                               // `isBusy` is the value from when the row was built. Calling an
                               // empty `std::function` would throw, hence the second test.
                               if (!isBusy && action) action();
                           },
                           label),
                       TVOSButtonStyle{})
        .animation(OrvaneMotion::focus(), isFocused);
}

AnyView OrvaneShelfHeader(std::string title, std::optional<std::string> sourceLabel, double /*leadingInset*/,
                          double iOSInset) {
    return AnyView(ShelfHeader{{}, std::move(title), std::move(sourceLabel), iOSInset});
}

AnyView OrvaneTextField(std::string placeholder, Binding<std::string> text, OrvaneTextFieldOptions options) {
    return AnyView(TextFieldView{std::move(placeholder), std::move(text), options});
}

}  // namespace orvane
