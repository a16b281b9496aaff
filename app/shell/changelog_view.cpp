/*
 * Builds the what's-new overlay from a version string, a list of notes and a callback. The body
 * stacks three parts into a card: a scrolling area with header and notes, a divider, and a footer
 * with the community cards and the button. The card is then laid over a dimmed full-screen layer.
 * The view keeps no state of its own about being shown: pressing the button just runs the
 * callback, and the owner decides whether the overlay goes away.
 */
#include "app/shell/changelog_view.h"

#include <limits>

#include "app/views/design/design_tokens.h"
#include "app/views/design/theme.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

constexpr Float kUnbounded = std::numeric_limits<Float>::infinity();

AnyView noteRow(const std::string& note) {
    // Top alignment keeps the dot beside the first line when a note wraps, and the 7 points above
    // it lower it towards the middle of that line. The fixed vertical size lets the text take the
    // height it needs instead of being cut short, while its width still follows the column.
    return HStack(HStackOptions{VerticalAlignment::top, 8.0},
                  {Circle().fill(OrvaneThemePalette::current().accent).frame(6, 6).padding(Edges(Edge::top), 7),
                   Text(note)
                       .font(OrvaneFonts::regular20())
                       .foregroundStyle(OrvaneColors::textSecondary())
                       .fixedSize(false, true)});
}

// Lays out the half-open range [from, to) of the notes; an empty range gives an empty column. Rows
// are identified either by their index in the whole list, not in the column, or by their text.
AnyView noteColumn(const std::vector<std::string>& notes, std::size_t from, std::size_t to, bool keyByText) {
    std::vector<AnyView> rows;
    for (std::size_t i = from; i < to; ++i) rows.push_back(noteRow(notes[i]).id(keyByText ? ID(notes[i]) : ID(i)));
    return VStack(VStackOptions{HorizontalAlignment::leading, 12.0}, rows)
        .frame(FlexFrame{.maxWidth = kUnbounded, .alignment = Alignment::leading()});
}

AnyView notes(const std::vector<std::string>& items) {
    if (items.size() < 6) return noteColumn(items, 0, items.size(), false);
    // The left column takes the extra note when the count is odd: 7 notes give left = 4, so
    // indexes 0 to 3 go left and 4 to 6 go right. With 6 notes both columns hold 3.
    const std::size_t left = (items.size() + 1) / 2;
    return HStack(HStackOptions{VerticalAlignment::top, 24.0},
                  {noteColumn(items, 0, left, false), noteColumn(items, left, items.size(), true)});
}

AnyView communityCard(const std::string& symbol, const std::string& title, const std::string& subtitle) {
    // The card is display only and has no tap action. The unbounded width comes before the padding
    // and background, so the filled shape stretches with the card and two of them can share a row.
    return VStack(VStackOptions{HorizontalAlignment::center, 4.0},
                  {Image::system(symbol)
                       .font(Font::system(14, FontWeight::regular))
                       .foregroundStyle(OrvaneThemePalette::current().accent),
                   Text(title).font(OrvaneFonts::medium14()).foregroundStyle(OrvaneColors::textPrimary()),
                   Text(subtitle).font(OrvaneFonts::regular12()).foregroundStyle(OrvaneColors::textTertiary())})
        .frame(FlexFrame{.maxWidth = kUnbounded})
        .padding(12)
        .background(Color::white().opacity(0.06), RoundedRectangle(12, RoundedCornerStyle::continuous));
}

struct Changelog {
    ChangelogContent content;
    std::function<void()> onGotIt;
    Environment<UserInterfaceIdiomKey> idiom;

    AnyView body() const {
        // Decides the size limits of the card below: 520 by 640 on a pad, otherwise any width and
        // at most 560 high.
        const bool large = idiom.get() == UserInterfaceIdiom::pad;
        const auto& palette = OrvaneThemePalette::current();
        AnyView header =
            HStack(
                HStackOptions{VerticalAlignment::center, 12.0},
                {Image::asset("Orvane-Logo")
                     .resizable()
                     .aspectRatio(std::nullopt, ContentMode::fit)
                     .frame(std::nullopt, 26),
                 Text("What's New").font(OrvaneFonts::bold32()).foregroundStyle(OrvaneColors::textPrimary()),
                 Text("Version " + content.versionString).font(OrvaneFonts::medium14()).foregroundStyle(palette.accent),
                 Spacer()})
                .padding(Edges(Edge::bottom), 24);
        // Header and notes scroll together. The divider and footer stay outside the scroll view,
        // so a long list of notes cannot push the button out of reach.
        AnyView body = ScrollView(ScrollAxes::vertical, VStack(VStackOptions{HorizontalAlignment::center, 0.0},
                                                               {header, notes(content.items)}));
        AnyView divider = Divider().background(OrvaneColors::fillFaint()).padding(Edges::vertical(), 20);
        AnyView cards =
            HStack(HStackOptions{VerticalAlignment::center, 24.0},
                   {communityCard("bubble.left.and.bubble.right.fill", "Discord", content.chatInviteAddress),
                    communityCard("text.bubble.fill", "Reddit", "r/Orvane_app")});
        // Copied for the button's action, which may run after this view value is gone. An empty
        // callback makes the button do nothing.
        auto gotIt = onGotIt;
        // Order matters here: the label is widened and set to 54 high before its background is
        // drawn, so the coloured shape covers the whole button. The top padding is added
        // afterwards and stays outside that shape.
        AnyView button =
            buttonStyle(Button(
                            [gotIt] {
                                if (gotIt) gotIt();
                            },
                            Text("Got it")
                                .font(OrvaneFonts::semibold18())
                                .foregroundStyle(OrvaneColors::textPrimary())
                                .frame(FlexFrame{.maxWidth = kUnbounded})
                                .frame(std::nullopt, 54)
                                .background(palette.primary, RoundedRectangle(18, RoundedCornerStyle::continuous))),
                        plainButtonStyle())
                .padding(Edges(Edge::top), 8)
                .accessibilityIdentifier("changelog.gotIt");
        AnyView footer = VStack(VStackOptions{HorizontalAlignment::center, 16.0}, {cards, button});
        const OrvaneShadow shadow = OrvaneShadows::large();
        // The inner padding is applied before the size limits and so counts towards them: a
        // 520-wide card leaves 472 for its content. The border overlay ignores hits, which keeps
        // touches going to the scroll view and button beneath it.
        AnyView card =
            VStack(VStackOptions{HorizontalAlignment::center, 0.0}, {body, divider, footer})
                .padding(24)
                .frame(FlexFrame{.maxWidth = large ? Float(520) : kUnbounded,
                                 .maxHeight = large ? Float(640) : Float(560)})
                .background(Color::rgb(0.12, 0.12, 0.12), RoundedRectangle(24, RoundedCornerStyle::continuous))
                .overlay(RoundedRectangle(24, RoundedCornerStyle::continuous)
                             .stroke(OrvaneColors::strokeDefault(), 1)
                             .allowsHitTesting(false))
                .shadow(shadow.color, shadow.radius, shadow.x, shadow.y);
        // The dimmed layer takes the taps that miss the card, so nothing below reacts.
        AnyView dim =
            Rectangle().fill(Color::black().opacity(0.8)).ignoresSafeArea().contentShape(Rectangle()).onTapGesture([] {
            });
        return ZStack({dim, card.padding(24)}).accessibilityIdentifier("changelog");
    }
};

}  // namespace

AnyView ChangelogView(ChangelogContent content, std::function<void()> onGotIt) {
    return AnyView(Changelog{std::move(content), std::move(onGotIt), {}});
}

}  // namespace orvane
