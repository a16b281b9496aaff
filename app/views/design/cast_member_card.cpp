#include "app/views/design/cast_member_card.h"

#include "app/views/design/adjusted_font.h"
#include "app/views/design/design_tokens.h"
#include "platform/foundation/text.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

std::optional<foundation::URL> CastMember::profileURL() const {
    if (!profilePath) return std::nullopt;
    // Trimmed before joining, since stray whitespace would end up inside the address. No slash is
    // added between the size and the path: "/abc.jpg" becomes ".../t/p/w185/abc.jpg".
    const std::string path = foundation::trimmingWhitespaceAndNewlines(*profilePath);
    if (path.empty()) return std::nullopt;
    return foundation::URL::fromString(std::string(kTMDBImageHost) + "/t/p/w185" + path);
}

// Splits at spaces only and drops empty pieces, so "  jean  luc " gives "jean" and "luc", then
// "JL". A tab or newline stays part of its word. The first letter is taken as a character rather
// than a byte, so "élodie bonnet" gives "ÉB".
std::string castInitials(const std::string& name) {
    std::vector<std::string> words;
    std::string current;
    for (char c : name) {
        if (c == ' ') {
            if (!current.empty()) words.push_back(std::exchange(current, {}));
        } else {
            current += c;
        }
    }
    if (!current.empty()) words.push_back(current);
    std::string initials;
    for (std::size_t i = 0; i < words.size() && i < 2; ++i) initials += foundation::prefixCharacters(words[i], 1);
    return foundation::uppercased(initials);
}

AnyView CastPlainButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    return configuration.label.contentShape(Rectangle());
}

AnyView CastMemberCard::body() const {
    const bool focused = isFocused.get();
    const std::string initials = castInitials(member.name);
    // The letters scale with the circle: a diameter of 104 gives a font size of 33.28. A name
    // without words shows a question mark.
    AnyView initialsCircle =
        Circle()
            .fill(Color::white().opacity(0.08))
            .overlay(orvaneCustomFont(Text(initials.empty() ? "?" : initials), diameter * 0.32, FontWeight::semibold)
                         .foregroundStyle(Color::white().opacity(0.55)));
    AnyView photo = initialsCircle;
    if (auto url = member.profileURL()) {
        // The photo replaces the initials once it is there; a failure leaves them.
        photo = AsyncImage(*url, [initialsCircle](const AsyncImagePhase& phase) -> AnyView {
            if (phase.kind == AsyncImagePhase::Kind::success && phase.image)
                return AnyView(phase.image->resizable().aspectRatio(std::nullopt, ContentMode::fill));
            return initialsCircle;
        });
    }
    // The order of these steps matters. The ring and shadow come after the clip, which would
    // otherwise cut them off, and the scaling comes last so that they grow with the photo. At the
    // default sizes the focused portrait is 104 x 1.06 = 110.24 wide, still within the card's 116.
    AnyView portrait =
        photo.frame(diameter, diameter)
            .clipShape(Circle())
            .overlay(Circle().stroke(focused ? Color::white() : Color::white().opacity(0.12), focused ? 4 : 1))
            .shadow(Color::black().opacity(focused ? 0.4 : 0.2), focused ? 14 : 5, 0, focused ? 8 : 4)
            .scaleEffect(focused ? 1.06 : 1.0)
            .animation(Animation::easeInOut(0.2), focused);

    auto textShadow = [](AnyView v) { return v.shadow(Color::black().opacity(0.35), 3, 0, 1); };
    std::vector<AnyView> lines{
        textShadow(orvaneCustomFont(Text(member.name), nameSize, focused ? FontWeight::bold : FontWeight::semibold)
                       .foregroundStyle(focused ? OrvaneColors::cardTitleText() : OrvaneColors::cardSubtitle())
                       .lineLimit(1)
                       .minimumScaleFactor(0.85))};
    // A blank character gets no line at all, so the stack leaves no gap for it.
    if (!foundation::trimmingWhitespaceAndNewlines(member.character).empty())
        lines.push_back(
            textShadow(orvaneCustomFont(Text(member.character), characterSize, FontWeight::regular)
                           .foregroundStyle(focused ? OrvaneColors::cardDetail() : OrvaneColors::cardCaption())
                           .lineLimit(1)
                           .minimumScaleFactor(0.85)));
    AnyView texts = VStack(VStackOptions{HorizontalAlignment::center, 3.0}, lines)
                        .multilineTextAlignment(TextAlignment::center)
                        .frame(width, std::nullopt);

    AnyView label = VStack(VStackOptions{HorizontalAlignment::center, 12.0}, {portrait, texts});
    // The focus handler runs after body() has returned, so it holds its own copy of the state
    // handle.
    auto flag = isFocused;
    // The button answers taps and select; no extra tap gesture, so one tap selects once.
    return buttonStyle(Button(onSelect, label), CastPlainButtonStyle{})
        .contentShape(Rectangle())
        .focused(focus)
        .onChange(focus.get(), [flag](bool now) { withAnimation(Animation::easeInOut(0.2), [&] { flag.set(now); }); });
}

}  // namespace orvane
