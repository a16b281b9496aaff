/*
 * Builds the demo screens as plain view trees from fixed data. demoScreen is the way in: it
 * matches a name, calls that screen's builder and returns the tree with its size and focus label.
 * The builders nest smaller helpers, such as rows in a list or cards in a grid, and their colours
 * and numbers come from an index, so a screen looks the same on each run. Views that need their
 * own state, or build their content late, are small structs with a body() method wrapped in
 * AnyView.
 */
#include "tools/screens/demo_screens.h"

#include <cmath>

namespace demo {

using namespace ui;

namespace {

Color fieldFill() { return Color::white(1, 0.1); }

// The struct exists to own the State that the text field binds to. The value passed in just seeds
// that State; edits go through the binding.
AnyView field(std::string title, std::string value) {
    struct Field {
        std::string title;
        State<std::string> text;
        AnyView body() const {
            return TextField(title, text.binding())
                .padding(EdgeInsets{12, 14, 12, 14})
                .background(fieldFill(), RoundedRectangle(10));
        }
    };
    return AnyView(Field{std::move(title), State<std::string>(std::move(value))});
}

// The tint is set on the outermost view, so the prominent Save button inside picks it up. The last
// Spacer takes the spare height and keeps the form at the top.
AnyView formScreen() {
    AnyView hint = Text("Enter the address of an M3U playlist, starting with http:// or https://.")
                       .font(Font::footnote())
                       .foregroundStyle(HierarchicalStyle::secondary);
    // Disabled by a constant, whatever the fields hold. The picture test samples the fill beside
    // the title and expects its blue between 40 and 142, so the tint's full blue has to show
    // through faded.
    AnyView save = buttonStyle(Button("Save", [] {}), borderedProminentButtonStyle()).disabled(true);
    AnyView cancel = buttonStyle(Button("Cancel", [] {}), borderedButtonStyle());
    return VStack(VStackOptions{HorizontalAlignment::leading, 16.0},
                  {Text("Add Playlist").font(Font::largeTitle().bold()),
                   VStack(VStackOptions{HorizontalAlignment::leading, 8.0},
                          {Text("NAME").font(Font::caption()).foregroundStyle(HierarchicalStyle::secondary),
                           field("Name", "Living room")}),
                   VStack(VStackOptions{HorizontalAlignment::leading, 8.0},
                          {Text("ADDRESS").font(Font::caption()).foregroundStyle(HierarchicalStyle::secondary),
                           field("https://", ""),
                           Label("Required", "exclamationmark.triangle.fill")
                               .font(Font::footnote())
                               .foregroundStyle(Color::orange()),
                           hint}),
                   HStack(HStackOptions{VerticalAlignment::center, 12.0}, {cancel, Spacer(), save}), Spacer()})
        .padding(EdgeInsets{24, 20, 24, 20})
        .background(
            LinearGradient{Gradient(std::vector<Color>{Color::rgb(0.08, 0.09, 0.14), Color::rgb(0.02, 0.02, 0.04)})})
        .tint(Color::rgb(0.35, 0.55, 1));
}

// channelRow picks a name with i % 12. Removing a name without lowering that divisor would read
// past the end of the array; an added name would not appear until it is raised.
const char* kChannels[] = {"BBC One HD", "Arte", "Das Erste",         "Euronews", "France 24", "Al Jazeera English",
                           "NHK World",  "DW",   "CNN International", "Sky News", "TV5 Monde", "Rai 1"};

// The index must not be negative: the remainder would be negative too and index before the start
// of kChannels.
AnyView channelRow(int i) {
    // The three periods share no factor, so a colour comes back after 5 * 7 * 4 = 140 rows. Row 6
    // gives red 0.3 + 0.06 * 1 = 0.36, green 0.25 + 0.05 * 6 = 0.55 and blue 0.55 - 0.04 * 2 =
    // 0.47.
    Color hue = Color::rgb(0.3 + 0.06 * (i % 5), 0.25 + 0.05 * (i % 7), 0.55 - 0.04 * (i % 4));
    return HStack(HStackOptions{VerticalAlignment::center, 14.0},
                  {ZStack({RoundedRectangle(8).fill(hue),
                           Image::system("tv").font(Font::system(20)).foregroundStyle(Color::white())})
                       .frame(44, 44),
                   VStack(VStackOptions{HorizontalAlignment::leading, 2.0},
                          {Text(kChannels[i % 12]).font(Font::headline()),
                           Text(std::to_string(100 + i) + " · Now: Evening News")
                               .font(Font::subheadline())
                               .foregroundStyle(HierarchicalStyle::secondary)}),
                   Spacer(),
                   Image::system("chevron.right").font(Font::system(15)).foregroundStyle(HierarchicalStyle::tertiary)})
        .padding(EdgeInsets{10, 16, 10, 16});
}

AnyView channelList(int count) {
    std::vector<AnyView> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back(channelRow(i));
        // 74 is where the row's text starts: 16 padding, 44 icon and 14 spacing. Change it
        // together with channelRow.
        rows.push_back(Divider().padding(Edges(Edge::leading), 74));
    }
    return VStack(VStackOptions{HorizontalAlignment::leading, 0.0}, rows);
}

AnyView toastScreen() {
    AnyView toast =
        HStack(HStackOptions{VerticalAlignment::center, 10.0},
               {Image::system("checkmark.circle.fill").font(Font::system(20)).foregroundStyle(Color::green()),
                Text("Playlist updated: 1,204 channels").font(Font::subheadline().bold())})
            .padding(EdgeInsets{12, 18, 12, 18})
            .background(Material::regular, Capsule())
            .shadow(Color::black().opacity(0.5), 12, 0, 6);
    // Each row is at least 44 + 10 + 10 = 64 high, so eleven rows take 704 or more of the screen's
    // 844. The Spacer absorbs what is left.
    AnyView content = VStack(
        VStackOptions{HorizontalAlignment::leading, 0.0},
        {Text("Live TV").font(Font::largeTitle().bold()).padding(EdgeInsets{8, 16, 8, 16}), channelList(11), Spacer()});
    // Later children draw on top, so the toast must follow the content. Its bottom padding is
    // added outside the capsule background and so lifts the toast off the edge instead of making
    // it taller.
    return ZStack(Alignment::bottom(), {content, toast.padding(Edges(Edge::bottom), 24)});
}

// Everything shown depends on index alone, so redrawing a card gives the same picture, which the
// partial redraw test relies on.
struct PosterCard {
    int index;
    AnyView body() const {
        // Steps the hue by 0.137 a card and wraps it below 1: index 8 gives 1.096, which becomes
        // 0.096.
        double h = std::fmod(index * 0.137, 1.0);
        // The clamped ramps give the pure hue, which is then mixed towards white by s and scaled
        // by v. Hue 0 gives r = 1, g = 0, b = 0; with s 0.6 and v 0.85 that becomes 0.85, 0.34,
        // 0.34. Expects a hue from 0 to 1.
        auto hsv = [](double hue, double s, double v) {
            double r = std::clamp(std::abs(hue * 6 - 3) - 1, 0.0, 1.0),
                   g = std::clamp(2 - std::abs(hue * 6 - 2), 0.0, 1.0),
                   b = std::clamp(2 - std::abs(hue * 6 - 4), 0.0, 1.0);
            return Color::rgb(v * (1 - s + s * r), v * (1 - s + s * g), v * (1 - s + s * b));
        };
        AnyView art =
            ZStack({Rectangle().fill(LinearGradient{Gradient(std::vector<Color>{hsv(h, 0.6, 0.85), hsv(h, 0.8, 0.3)}),
                                                    UnitPoint::topLeading(), UnitPoint::bottomTrailing()}),
                    Image::system("film").font(Font::system(64)).foregroundStyle(Color::white().opacity(0.5))});
        // The two digits are worked out separately: index 5 gives 6 + 1 and 35 % 10, so "7.5". The
        // first digit stays between 6 and 9. The padding after the background keeps the badge
        // clear of the card's corner.
        AnyView rating = HStack(HStackOptions{VerticalAlignment::center, 4.0},
                                {Image::system("star.fill").font(Font::system(14)).foregroundStyle(Color::yellow()),
                                 Text(std::to_string(6 + index % 4) + "." + std::to_string(index * 7 % 10))
                                     .font(Font::caption().bold())})
                             .padding(EdgeInsets{4, 8, 4, 8})
                             .background(Color::black().opacity(0.55), Capsule())
                             .padding(8);
        // The clip comes after the overlay and the frame, so it rounds the finished 220 x 330
        // artwork. The outer frame fixes just the width; the height follows the text below the
        // art.
        return VStack(VStackOptions{HorizontalAlignment::leading, 10.0},
                      {art.overlay(rating, Alignment::topTrailing()).frame(220, 330).clipShape(RoundedRectangle(12)),
                       Text("Poster " + std::to_string(index + 1)).font(Font::headline()).lineLimit(1),
                       Text(std::to_string(1990 + index % 30) + " · Drama")
                           .font(Font::subheadline())
                           .foregroundStyle(HierarchicalStyle::secondary)})
            .frame(220, std::nullopt);
    }
};

// The label counts from 1, so index 2 is "Poster 3". demoScreen's focus label and the tests find
// cards by this exact text.
AnyView posterButton(int i) {
    return buttonStyle(Button([] {}, AnyView(PosterCard{i})), plainButtonStyle())
        .accessibilityLabel("Poster " + std::to_string(i + 1));
}

// showing starts as true, so the sheet is up in the first picture without a tap. It is State
// because sheet() takes a binding to it.
AnyView sheetScreen() {
    struct Screen {
        State<bool> showing{true};
        AnyView body() const {
            std::vector<AnyView> rows;
            const char* items[] = {"Playlists",         "Guide",  "Player", "Subtitles", "Appearance",
                                   "Parental Controls", "Backup", "About"};
            const char* icons[] = {"list.bullet", "calendar",  "play.fill", "captions.bubble",
                                   "sparkles",    "lock.fill", "icloud",    "info.circle"};
            // Names and icons are paired by position, so both arrays must keep at least as many
            // entries as this loop counts.
            for (int i = 0; i < 8; ++i) {
                rows.push_back(HStack(HStackOptions{VerticalAlignment::center, 14.0},
                                      {Image::system(icons[i])
                                           .font(Font::system(18))
                                           .foregroundStyle(HierarchicalStyle::tint)
                                           .frame(28, 28),
                                       Text(items[i]), Spacer(),
                                       Image::system("chevron.right").foregroundStyle(HierarchicalStyle::tertiary)})
                                   .padding(EdgeInsets{12, 16, 12, 16}));
                // Starts the line under the text: 16 padding, 28 icon and 14 spacing make 58.
                rows.push_back(Divider().padding(Edges(Edge::leading), 58));
            }
            AnyView base = VStack(VStackOptions{HorizontalAlignment::leading, 0.0},
                                  {Text("Settings").font(Font::largeTitle().bold()).padding(EdgeInsets{8, 16, 8, 16}),
                                   VStack(VStackOptions{HorizontalAlignment::leading, 0.0}, rows), Spacer()});
            // The sheet's content is built by this closure, which captures nothing and so does not
            // depend on the Screen object.
            return sheet(base, showing.binding(), [] {
                std::vector<AnyView> options;
                const char* sorts[] = {"Name", "Channel Number", "Recently Watched", "Favourites First"};
                // Marks "Channel Number" as the current choice. The checkmark view is built for
                // each row, being a plain argument, and If decides whether it is used.
                for (int i = 0; i < 4; ++i)
                    options.push_back(
                        HStack({Text(sorts[i]), Spacer(),
                                If(i == 1, Image::system("checkmark").foregroundStyle(HierarchicalStyle::tint))})
                            .padding(EdgeInsets{12, 20, 12, 20}));
                // The grab bar has two frames: the first sizes it to 36 x 5, the second spans the
                // full width so that the stack's leading alignment does not pull the bar to the
                // left edge.
                AnyView content =
                    VStack(
                        VStackOptions{HorizontalAlignment::leading, 4.0},
                        {Capsule().fill(Color::gray().opacity(0.6)).frame(36, 5).frame(FlexFrame{.maxWidth = infinity}),
                         Text("Sort Channels").font(Font::title2().bold()).padding(EdgeInsets{12, 20, 8, 20}),
                         VStack(VStackOptions{HorizontalAlignment::leading, 0.0}, options), Spacer()})
                        .padding(Edges(Edge::top), 8);
                return presentationDetents(content, {PresentationDetent::medium()});
            });
        }
    };
    return AnyView(Screen{}).tint(Color::rgb(0.35, 0.55, 1));
}

}  // namespace

// Sits outside the unnamed namespace because the header offers it to other callers. The column
// count is fixed, so a larger count adds rows.
AnyView posterGrid(int count) {
    std::vector<AnyView> cards;
    for (int i = 0; i < count; ++i) cards.push_back(posterButton(i));
    std::vector<AnyView> chips;
    const char* cats[] = {"All", "Drama", "Comedy", "Action", "Documentary", "Kids"};
    // The first chip is drawn as the selected one, black on white.
    for (int i = 0; i < 6; ++i)
        chips.push_back(
            Text(cats[i])
                .font(Font::callout().bold())
                .padding(EdgeInsets{8, 18, 8, 18})
                .background(i == 0 ? ShapeStyle(Color::white()) : ShapeStyle(Color::white(1, 0.12)), Capsule())
                .foregroundStyle(i == 0 ? Color::black() : Color::white()));
    // Six columns need 6 * 220 + 5 * 48 = 1560, which fits the 1760 left of 1920 after the 80 side
    // padding. A seventh would need 1828.
    std::vector<GridItem> cols(6, GridItem::fixed(220, 48));
    // The background is applied after the expanding frame, so the gradient covers the whole screen
    // and not just the area of the content.
    return VStack(VStackOptions{HorizontalAlignment::leading, 28.0},
                  {HStack(HStackOptions{VerticalAlignment::center, 16.0},
                          {Text("Movies").font(Font::system(48, FontWeight::bold)), Spacer(),
                           Image::system("magnifyingglass").font(Font::system(32)),
                           Image::system("gearshape").font(Font::system(32))}),
                   HStack(HStackOptions{VerticalAlignment::center, 12.0}, chips),
                   LazyVGrid(cols, GridOptions{Alignment::topLeading(), 40.0}, cards), Spacer()})
        .padding(EdgeInsets{48, 80, 0, 80})
        .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .background(
            LinearGradient{Gradient(std::vector<Color>{Color::rgb(0.1, 0.1, 0.16), Color::rgb(0.02, 0.02, 0.03)})});
}

// Keep in step with the names demoScreen accepts; the picture test asks for each of these and
// fails if one yields no screen.
std::vector<std::string> demoScreenNames() { return {"form", "toast", "posters", "sheet"}; }

// Matches the exact name and builds just that screen, afresh on each call; an unknown name gives
// nullopt. The focus label "Poster 3" needs a grid of at least three cards.
std::optional<DemoScreen> demoScreen(const std::string& name) {
    if (name == "form") return DemoScreen{name, {390, 844}, formScreen(), ""};
    if (name == "toast") return DemoScreen{name, {390, 844}, toastScreen(), ""};
    if (name == "posters") return DemoScreen{name, {1920, 1080}, posterGrid(12), "Poster 3"};
    if (name == "sheet") return DemoScreen{name, {390, 844}, sheetScreen(), ""};
    return std::nullopt;
}

}  // namespace demo
