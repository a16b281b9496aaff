// A playlist's editor preferences applied to its loaded channels, against the real hub.

#include <gtest/gtest.h>

#include "app/model/playlist/playlist_editor_preferences.h"
#include "app/services/livetv/live_tv_test_support.h"

namespace orvane {
namespace {

using testing::dataOf;
using testing::makeChannel;
using P = PlaylistEditorPreferences;

// Joins category and name, so one comparison covers filtering, order and both kinds of rename.
std::vector<std::string> names(const std::vector<Channel>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.category + "/" + c.name);
    return out;
}
std::vector<std::string> titles(const std::vector<Category>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.title);
    return out;
}

// Starts each test with a real hub, one active playlist and a view model whose first load is over.
// The tests then pass their own channels in input, while the preferences come from the hub's copy
// of the playlist.
class EditorPreferencesTest : public ::testing::Test, protected testing::LiveTVHarness {
protected:
    void SetUp() override {
        startHub();
        playlist = addM3U("Home", "/home.m3u", testing::m3u({{"x", "y", ""}}));
        run(hub->setActiveLiveTVPlaylist(playlist.id));
        startAppState();
        model = makeModel();
        model->setup(appState);
        // The first load must be finished, or its result could replace the channels a test
        // applies.
        settleUntil([&] { return !model->isLoadingData.get(); });
        a1 = makeChannel("A One", "Alpha");
        // The stream id makes A One reachable as sid:11. A Two is addressed by its guide id, and
        // the two others by name and category.
        a1.streamId = 11;
        a2 = makeChannel("A Two", "Alpha", "a2.epg");
        b1 = makeChannel("B One", "Beta");
        c1 = makeChannel("C One", "Gamma");
        input = {a1, a2, b1, c1};
    }
    // Stores a copy, so the playlist member keeps its original preferences and each edit replaces
    // the one before.
    void edit(const PlaylistEditorPreferences& prefs) {
        auto copy = playlist;
        copy.editorPreferences = prefs;
        run(hub->updatePlaylist(playlist.id, copy));
    }
    // The preferences are not passed to the view model; it has to find them through the hub, which
    // is why they are stored first.
    std::vector<Channel> apply(const PlaylistEditorPreferences& prefs) {
        edit(prefs);
        return model->applyRemoteEditorPreferences(input);
    }
    MultiPlaylistConfiguration playlist{std::nullopt, "x", MultiPlaylistSourceType::m3u,
                                        PlaylistConnectionDetails::m3u("http://x"), std::nullopt};
    std::shared_ptr<LiveTVViewModel> model;
    Channel a1, a2, b1, c1;
    std::vector<Channel> input;
};

// Each case replaces all preferences, so nothing carries over from the case before, and the
// blackout flag is checked for every one.
TEST_F(EditorPreferencesTest, Table) {
    struct Case {
        const char* what;
        PlaylistEditorPreferences prefs;
        std::vector<std::string> expected;
        bool blackout = false;
    };
    std::vector<Case> cases;
    {
        P p;
        p.hiddenCategoryKeys = {P::categoryKey("Beta")};
        cases.push_back({"hidden category", p, {"Alpha/A One", "Alpha/A Two", "Gamma/C One"}});
    }
    {
        P p;
        // Beta is not listed, so it follows the listed categories.
        p.categoryOrderKeys = {P::categoryKey("Gamma"), P::categoryKey("Alpha")};
        cases.push_back({"listed categories first", p, {"Gamma/C One", "Alpha/A One", "Alpha/A Two", "Beta/B One"}});
    }
    {
        P p;
        // Two kinds of key are mixed: A One is hidden by its stream id, and the order entry names
        // A Two by its guide id.
        p.hiddenChannelKeys = {"sid:11"};
        p.channelOrderByCategory[P::categoryKey("Alpha")] = {"epg:" + P::keyToken("a2.epg")};
        cases.push_back({"hidden by stream id, ordered by guide id", p, {"Alpha/A Two", "Beta/B One", "Gamma/C One"}});
    }
    {
        P p;
        // Outer whitespace is trimmed and inner runs become one space. The name of three blanks
        // counts as no rename, so C One keeps its own.
        p.categoryNameByKey[P::categoryKey("Beta")] = "  Better \t  Name \n";
        p.channelNameByKey["namecat:" + P::keyToken("C One") + ":" + P::keyToken("Gamma")] = "   ";
        cases.push_back({"renames normalised, blank rename ignored",
                         p,
                         {"Alpha/A One", "Alpha/A Two", "Better Name/B One", "Gamma/C One"}});
    }
    {
        P p;
        // Hiding everything would leave an empty screen, so the first category, Alpha, is shown
        // anyway and the blackout flag is raised.
        p.hiddenCategoryKeys = {P::categoryKey("Alpha"), P::categoryKey("Beta"), P::categoryKey("Gamma")};
        cases.push_back({"everything hidden shows the first category", p, {"Alpha/A One", "Alpha/A Two"}, true});
    }
    for (const auto& c : cases) {
        // The flag is set while the preferences are applied, so the names have to be evaluated
        // first.
        EXPECT_EQ(names(apply(c.prefs)), c.expected) << c.what;
        EXPECT_EQ(model->isFilterBlackout.get(), c.blackout) << c.what;
    }
    bool logged = false;
    for (const auto& line : capture.texts())
        if (line.find("[filter-safety] All 3 categories are hidden for targetPlaylistId=" + playlist.id.uuidString() +
                      ". Unhiding first category 'Alpha' as fallback.") != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);
}

TEST_F(EditorPreferencesTest, OverridesReplaceOnlyWhatDiffersAndKeepTheRest) {
    EPGProgram now;
    now.title = "Live";
    a1.currentProgram = now;
    a1.isAdult = true;
    // The list holds copies, so it is built again after the programme and the adult flag were set
    // on A One.
    input = {a1, b1};
    P p;
    p.channelStreamUrlByKey["sid:11"] = "  http://other.example/a1.ts  ";
    p.channelEpgIdByKey["namecat:" + P::keyToken("B One") + ":" + P::keyToken("Beta")] =
        b1.streamUrl;  // odd but allowed
    // A name of 200 characters is cut to 120.
    p.channelNameByKey["sid:11"] = std::string(200, 'n');
    auto out = apply(p);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].streamUrl, "http://other.example/a1.ts");
    EXPECT_EQ(out[0].name, std::string(120, 'n'));
    EXPECT_TRUE(out[0].isAdult);
    ASSERT_TRUE(out[0].currentProgram);
    EXPECT_EQ(out[0].currentProgram->title, "Live");
    // The id has to survive the overrides, because the selection and the channel index find
    // channels by it.
    EXPECT_EQ(out[0].id, a1.id);
    EXPECT_EQ(out[1].epgId, b1.streamUrl);
    // An override equal to the current value passes the channel through unchanged.
    P same;
    same.channelStreamUrlByKey["sid:11"] = a1.streamUrl;
    auto unchanged = apply(same);
    EXPECT_TRUE(unchanged[0] == a1);
}

TEST_F(EditorPreferencesTest, ApplyStepSkipsIdenticalContentAndSyncsThePreferences) {
    P p;
    p.hiddenCategoryKeys = {P::categoryKey("Gamma")};
    p.categoryOrderKeys = {P::categoryKey("Beta")};
    edit(p);
    model->applyLoadedChannels(input, dataOf(input));
    settle();
    // Gamma is hidden and Beta is listed first, which leaves Beta, Alpha. The unfiltered titles
    // below still hold all three in playlist order.
    EXPECT_EQ(titles(model->categories.get()), (std::vector<std::string>{"Beta", "Alpha"}));
    EXPECT_EQ(preferences->categoryOrder.get(), (std::vector<std::string>{"Beta", "Alpha"}));
    EXPECT_EQ(preferences->hiddenCategories.get(), (std::vector<std::string>{"Gamma"}));
    EXPECT_EQ(model->allCategoryTitlesUnfiltered, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    // An old error is planted to show that applying identical content clears it even though the
    // rebuild is skipped.
    model->errorMessage = std::string("old");
    model->applyLoadedChannels(input, dataOf(input));
    EXPECT_TRUE(generalLogged("LiveTVViewModel: Channel content unchanged since last apply — skipping full rebuild"));
    EXPECT_FALSE(model->errorMessage.get());
    // One changed channel number rebuilds.
    auto changed = input;
    changed[0].number = 7;
    model->applyLoadedChannels(changed, dataOf(changed));
    // The count stays at one: the second apply was skipped and the third, with the new number, was
    // not.
    EXPECT_EQ(generalCount("Channel content unchanged since last apply"), 1u);
    EXPECT_EQ(model->channels.get()[1].number, 7);  // Beta first, then Alpha's A One
}

TEST_F(EditorPreferencesTest, PreferencesFollowTheEditorStateSignal) {
    model->applyLoadedChannels(input, dataOf(input));
    settle();
    P p;
    p.categoryNameByKey[P::categoryKey("Gamma")] = "Gee";
    p.categoryOrderKeys = {P::categoryKey("Gamma"), P::categoryKey("Beta")};
    p.hiddenCategoryKeys = {P::categoryKey("Alpha")};
    // The edit comes after the channels were applied, so the view model still holds the titles
    // from before the rename.
    edit(p);
    // Emptying the order first proves that the signal fills it again. Alpha is hidden and
    // therefore missing from the expected order.
    preferences->categoryOrder = std::vector<std::string>{};
    editorSync->signal.send();
    settle();
    // rawCategories holds the playlist titles as last applied (Gamma not yet renamed on screen).
    EXPECT_EQ(preferences->categoryOrder.get(), (std::vector<std::string>{"Gamma", "Beta"}));
    EXPECT_EQ(preferences->hiddenCategories.get(), (std::vector<std::string>{"Alpha"}));
}

TEST(EditorNames, NormalisedNamesAndOrdering) {
    EXPECT_EQ(LiveTVViewModel::normalizedEditorName(std::string("  a \n\t b  ")), "a b");
    EXPECT_FALSE(LiveTVViewModel::normalizedEditorName(std::string(" \n ")));
    EXPECT_FALSE(LiveTVViewModel::normalizedEditorName(std::nullopt));
    EXPECT_EQ(LiveTVViewModel::normalizedEditorName(std::string(130, 'x'))->size(), 120u);
    // The unknown key and the second C have no effect. C and A come from the keys, then B and D
    // follow in their original order.
    auto ordered = LiveTVViewModel::orderedCategoryTitles(
        {"A", "B", "C", "D"}, {P::categoryKey("C"), "cat:none", P::categoryKey("A"), P::categoryKey("C")});
    EXPECT_EQ(ordered, (std::vector<std::string>{"C", "A", "B", "D"}));
}

// Fixes the exact text of the signature. The hidden keys keep the order they were given in, b
// before a, while the maps come out sorted by key, y before z although z was added first. Empty
// fields still leave their separators, so a value cannot slip into the place of another field.
TEST(PlaylistSignature, CoversTheSourceAndEveryEditorField) {
    MultiPlaylistConfiguration p(std::nullopt, "Home", MultiPlaylistSourceType::m3u,
                                 PlaylistConnectionDetails::m3u("http://h.example/list.m3u"),
                                 "http://g.example/epg.xml");
    p.editorPreferences.hiddenCategoryKeys = {"cat:b", "cat:a"};
    p.editorPreferences.channelOrderByCategory["cat:z"] = {"sid:2", "sid:1"};
    p.editorPreferences.channelOrderByCategory["cat:y"] = {"sid:3"};
    p.editorPreferences.categoryNameByKey["cat:b"] = "Bee";
    EXPECT_EQ(LiveTVViewModel::playlistSignature(p),
              p.id.uuidString() +
                  "#http://h.example/list.m3u#http://g.example/epg.xml###cat:b,cat:a###cat:y=sid:3|cat:z=sid:2,sid:1#"
                  "cat:b=Bee###");
}

}  // namespace
}  // namespace orvane
