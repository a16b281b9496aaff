/*
 * Draws the channel list section in a headless host and checks scrolling, spacing, dimming, taps
 * and the channel menu. The fixture records select and appear callbacks as text in one list, so
 * tests read that list to learn which channel was reported and why. The menu tests also swap
 * in-memory stores into the shared slots, because menu entries act on those and not on the
 * section's callbacks. Tests drain the host before looking at the tree.
 */
#include <gtest/gtest.h>

#include "app/views/livetv/category_browse_panel.h"
#include "app/views/livetv/live_tv_channel_stores.h"
#include "app/views/livetv/livetv_test_support.h"
#include "app/views/livetv/modern_channel_row.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using testing::channel;
using testing::programme;

// The virtual clock is declared first, so it exists before the other members and is destroyed
// after them.
struct ChannelListSectionTest : ::testing::Test {
    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<testing::RecordingPreferences> prefs = std::make_shared<testing::RecordingPreferences>();
    std::vector<std::string> calls;

    ui::AnyView section(std::vector<Channel> channels, std::optional<Channel> selected, bool sidebar = false) {
        // The list is moved into one shared, constant vector, so rebuilding the content in the
        // focus scope does not copy the channels again.
        auto list = std::make_shared<const std::vector<Channel>>(std::move(channels));
        return LiveTVFocusScope{{}, [=, this](const LiveTVFocusBinding& focus) {
                                    return ui::AnyView(ModernChannelListSection{
                                        focus,
                                        list,
                                        [this](const Channel& c) { calls.push_back("select:" + c.name); },
                                        {},
                                        {},
                                        {},
                                        [this](const Channel& c) { calls.push_back("appear:" + c.name); },
                                        selected,
                                        sidebar,
                                        false,
                                        std::shared_ptr<LiveTVListPreferences>(prefs)});
                                }};
    }
    static ui::HeadlessHost::Options screen() { return {ui::Size{1100, 700}, ui::EdgeInsets{}}; }
};

// Names count from zero, so the channel at index 30 is called Channel 30.
std::vector<Channel> manyChannels(int n) {
    std::vector<Channel> out;
    for (int i = 0; i < n; ++i) out.push_back(channel("Channel " + std::to_string(i)));
    return out;
}

TEST_F(ChannelListSectionTest, OnlyTheSelectedChannelIsMarkedAndScrolledToTheMiddle) {
    auto list = manyChannels(40);
    ui::HeadlessHost host(section(list, list[30]), screen());
    host.drain();
    ASSERT_TRUE(host.find("Channel 30")) << "built lazily, and scrolled to";
    const auto row = host.get("Channel 30").frame();
    // The screen is 700 high, so its middle is at 350. The tolerance of 60 allows for the row not
    // landing exactly there.
    EXPECT_NEAR(row.midY(), 350, 60) << "in the middle of the column";
    EXPECT_EQ(host.findAll("LIVE").size(), 1u);
    EXPECT_FALSE(host.find("Channel 0")) << "rows out of view are not built";
    // One appear call although the row was reached by scrolling: the callback fires once for a row
    // that comes into view.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "appear:Channel 30"), 1);

    ui::HeadlessHost none(section(list, std::nullopt), screen());
    none.drain();
    EXPECT_TRUE(none.find("Channel 0"));
    EXPECT_TRUE(none.findAll("LIVE").empty());

    // This channel is not in the list, so no row has its ID: nothing is marked and the list stays
    // at the top.
    ui::HeadlessHost stranger(section(list, channel("Elsewhere")), screen());
    stranger.drain();
    EXPECT_TRUE(stranger.find("Channel 0")) << "an unknown selection scrolls nowhere";
    EXPECT_TRUE(stranger.findAll("LIVE").empty());
}

TEST_F(ChannelListSectionTest, RowSpacingFollowsThePreferenceAndOnlyTheFirstRowHasTheTopInset) {
    struct Case {
        TVOSChannelRowSpacingPreference spacing;
        double inset;
    };
    // The expected gap is the bottom inset of the upper row alone, because later rows have no top
    // inset. With the compact setting two neighbouring rows are 2 apart, with the spacious one 20.
    const Case cases[] = {{TVOSChannelRowSpacingPreference::compact, 2},
                          {TVOSChannelRowSpacingPreference::snug, 4},
                          {TVOSChannelRowSpacingPreference::default_, 6},
                          {TVOSChannelRowSpacingPreference::comfortable, 12},
                          {TVOSChannelRowSpacingPreference::spacious, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inset);
        // The preference is set before the host is made, so each round draws a new section with
        // its own spacing.
        prefs->tvosChannelRowSpacingPreference = c.spacing;
        const auto list = manyChannels(3);
        ui::HeadlessHost host(section(list, std::nullopt), screen());
        host.drain();
        auto rowFrame = [&](int i) { return host.getById("channel." + list[i].id.uuidString()).frame(); };
        // Row positions are measured from the top of the list, which keeps the check independent
        // of where the list sits on the screen.
        const double listTop = host.getById("channelList").frame().minY();
        EXPECT_NEAR(rowFrame(0).minY() - listTop, 20, 0.01) << "the first row's top inset";
        EXPECT_NEAR(rowFrame(1).minY() - rowFrame(0).maxY(), c.inset, 0.01) << host.dump();
        EXPECT_NEAR(rowFrame(2).minY() - rowFrame(1).maxY(), c.inset, 0.01) << "no top inset after the first";
    }
}

TEST_F(ChannelListSectionTest, HiddenChannelsAreDimmedAndAnOpenSidebarTakesNoTaps) {
    auto list = manyChannels(2);
    // Hiding works by channel ID, so only the second of the two rows is dimmed.
    prefs->hiddenChannelIds = std::unordered_set<foundation::UUID>{list[1].id};
    ui::HeadlessHost host(section(list, std::nullopt), screen());
    host.drain();
    EXPECT_NE(host.dump().find("opacity 0.45"), std::string::npos) << host.dump();
    host.tap(host.get("Channel 1"));
    EXPECT_EQ(calls.back(), "select:Channel 1") << "a hidden channel still responds";

    // The records of the first host are dropped, so the count below covers the section under the
    // open sidebar alone.
    calls.clear();
    ui::HeadlessHost covered(section(list, std::nullopt, true), screen());
    covered.drain();
    covered.tap(covered.get("Channel 0"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "select:Channel 0"), 0);
    // The row is checked for being disabled as well, since the section both refuses hits and
    // disables its content.
    EXPECT_FALSE(covered.findById("channel." + list[0].id.uuidString()).isEnabled());
}

// The row's long-press menu is the shared channel menu, acting on the shared stores; a hidden row
// answers it too, and a press alone changes nothing on screen.
struct ChannelRowMenuTest : ChannelListSectionTest {
    void SetUp() override {
        // Installing returns the store that was there before. It is kept so that tear-down can put
        // it back; otherwise later tests would act on these in-memory stores.
        previousPreferences = ChannelPreferencesStore::install(stores);
        previousRecents = RecentChannelsStore::install(recents);
    }
    void TearDown() override {
        ChannelPreferencesStore::install(previousPreferences);
        RecentChannelsStore::install(previousRecents);
    }
    // Returns the texts of the open menu in order, or an empty list when no menu is showing. With
    // several menus the last one counts.
    static std::vector<std::string> menuTitles(ui::HeadlessHost& host) {
        std::vector<std::string> out;
        for (const auto& p : host.presentations())
            if (p.kind == ui::PresentationInfo::Kind::menu) out = ui::textsIn(*p.content);
        return out;
    }
    std::shared_ptr<InMemoryChannelPreferences> stores = std::make_shared<InMemoryChannelPreferences>();
    std::shared_ptr<InMemoryRecentChannelsStore> recents = std::make_shared<InMemoryRecentChannelsStore>();
    std::shared_ptr<ChannelPreferencesStore> previousPreferences;
    std::shared_ptr<RecentChannelsStore> previousRecents;
};

TEST_F(ChannelRowMenuTest, PressAndHoldOpensTheSharedChannelMenuWhoseEntriesActOnTheStores) {
    auto list = manyChannels(3);
    // The name is changed after the list is made and before it is drawn, to get a channel whose
    // menu leaves out the recents entry.
    list[2].name = "Adult Nights";
    ui::HeadlessHost host(section(list, std::nullopt), screen());
    host.drain();

    // A press alone: no pressed look (the tree differs only in the button's own pressed state), no
    // menu; released early it is a tap.
    const std::string before = host.dump();
    host.press(host.get("Channel 0"));
    std::string pressed = host.dump();
    // The button's own pressed state does show in the dump, so the 14 characters of the match are
    // cut back to the plain word. Each replacement removes a match, so searching from the start
    // again comes to an end.
    for (auto at = pressed.find("Button pressed"); at != std::string::npos; at = pressed.find("Button pressed"))
        pressed.replace(at, 14, "Button");
    EXPECT_EQ(pressed, before) << "the button style adds no pressed look";
    // Too short a hold for the menu, so letting go counts as a tap and selects the channel.
    host.advanceSeconds(0.3);
    host.release();
    EXPECT_FALSE(host.isPresenting(ui::PresentationInfo::Kind::menu));
    EXPECT_EQ(calls.back(), "select:Channel 0");

    calls.clear();
    host.longPress(host.get("Channel 0"));
    ASSERT_TRUE(host.isPresenting(ui::PresentationInfo::Kind::menu));
    // The list was cleared just before the long press, so a select call made by it would show up
    // here.
    EXPECT_TRUE(calls.empty()) << "a long press does not select the channel";
    EXPECT_EQ(menuTitles(host), (std::vector<std::string>{"Add to Favourites", "Add to Recents", "Hide Channel"}));
    host.tap(host.get("Add to Favourites"));
    EXPECT_FALSE(host.isPresenting(ui::PresentationInfo::Kind::menu));
    // The entry writes to the installed store, and the section's own callbacks stay silent.
    EXPECT_EQ(stores->favourites.get(), std::vector<foundation::UUID>{list[0].id});
    EXPECT_TRUE(calls.empty());

    // The row is not redrawn for a favourite (its equality leaves it out); its menu, made as it
    // opens, shows the new state all the same.
    host.longPress(host.get("Channel 0"));
    EXPECT_EQ(menuTitles(host), (std::vector<std::string>{"Remove from Favourites", "Add to Recents", "Hide Channel"}));
    host.tap(host.get("Hide Channel"));
    EXPECT_EQ(stores->hidden.get(), std::vector<foundation::UUID>{list[0].id});

    host.longPress(host.get("Adult Nights"));
    EXPECT_EQ(menuTitles(host), (std::vector<std::string>{"Add to Favourites", "Hide Channel"}))
        << "no recents entry for an adult channel that is not recent";
    // Escape closes the menu without running an entry.
    host.pressKey(ui::Key::escape);
    EXPECT_FALSE(host.isPresenting(ui::PresentationInfo::Kind::menu));
}

TEST_F(ChannelRowMenuTest, AHiddenRowAnswersItsMenuAndTheKeyboardReachesIt) {
    auto list = manyChannels(2);
    // Two sources are set on purpose: the store decides whether the menu offers Hide or Show,
    // while the preferences decide whether the row is dimmed.
    stores->hidden = std::vector<foundation::UUID>{list[1].id};
    prefs->hiddenChannelIds = std::unordered_set<foundation::UUID>{list[1].id};
    ui::HeadlessHost host(section(list, std::nullopt), screen());
    host.drain();
    host.longPress(host.get("Channel 1"));
    EXPECT_EQ(menuTitles(host), (std::vector<std::string>{"Add to Favourites", "Add to Recents", "Show Channel"}));
    host.tap(host.get("Show Channel"));
    EXPECT_TRUE(stores->hidden.get().empty());

    // From the keyboard: the context-menu key on the focused row, arrows, Return.
    host.focus(host.getById("channel." + list[1].id.uuidString()));
    host.pressKey(ui::Key::contextMenu);
    ASSERT_TRUE(host.isPresenting(ui::PresentationInfo::Kind::menu));
    EXPECT_EQ(host.focused().text(), "Add to Favourites");
    // Focus starts on the first entry, so one step down reaches Add to Recents and Return runs it.
    // The recents store then holds one channel.
    host.pressKey(ui::Key::down);
    host.pressKey(ui::Key::returnKey);
    EXPECT_EQ(recents->channels.get().size(), 1u);
    // Appear records are in the list too, so it cannot simply be empty; only entries that begin
    // with the select prefix are counted.
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("select:", 0) == 0; }), 0)
        << "no key selected the channel";

    // With the sidebar open the rows take no long presses.
    ui::HeadlessHost covered(section(list, std::nullopt, true), screen());
    covered.drain();
    covered.longPress(covered.get("Channel 0"));
    EXPECT_FALSE(covered.isPresenting(ui::PresentationInfo::Kind::menu));
}

// No channels means no first row and no selection to scroll to; the section must still build, and
// draws no text.
TEST_F(ChannelListSectionTest, AnEmptyListShowsNothing) {
    ui::HeadlessHost host(section({}, std::nullopt), screen());
    host.drain();
    EXPECT_TRUE(ui::textsIn(host.root()).empty());
}

}  // namespace
}  // namespace orvane
