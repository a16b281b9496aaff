/*
 * Exercises progress views, toolbars, search, list styles, swipe actions and formatted text. The
 * view tests put a view into a HeadlessHost, look elements up by identifier or text, act on them
 * with taps, drags and typing, and compare frames or look again. Library and Inbox are small
 * screens whose actions change State fields that their bodies read, so a later lookup shows the
 * effect. Expected frames assume a screen 390 by 844 points, with 47 reserved at the top and 34 at
 * the bottom. The text tests use no host, but set time zone or language overrides that they must
 * clear again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/bundle.h"
#include "platform/foundation/time_zone.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

// The progress view inside an identified element.
const Node& progressIn(const Element& e) {
    // The identifier can sit on a node around the progress view, so the search goes down from the
    // identified node.
    Node* n = findNode(*e.node(), [](const Node& c) { return c.view().name() == "ProgressView"; });
    // Throwing fails the test with a message, where returning a reference through a null pointer
    // would be undefined.
    if (!n) throw std::runtime_error("no progress view");
    return *n;
}

// ---- progress

TEST(Progress, SpinnerAndBarShowWhatTheyAreGiven) {
    HeadlessHost host(
        VStack({ProgressView().accessibilityIdentifier("spin"), ProgressView(3.0, 4.0).accessibilityIdentifier("three"),
                ProgressView(5.0, 4.0).accessibilityIdentifier("over"),
                ProgressView(std::nullopt, 1.0, std::string("Loading")),
                progressViewStyle(ProgressView(0.5), ProgressViewStyle::circular).accessibilityIdentifier("round")}));
    auto spin = host.getById("spin");
    EXPECT_EQ(spin.frame().size, (Size{20, 20}));
    // Without a value there is no fraction at all, which is different from a fraction of 0.
    EXPECT_FALSE(progressFraction(progressIn(spin)));
    auto three = host.getById("three");
    // 3 of 4 is 0.75, which a double holds exactly, so plain equality is enough.
    EXPECT_EQ(progressFraction(progressIn(three)), 0.75);
    EXPECT_EQ(three.frame().height(), 4);
    EXPECT_EQ(three.frame().width(), 390);  // a bar takes the width it is offered
    // 5 of 4 would be 1.25; the fraction stops at 1.
    EXPECT_EQ(progressFraction(progressIn(host.getById("over"))), 1.0);
    EXPECT_TRUE(host.find("Loading"));
    // The circular style takes the spinner's size even though this view has a value.
    EXPECT_EQ(host.getById("round").frame().size, (Size{20, 20}));
}

// ---- toolbar and search

struct Library {
    // Bound to the search field. body() keeps the channels that contain this text, matching case,
    // and an empty query keeps them all.
    State<std::string> query;
    // Counted up by Add and printed in the bottom bar, so one lookup proves both that the action
    // ran and that the body was built again.
    State<int> added{0};
    AnyView body() const {
        std::vector<std::string> all{"Arte", "BBC One", "Das Erste"};
        std::vector<AnyView> rows;
        for (auto& s : all)
            if (query->empty() || s.find(*query) != std::string::npos) rows.push_back(Text(s));
        return VStack(rows)
            .searchable(query.binding(), "Channels")
            .toolbar({ToolbarItem(ToolbarItemPlacement::cancellationAction, Button("Close", [] {})),
                      ToolbarItem(ToolbarItemPlacement::principal, Text("Library")),
                      ToolbarItem(ToolbarItemPlacement::primaryAction, Button("Add", [this] { added = *added + 1; })),
                      ToolbarItem(ToolbarItemPlacement::bottomBar, Text("added " + std::to_string(*added)))});
    }
};

TEST(Toolbar, ItemsGoToTheirPlacementsAndSearchFilters) {
    HeadlessHost host{AnyView(Library{})};
    Rect close = host.get("Close").frame(), title = host.get("Library").frame(), add = host.get("Add").frame();
    Rect top = host.getById("toolbar.top").frame();
    EXPECT_EQ(top.height(), 44);
    EXPECT_EQ(top.minY(), 47);  // below the status bar
    EXPECT_LT(close.maxX(), title.minX());
    EXPECT_LT(title.maxX(), add.minX());
    // The title is centred on the screen, 390 / 2 = 195, and not in the space left between the two
    // buttons, whose widths differ.
    EXPECT_NEAR(title.midX(), 195, 1);
    EXPECT_NEAR(add.maxX(), 390 - 16, 1e-9);
    EXPECT_NEAR(host.getById("toolbar.bottom").frame().maxY(), 844 - 34, 1e-9);
    host.tap(host.get("Add"));
    EXPECT_TRUE(host.find("added 1"));

    // The bar ends at 47 + 44 = 91, so the field has to start below 90; the one point is
    // tolerance.
    EXPECT_GT(host.getById("search").frame().minY(), top.maxY() - 1);
    // The field is tapped first so that the typed text has somewhere to go.
    host.tap(host.getById("search"));
    host.type("BBC");
    EXPECT_TRUE(host.find("BBC One"));
    EXPECT_FALSE(host.find("Arte"));
}

// ---- list and form styles, swipe actions

TEST(ListStyles, InsetStylesKeepAMarginFromTheEdges) {
    // Makes a new vector for each host, since List and Form take their rows by value.
    auto rows = [] { return std::vector<AnyView>{Text("Row").accessibilityIdentifier("row")}; };
    HeadlessHost plain(List(rows()));
    HeadlessHost inset(List(rows()).listStyle(ListStyle::insetGrouped));
    HeadlessHost form(Form(rows()));
    EXPECT_EQ(plain.getById("row").frame().minX(), 16);
    // The 20-point margin of the inset style comes on top of the row's own 16-point inset, which
    // puts the text at 36.
    EXPECT_EQ(inset.getById("row").frame().minX(), 20 + 16);
    EXPECT_EQ(form.getById("row").frame().minX(), 20 + 16);
    HeadlessHost columns(Form(rows()).formStyle(FormStyle::columns));
    // With the columns style the text starts at the 20-point margin itself, without the extra 16.
    EXPECT_EQ(columns.getById("row").frame().minX(), 20);
}

struct Inbox {
    State<std::vector<std::string>> items{std::vector<std::string>{"one", "two"}};
    State<int> archived{0};
    AnyView body() const {
        std::vector<AnyView> rows;
        for (auto& s : *items) {
            // Delete comes first in the list, which makes it the action of a full swipe. It
            // captures the string by value because s refers into the very vector that the erase
            // changes.
            rows.push_back(
                Text(s).swipeActions(HorizontalEdge::trailing, true,
                                     {Button("Delete", ButtonRole::destructive,
                                             [this, s] { items.mutate([&](auto& v) { std::erase(v, s); }); }),
                                      Button("Archive", [this] { archived = *archived + 1; })}));
        }
        rows.push_back(Text("archived " + std::to_string(*archived)));
        return VStack(rows);
    }
};

TEST(SwipeActions, AShortSwipeShowsTheButtonsAndAFullSwipeRunsTheFirst) {
    HeadlessHost host{AnyView(Inbox{})};
    EXPECT_FALSE(host.find("Delete"));
    host.drag(host.get("one"), {-20, 0});  // too short
    EXPECT_FALSE(host.find("Delete"));
    host.drag(host.get("one"), {-kSwipeRevealDistance - 10, 0});
    ASSERT_TRUE(host.find("Archive")) << host.dump();
    // The buttons appear to the right of the row's text, with one point of tolerance.
    EXPECT_GT(host.get("Archive").frame().minX(), host.get("one").frame().maxX() - 1);
    host.tap(host.get("Archive"));
    EXPECT_TRUE(host.find("archived 1"));
    EXPECT_FALSE(host.find("Archive"));  // closed after the action
    // Going 20 points past the full distance runs Delete without a tap, and only this row
    // disappears.
    host.drag(host.get("two"), {-kFullSwipeDistance - 20, 0});
    EXPECT_FALSE(host.find("two"));
    EXPECT_TRUE(host.find("one"));
    host.drag(host.get("one"), {kSwipeRevealDistance + 10, 0});  // the wrong way shows nothing
    EXPECT_FALSE(host.find("Delete"));
}

// ---- formatted and localised text

TEST(FormattedText, NumbersAndDatesInALocale) {
    struct Case {
        double value;
        NumberFormat format;
        const char* locale;
        const char* expected;
    };
    // Percent multiplies by 100, so 0.256 reads 25.6%, or 26% when no decimals are kept. The euro
    // case expects a no-break space before the sign; an ordinary space would not compare equal.
    const Case cases[] = {
        {1234.5, NumberFormat::number(), "en_US", "1,234.5"},
        {1234.5, NumberFormat::number(), "de_DE", "1.234,5"},
        {0.256, NumberFormat::percent(), "en_US", "25.6%"},
        {0.256, NumberFormat::percent().precision(0), "en_US", "26%"},
        {9.99, NumberFormat::currency("USD"), "en_US", "$9.99"},
        {9.99, NumberFormat::currency("EUR"), "de_DE", "9,99\u00a0\u20ac"},
        {2.0, NumberFormat::number().precision(2), "en_US", "2.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormattedText(c.value, c.format, c.locale).string(), c.expected) << c.expected;
    // The reference date, 2001-01-01 00:00 UTC, plus 15.5 hours.
    foundation::TimeZone::setCurrentOverride(foundation::TimeZone::utc());
    // 15.5 * 3600 is 55,800 seconds, or 15:30. The UTC override keeps the result independent of
    // the machine's own time zone.
    auto d = foundation::Date::fromTimeIntervalSinceReferenceDate(15.5 * 3600);
    EXPECT_EQ(FormattedText(d, TextDateStyle::date, "en_US").string(), "January 1, 2001");
    EXPECT_EQ(FormattedText(d, TextDateStyle::time, "en_US").string(), "3:30\u202fPM");
    EXPECT_EQ(FormattedText(d, TextDateStyle::time, "de_DE").string(), "15:30");
    EXPECT_EQ(FormattedText(d, TextDateStyle::date, "de_DE").string(), "1. Januar 2001");
    // Cleared so that tests running later in the process do not inherit UTC.
    foundation::TimeZone::setCurrentOverride(std::nullopt);
}

TEST(LocalizedText, LooksUpThePreferredLanguageAndFillsArguments) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    auto root = std::filesystem::temp_directory_path() / ("orvane-ui-l10n-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "de.lproj");
    // The translation swaps the arguments by position: %2$@ takes "Dark" and %1$lld takes "12".
    // Only German gets a table.
    std::ofstream(root / "de.lproj" / "Localizable.strings") << "\"%lld episodes of %@\" = \"%2$@: %1$lld Folgen\";\n";
    foundation::Bundle bundle(root, {}, "en");
    // The regional code de-DE has to find the plain de.lproj directory.
    foundation::Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"de-DE"});
    EXPECT_EQ(LocalizedText("%lld episodes of %@", {"12", "Dark"}, &bundle).string(), "Dark: 12 Folgen");
    foundation::Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"en"});
    // There is no English table, so the key itself serves as the format.
    EXPECT_EQ(LocalizedText("%lld episodes of %@", {"12", "Dark"}, &bundle).string(), "12 episodes of Dark");
    foundation::Bundle::setPreferredLanguagesOverride(std::nullopt);
    // A doubled percent sign prints one. The fifth argument does not exist and becomes empty text,
    // which leaves two spaces in a row.
    EXPECT_EQ(formatLocalized("100%% of %d, %5$@ missing", {"7"}), "100% of 7,  missing");
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ui
