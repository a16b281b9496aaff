/*
 * Checks the channel row from its pure rules up to its behaviour on screen. Table tests call the
 * programme choice and the width functions directly; the others host a whole ModernChannelRow
 * without a display, move a virtual clock by hand and look for texts in the result. The hosted
 * tests build the row through rowIn and drain the host before they search, tap or use the focus
 * binding, since that binding is filled in only when the scope builds its content.
 */
#include "app/views/livetv/modern_channel_row_content.h"

#include <gtest/gtest.h>

#include "app/views/livetv/livetv_test_support.h"
#include "app/views/livetv/modern_channel_row.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using testing::channel;
using testing::programme;

// The virtual clock is a fixture member, so it is in place before a test creates its host and
// outlasts that host.
struct ChannelRowTest : ::testing::Test {
    dispatch::ScopedVirtualClock clock;
    static ui::HeadlessHost::Options screen() { return {ui::Size{1200, 400}, ui::EdgeInsets{}}; }
};

// Times are offsets in seconds from the virtual now, so {-600, 0} is a programme that ends at this
// very moment and must already be gone.
TEST_F(ChannelRowTest, NowAndNextFollowTheClock) {
    struct Case {
        const char* name;
        std::optional<std::pair<double, double>> current, next;
        const char* shownCurrent;  // nullptr: none
        const char* shownNext;
    };
    const Case cases[] = {
        {"both on schedule", {{-600, 600}}, {{600, 1200}}, "Current", "Next"},
        {"next already started: it is current, nothing next", {{-1200, 600}}, {{-60, 900}}, "Next", nullptr},
        {"current ended exactly now", {{-600, 0}}, {{300, 900}}, nullptr, "Next"},
        {"current not started yet is still current", {{300, 600}}, std::nullopt, "Current", nullptr},
        {"both ended", {{-1200, -600}}, {{-600, -1}}, nullptr, nullptr},
        {"no guide data", std::nullopt, std::nullopt, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<EPGProgram> cur, nxt;
        if (c.current) cur = programme("Current", c.current->first, c.current->second);
        if (c.next) nxt = programme("Next", c.next->first, c.next->second);
        // The helper and the call read the same virtual clock, which doesn't move here, so the
        // cases on the exact boundary are stable.
        const auto shown = rowProgrammes(channel("One", cur, nxt), testing::nowSeconds());
        if (c.shownCurrent) {
            // An assertion that stops the test, because the next line dereferences the optional.
            ASSERT_TRUE(shown.current);
            EXPECT_EQ(shown.current->title, c.shownCurrent);
        } else {
            // The title is read only when the check fails, and then the optional has a value.
            EXPECT_FALSE(shown.current) << shown.current->title;
        }
        if (c.shownNext) {
            ASSERT_TRUE(shown.next);
            EXPECT_EQ(shown.next->title, c.shownNext);
        } else {
            EXPECT_FALSE(shown.next);
        }
    }
}

TEST(ChannelRowWidths, NameColumnAndNextCardFollowTheChannelColumn) {
    struct Case {
        double column, name;
        bool next;
    };
    // The pairs around the limits matter most: 519 and 520 sit on either side of the next card's
    // threshold, 400 hits the lower bound of the name column and 1000 the upper one. 0 and -5
    // share the name width but differ on the next card.
    const Case cases[] = {{0, 160, true},   {-5, 160, false}, {400, 96, false}, {519, 103.8, false},
                          {520, 104, true}, {600, 120, true}, {1000, 160, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_DOUBLE_EQ(channelNameColumnWidth(c.column), c.name);
        EXPECT_EQ(showsNextProgramCard(c.column), c.next);
    }
}

// The row as the list shows it, with a width of channel column written by the guide layout. The
// focus binding is handed back through `focus`.
ui::AnyView rowIn(const Channel& ch, std::shared_ptr<LiveTVFocusBinding> focus,
                  std::function<void(const Channel&)> onSelect,
                  std::function<void(const EPGProgram&, const Channel&)> onNext, double columnWidth = 0,
                  bool hero = false) {
    return ui::AnyView(LiveTVFocusScope{
        {}, [=](const LiveTVFocusBinding& binding) {
            *focus = binding;
            // The flags are positional: not playing, first in the list, descriptions not forced,
            // hero mode as asked, not hidden. With descriptions not forced, hero alone decides
            // whether the row may expand.
            return ui::AnyView(ModernChannelRow{ch, binding, onSelect, {}, {}, onNext, false, true, false, hero, false})
                .environment<LiveTVChannelColumnWidthKey>(columnWidth);
        }});
}

std::shared_ptr<LiveTVFocusBinding> makeLiveTVFocus() { return std::make_shared<LiveTVFocusBinding>(); }

// The news ends at 20 seconds, between two ticks of the row's timeline, so the change shows at the
// 30-second tick. By then the weather has started and moves to the current card, which leaves the
// next card with its empty title.
TEST_F(ChannelRowTest, AnEndedProgrammeGivesWayAtTheNextTick) {
    const auto ch = channel("One", programme("Morning News", -600, 20), programme("Weather", 20, 900));
    ui::HeadlessHost host(rowIn(ch, makeLiveTVFocus(), {}, {}), screen());
    host.drain();
    EXPECT_TRUE(host.find("Morning News"));
    EXPECT_TRUE(host.find("Weather"));
    EXPECT_FALSE(host.find("No Next Program"));

    host.advanceSeconds(30);
    EXPECT_FALSE(host.find("Morning News")) << host.dump();
    EXPECT_TRUE(host.find("Weather"));
    EXPECT_TRUE(host.find("No Next Program"));
}

// At 400 the column is under the 520 the next card needs, so a programme that exists is still not
// drawn.
TEST_F(ChannelRowTest, ANarrowColumnDropsTheNextCard) {
    const auto ch = channel("One", std::nullopt, programme("Later", 600, 900));
    ui::HeadlessHost host(rowIn(ch, makeLiveTVFocus(), {}, {}, 400), screen());
    host.drain();
    EXPECT_TRUE(host.find("No Program"));
    EXPECT_FALSE(host.find("Later"));
}

TEST_F(ChannelRowTest, FocusExpandsTheRowOnlyAfterHalfASecond) {
    auto now = programme("Film", -600, 600);
    now.description = "A long evening film";
    const auto ch = channel("One", now, programme("News", 600, 900));
    // Hero mode runs the same steps as the counter-check: focus arrives, yet the description must
    // stay away.
    for (const bool hero : {false, true}) {
        SCOPED_TRACE(hero ? "hero mode: no descriptions" : "descriptions allowed");
        auto holder = makeLiveTVFocus();
        ui::HeadlessHost host(rowIn(ch, holder, {}, {}, 0, hero), screen());
        host.drain();
        const auto& focus = *holder;
        // The binding is usable from here on because the first drain has built the scope and
        // stored it in the holder.
        focus->set(FocusableElement::channel(ch.id));
        host.drain();
        ASSERT_TRUE(host.focused()) << host.dump();
        // The wait is 500 milliseconds: at 0.4 seconds nothing may show, and the further 0.1
        // reaches the limit exactly.
        host.advanceSeconds(0.4);
        EXPECT_FALSE(host.find("A long evening film"));
        host.advanceSeconds(0.1);
        EXPECT_EQ(bool(host.find("A long evening film")), !hero) << host.dump();

        // Leaving and coming back within half a second never expands.
        focus->set(std::nullopt);
        host.drain();
        EXPECT_FALSE(host.find("A long evening film"));
        focus->set(FocusableElement::channel(ch.id));
        host.advanceSeconds(0.3);
        // Focus moves on at 0.3 seconds, before the wait is over. The full second that follows
        // would reveal a wait that had not been cancelled.
        focus->set(FocusableElement::category("News"));
        host.advanceSeconds(1);
        EXPECT_FALSE(host.find("A long evening film"));
    }
}

TEST_F(ChannelRowTest, TheRowSelectsItsChannelAndTheNextCardOffersItsProgramme) {
    const auto next = programme("Match", 600, 900);
    const auto ch = channel("Sport", programme("Build-up", -300, 600), next);
    std::vector<std::string> calls;
    ui::HeadlessHost host(rowIn(
                              ch, makeLiveTVFocus(), [&](const Channel& c) { calls.push_back("select:" + c.name); },
                              [&](const EPGProgram& p, const Channel& c) { calls.push_back(p.title + "@" + c.name); }),
                          screen());
    host.drain();
    // The current card has no action of its own, so a tap on its title reaches the row's
    // selection.
    host.tap(host.get("Build-up"));
    host.tap(host.getById("nextProgramCard"));
    // Comparing the whole list also proves that the tap on the next card did not select the row as
    // well.
    EXPECT_EQ(calls, (std::vector<std::string>{"select:Sport", "Match@Sport"}));

    // Without the callback the next card is no button of its own: a tap on it selects the row.
    calls.clear();
    ui::HeadlessHost plain(
        rowIn(ch, makeLiveTVFocus(), [&](const Channel& c) { calls.push_back("select:" + c.name); }, {}), screen());
    plain.drain();
    EXPECT_FALSE(plain.findById("nextProgramCard"));
    plain.tap(plain.get("Match"));
    EXPECT_EQ(calls, (std::vector<std::string>{"select:Sport"}));
}

// Equality decides whether a row is redrawn, so a field left out of it can change without showing.
// These checks pin down which fields count.
TEST(ChannelRowEquality, OnlyTheComparedFieldsCount) {
    dispatch::ScopedVirtualClock clock;
    const auto ch = channel("One", programme("A", -10, 10));
    // No host is built here, so an empty focus binding is enough.
    ModernChannelRow a{ch, nullptr, {}, {}, {}, {}, false, false, false, false, false};
    ModernChannelRow b = a;
    b.onSelect = [](const Channel&) {};
    b.channel.name = "Renamed";
    EXPECT_TRUE(a == b) << "callbacks and the name take no part";
    b.channel.currentProgram = std::nullopt;
    EXPECT_FALSE(a == b);
    ModernChannelRow c = a;
    c.isFirstInList = true;
    EXPECT_FALSE(a == c);

    ModernChannelRowContent x{ch, false, ProgramFocusTarget::current, {}, true, {}};
    ModernChannelRowContent y = x;
    y.onSelectNextProgram = [](const EPGProgram&, const Channel&) {};
    EXPECT_TRUE(x == y);
    // The highlight is compared in the content, where it is a plain field; in ModernChannelRow it
    // is state and takes no part.
    y.highlightedProgram = ProgramFocusTarget::next;
    EXPECT_FALSE(x == y);
}

}  // namespace
}  // namespace orvane
