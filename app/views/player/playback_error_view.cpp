/*
 * Builds a modal error card over a dimmed backdrop from one error message and the caller's
 * callbacks. The card is assembled top to bottom as a list of views, and parts are left out when
 * the message or a callback gives no reason for them. The conditions that add the Retry and Switch
 * Channel buttons also decide the first focus, so the two have to change together. Button presses
 * and backdrop taps call back to the owner, while the tips flag and the focus are kept in the
 * view's own state.
 */
#include "app/views/player/playback_error_view.h"

#include <array>
#include <limits>
#include <utility>

#include "app/views/design/controls.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

// An infinite maximum lets a frame grow to the width it is offered, which puts the leading-aligned
// tip rows at the leading edge.
constexpr Float kUnbounded = std::numeric_limits<Float>::infinity();

// Lowers ASCII letters without consulting the locale; other bytes, such as those of UTF-8
// sequences, pass through unchanged.
std::string lowered(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

Color teal() { return Color::named("teal", 0.19, 0.69, 0.78); }

// Without a symbol the row holds the text alone, which is how a dismiss button with no icon is
// drawn.
AnyView label(std::optional<std::string> symbol, std::string title) {
    std::vector<AnyView> parts;
    if (symbol) parts.push_back(Image::system(*symbol));
    parts.push_back(Text(std::move(title)));
    return HStack(HStackOptions{VerticalAlignment::center, 8.0}, parts);
}

}  // namespace

std::string PlaybackErrorView::errorIcon(const std::string& title) {
    // The first matching row wins, so order is priority: "Server Timeout" contains two of the
    // words and gets the clock, because timeout stands before server. Words must be lower case to
    // match the lowered title. Keep the count equal to the rows, since a spare empty word would be
    // found in any title.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> table{{
        {"network", "wifi.exclamationmark"},
        {"timeout", "clock.badge.exclamationmark"},
        {"authentication", "person.badge.key"},
        {"access denied", "lock"},
        {"format", "play.rectangle"},
        {"server", "server.rack"},
        {"resource", "memorychip.fill"},
        {"hardware", "display"},
    }};
    const std::string t = lowered(title);
    for (const auto& [word, symbol] : table)
        if (t.find(word) != std::string::npos) return std::string(symbol);
    return "exclamationmark.triangle";
}

// Tests the same conditions as body() in the same order, so the target is a button that exists. An
// error that is not retryable, with a channel switch offered, starts on Switch Channel.
PlaybackErrorView::ErrorButton PlaybackErrorView::initialFocus() const {
    if (showsRetry()) return ErrorButton::retry;
    if (onChannelSwitch) return ErrorButton::channelSwitch;
    return ErrorButton::dismiss;
}

AnyView PlaybackErrorView::body() const {
    using Style = OrvaneButtonStyle::Style;
    std::vector<AnyView> header;
    header.push_back(Image::system(errorIcon(error.title))
                         .font(Font::system(28, FontWeight::medium))
                         .foregroundStyle(Color::red())
                         .frame(64, 64)
                         .background(Color::red().opacity(0.15), Circle()));
    header.push_back(Text(error.title)
                         .font(Font::system(22, FontWeight::semibold, FontDesign::rounded))
                         .foregroundStyle(HierarchicalStyle::primary)
                         .multilineTextAlignment(TextAlignment::center));
    // The badge does not depend on onRetry, so attempts are counted even where no Retry button is
    // offered.
    if (showsAttemptBadge()) {
        header.push_back(
            HStack(HStackOptions{VerticalAlignment::center, 6.0},
                   {Image::system("arrow.clockwise"), Text("Attempt " + std::to_string(error.currentAttempt) + " of " +
                                                           std::to_string(error.maxAttempts))})
                .font(Font::system(12, FontWeight::medium))
                .foregroundStyle(HierarchicalStyle::secondary)
                .padding(EdgeInsets{4, 12, 4, 12})
                .background(HierarchicalStyle::quaternary, Capsule(RoundedCornerStyle::continuous))
                .accessibilityIdentifier("error.attemptBadge"));
    }

    std::vector<AnyView> card;
    card.push_back(VStack(VStackOptions{HorizontalAlignment::center, 12.0}, header));
    card.push_back(Text(error.description)
                       .font(Font::system(16))
                       .foregroundStyle(HierarchicalStyle::secondary)
                       .multilineTextAlignment(TextAlignment::center)
                       .lineLimit(4));

    if (!error.suggestions.empty()) {
        // The handle is copied into the button's closure, which runs after body() has returned,
        // and a toggle through the copy changes what the next body() reads.
        auto expanded = showSuggestions;
        std::vector<AnyView> tips;
        AnyView row = HStack(HStackOptions{VerticalAlignment::center, 8.0},
                             {Image::system("lightbulb").font(Font::system(14, FontWeight::medium)),
                              Text("Troubleshooting Tips").font(Font::system(14, FontWeight::medium)),
                              Image::system(*expanded ? "chevron.up" : "chevron.down")
                                  .font(Font::system(12, FontWeight::medium))
                                  .animation(Animation::easeInOut(0.2), *expanded)})
                          .foregroundStyle(teal());
        tips.push_back(
            buttonStyle(
                Button([expanded] { withAnimation(Animation::easeInOut(0.3), [&] { expanded.set(!expanded.get()); }); },
                       row),
                plainButtonStyle())
                .accessibilityIdentifier("error.tips"));
        if (*expanded)
            for (const auto& s : error.suggestions)
                tips.push_back(HStack(HStackOptions{VerticalAlignment::top, 8.0}, {Text("•"), Text(s)})
                                   .font(Font::system(14))
                                   .foregroundStyle(HierarchicalStyle::secondary)
                                   .frame(FlexFrame{.maxWidth = kUnbounded, .alignment = Alignment::leading()}));
        card.push_back(VStack(VStackOptions{HorizontalAlignment::leading, 8.0}, tips));
    }

    std::vector<AnyView> topRow;
    if (showsRetry())
        topRow.push_back(buttonStyle(Button(onRetry, label("arrow.clockwise", "Retry")),
                                     OrvaneButtonStyle{Style::primary, std::nullopt})
                             .focused(focusedButton, ErrorButton::retry)
                             .accessibilityIdentifier("error.retry"));
    if (onChannelSwitch)
        topRow.push_back(buttonStyle(Button(onChannelSwitch, label("tv", "Switch Channel")),
                                     OrvaneButtonStyle{Style::secondary, std::nullopt})
                             .focused(focusedButton, ErrorButton::channelSwitch)
                             .accessibilityIdentifier("error.channelSwitch"));
    std::vector<AnyView> buttons;
    if (!topRow.empty()) buttons.push_back(HStack(HStackOptions{VerticalAlignment::center, 16.0}, topRow));
    buttons.push_back(buttonStyle(Button(onDismiss, label(dismissIcon, dismissTitle)),
                                  OrvaneButtonStyle{Style::secondary, std::nullopt})
                          .focused(focusedButton, ErrorButton::dismiss)
                          .accessibilityIdentifier("error.dismiss"));
    card.push_back(VStack(VStackOptions{HorizontalAlignment::center, 12.0}, buttons).padding(Edges(Edge::top), 4));

    auto focus = focusedButton;
    const ErrorButton first = initialFocus();
    // Modifier order matters: the 32-point padding lies inside the background, while the 40-point
    // side margins lie outside the 520-point limit. The empty tap handler takes taps on the card,
    // which would otherwise reach the backdrop and dismiss.
    AnyView cardView = VStack(VStackOptions{HorizontalAlignment::center, 16.0}, card)
                           .padding(32)
                           .background(Material::regular, RoundedRectangle(20, RoundedCornerStyle::continuous))
                           .shadow(Color::black().opacity(0.3), 20, 0, 0)
                           .frame(FlexFrame{.maxWidth = 520})
                           .padding(Edges::horizontal(), 40)
                           .contentShape(Rectangle())
                           .onTapGesture([] {})
                           .accessibilityIdentifier("error.card");
    auto dismiss = onDismiss;
    // The backdrop comes first, so the card is drawn above it. Focus is set on appearing and not
    // in body(), so later updates such as opening the tips leave the user's focus alone.
    return ZStack({Rectangle()
                       .fill(Color::black().opacity(0.7))
                       .ignoresSafeArea()
                       .onTapGesture([dismiss] {
                           // Calling an empty std::function would throw.
                           if (dismiss) dismiss();
                       })
                       .accessibilityIdentifier("error.backdrop"),
                   cardView})
        .onAppear([focus, first] { focus.set(first); });
}

}  // namespace orvane
