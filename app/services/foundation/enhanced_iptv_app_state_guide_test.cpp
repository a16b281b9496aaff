/*
 * Checks which guide sources apply to the active playlist, when a refresh is due, and how playlist
 * and source changes lead to restarts and updates. Tests fill the harness's fakes first, then
 * launch a state and read back recorded calls, log lines and detached priorities. Time is the
 * harness clock, which moves when a test advances it, so entries such as "2000ms ..." are exact.
 * Launching already queries the guide sources, so several tests clear the records before the step
 * they measure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/services/foundation/app_state_test_harness.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::AppStateHarness;
using ::testing::ElementsAre;
using testing::epgSource;
using ::testing::IsEmpty;
using testing::m3uPlaylist;

// Sources are compared by name and order, because the legacy source gets a new id on each call and
// could not be matched whole.
std::vector<std::string> names(const std::vector<EPGSourceConfiguration>& sources) {
    std::vector<std::string> out;
    for (const auto& s : sources) out.push_back(s.name);
    return out;
}

TEST(AppStateGuideSources, WhichSourcesApplyToTheActivePlaylist) {
    // One rung of the source ladder per case. "active" makes the playlist the active one,
    // "playlistGuide" is the guide URL it carries itself, and "configGuide" is the one in the
    // configuration.
    struct Case {
        const char* name;
        bool active;
        std::optional<std::string> playlistGuide;
        bool assigned;
        bool guideDeleted;
        std::vector<EPGSourceConfiguration> stored;
        std::string configGuide;
        std::vector<std::string> expected;
    };
    // Most cases also hold a source that would win if a rung were skipped or misread: the enabled
    // global default G beside a disabled assigned source, First stored ahead of Default, and Off,
    // which is marked as default but disabled.
    const Case cases[] = {
        {"nothing anywhere", false, std::nullopt, false, false, {}, "", {}},
        {"assigned, even a disabled one",
         true,
         std::nullopt,
         true,
         false,
         {epgSource("G", "http://g/", true, true)},
         "",
         {"Assigned"}},
        {"detected guide is registered", true, "http://p/guide.xml", false, false, {}, "", {"Auto Live"}},
        {"deleted detected guide is not registered again",
         true,
         "http://p/guide.xml",
         false,
         true,
         {epgSource("First", "http://1/"), epgSource("Default", "http://d/", true, true)},
         "",
         {"Default"}},
        {"global default among the enabled",
         true,
         std::nullopt,
         false,
         false,
         {epgSource("Off", "http://0/", false, true), epgSource("First", "http://1/"),
          epgSource("Default", "http://d/", true, true)},
         "",
         {"Default"}},
        {"first enabled without default",
         false,
         std::nullopt,
         false,
         false,
         {epgSource("Off", "http://0/", false), epgSource("First", "http://1/"), epgSource("Second", "http://2/")},
         "",
         {"First"}},
        {"legacy guide of the configuration",
         true,
         std::nullopt,
         false,
         false,
         {epgSource("Off", "http://0/", false)},
         "http://legacy/epg.xml",
         {"Legacy EPG"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        h.config.epgUrl = c.configGuide;
        auto live = m3uPlaylist("Live", "http://lists.test/a.m3u", c.playlistGuide);
        h.manager->list = {live};
        if (c.active) h.manager->activeId = live.id;
        h.epgSources->stored = c.stored;
        if (c.assigned) h.epgSources->byPlaylist[live.id] = {epgSource("Assigned", "http://a/", false)};
        if (c.guideDeleted) h.epgSources->deleted.insert(live.id);
        auto state = h.launch();
        // The launch has already asked for the active sources and may have registered the detected
        // guide. Its records and the registry contents are put back here, so that the counts below
        // belong to the single call that follows.
        h.epgSources->autoAdded.clear();
        h.epgSources->autoAddOrigins.clear();
        h.epgSources->byPlaylist.erase(live.id);
        h.epgSources->stored = c.stored;
        if (c.assigned) h.epgSources->byPlaylist[live.id] = {epgSource("Assigned", "http://a/", false)};

        EXPECT_EQ(names(state->activeEPGSources()), c.expected);
        // The fake registry counts loads made without its cache lock; the count includes those of
        // the launch.
        EXPECT_EQ(h.epgSources->loadsWithoutLock, 0);
        // Registration needs an active playlist with its own guide, nothing assigned and no
        // earlier deletion. Only the detected-guide case meets all of these, so it expects one
        // entry and the others none.
        const bool registers = c.playlistGuide && !c.guideDeleted && !c.assigned && c.active;
        EXPECT_EQ(h.epgSources->autoAdded.size(), registers ? 1u : 0u);
        if (registers) {
            EXPECT_THAT(h.epgSources->autoAddOrigins, ElementsAre(EPGMutationOrigin::system));
        }
    }
    // The bound origin does not outlive the call.
    EXPECT_EQ(EPGSourceManaging::mutationOrigin.get(), EPGMutationOrigin::user);
}

TEST(AppStateGuideSources, TheLegacySourceIsNewEveryTimeAndURLsAndIDsFollowTheList) {
    AppStateHarness h;
    h.config.epgUrl = "http://legacy/epg.xml";
    auto state = h.launch();
    auto first = state->activeEPGSourceIDs();
    // Two calls with nothing changed between them still differ, so an id from this source cannot
    // be kept to find it again.
    auto second = state->activeEPGSourceIDs();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first, second);
    EXPECT_THAT(state->activeEPGSourceURLs(), ElementsAre("http://legacy/epg.xml"));
}

// A state with one active playlist and one enabled source, refreshed `age` ago.
struct DueFixture {
    // Declared before the state so that it is destroyed after it: members go in reverse order, and
    // the state uses the harness's fakes.
    AppStateHarness h;
    std::shared_ptr<EnhancedIPTVAppState> state;
    // An absent age means the source has never been refreshed.
    DueFixture(std::optional<double> ageSeconds, double interval) {
        h.config.epgRefreshInterval = interval;
        auto live = m3uPlaylist("Live");
        h.manager->list = {live};
        h.manager->activeId = live.id;
        std::optional<foundation::Date> last;
        // Computed from the same clock the due check reads, and nothing advances it afterwards, so
        // the age seen by the check is exactly the one passed in.
        if (ageSeconds)
            last = foundation::Date::fromTimeIntervalSinceReferenceDate(
                dispatch::clock().wallSecondsSinceReferenceDate() - *ageSeconds);
        h.epgSources->stored = {epgSource("Guide", "http://g/epg.xml", true, false, last)};
        state = h.launch();
    }
};

TEST(AppStateGuideDue, DueAtExactlyOneIntervalAndNotASecondBefore) {
    struct Case {
        std::optional<double> age;
        double interval;
        bool due;
        const char* linePrefix;
    };
    // The first two rows sit on either side of the inclusive bound. The third has an interval of
    // 1e9 s to show that a source without a refresh date is due however long the interval is.
    const Case cases[] = {
        {86400, 86400, true, "[EPG] 🔄 EPG refresh due for active playlist 'Live' using source 'Guide' (last: "},
        {86399, 86400, false, "[EPG] ✅ EPG up to date for active playlist 'Live', no refresh needed"},
        {std::nullopt, 1e9, true,
         "[EPG] 🔄 EPG source 'Guide' for active playlist 'Live' never refreshed, due for refresh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linePrefix);
        DueFixture f(c.age, c.interval);
        EXPECT_EQ(f.state->isEPGRefreshDue("http://g/epg.xml"), c.due);
        // Exactly one line also shows that the launch did not run a check of its own, since that
        // would have logged a second.
        EXPECT_EQ(f.h.linesStartingWith(c.linePrefix).size(), 1u);
    }
}

TEST(AppStateGuideDue, TheIntervalIsWrittenInWholeHours) {
    // The age of 1e6 s exceeds both intervals, so both are due. 86400 / 3600 is 24, and 5400 /
    // 3600 is 1.5, which is cut to 1 and not rounded to 2.
    for (auto [interval, text] : {std::pair{86400.0, ", interval: 24h)"}, std::pair{5400.0, ", interval: 1h)"}}) {
        DueFixture f(1e6, interval);
        ASSERT_TRUE(f.state->isEPGRefreshDue("http://g/epg.xml"));
        auto lines = f.h.linesStartingWith("[EPG] 🔄 EPG refresh due");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].ends_with(text)) << lines[0];
    }
}

TEST(AppStateGuideDue, MissingPiecesAnswerNotDue) {
    AppStateHarness h;
    auto state = h.launch();
    EXPECT_FALSE(state->isEPGRefreshDue("http://g/"));
    EXPECT_TRUE(h.capture.contains("[EPG] ⏭️ No active Live TV playlist, skipping EPG refresh check"));

    AppStateHarness h2;
    auto live = m3uPlaylist("Live");
    h2.manager->list = {live};
    h2.manager->activeId = live.id;
    // Enabled, but with another URL, not assigned and not the default, so all three lookups miss.
    // The first-enabled fallback of activeEPGSources does not exist in the due check.
    h2.epgSources->stored = {epgSource("Other", "http://other/")};
    auto state2 = h2.launch();
    EXPECT_FALSE(state2->isEPGRefreshDue("http://unknown/"));
    EXPECT_TRUE(h2.capture.contains("[EPG] ⏭️ No EPG source found for active playlist 'Live'"));
}

TEST(AppStateGuideRefresh, UpdatesEveryURLInOrderWhenOneIsDue) {
    AppStateHarness h;
    auto live = m3uPlaylist("Live");
    h.manager->list = {live};
    h.manager->activeId = live.id;
    const double now = dispatch::clock().wallSecondsSinceReferenceDate();
    auto fresh =
        epgSource("Fresh", "http://fresh/", true, false, foundation::Date::fromTimeIntervalSinceReferenceDate(now));
    auto stale = epgSource("Stale", "http://stale/", true, false, std::nullopt);
    h.epgSources->stored = {fresh, stale};
    // Assigning both makes both active. Without it the active list would hold just Fresh, the
    // first enabled source, and nothing would be due.
    h.epgSources->byPlaylist[live.id] = {fresh, stale};
    auto state = h.launch();
    h.log.clear();
    h.detachedPriorities.clear();

    state->refreshEPGIfDue(std::string());  // empty counts as none
    h.drain();
    EXPECT_THAT(h.detachedPriorities, ElementsAre(dispatch::Priority::utility));
    // 1900 ms is still short of the two-second delay; the next 100 ms reach it.
    h.clock.advance(1900ms);
    EXPECT_THAT(h.calls("epg.performEPGUpdate"), IsEmpty());
    h.clock.advance(100ms);
    // Fresh is updated too although only Stale is due, and the order is that of the assignment.
    EXPECT_THAT(h.calls("epg.performEPGUpdate"), ElementsAre("2000ms epg.performEPGUpdate http://fresh/ manual",
                                                             "2000ms epg.performEPGUpdate http://stale/ manual"));
    EXPECT_TRUE(h.capture.contains("⚡ Triggering automatic EPG refresh for 2 assigned EPG(s)\u2026"));
}

TEST(AppStateGuideRefresh, NothingDueOrNoURLsStartsNothing) {
    AppStateHarness h;
    auto state = h.launch();
    h.capture.clear();
    state->refreshEPGIfDue(std::nullopt);
    // With no URLs the method returns before the due check, so not even a skip line is logged.
    EXPECT_THAT(h.capture.texts(), IsEmpty());
    EXPECT_THAT(h.detachedPriorities, IsEmpty());

    // Known only through the configuration: the early start and the restart get it, the refresh never.
    AppStateHarness h2;
    h2.config.epgUrl = "http://legacy/epg.xml";
    auto live = m3uPlaylist("Live");
    h2.manager->list = {live};
    h2.manager->activeId = live.id;
    auto state2 = h2.launch();
    EXPECT_THAT(state2->activeEPGSourceURLs(), ElementsAre("http://legacy/epg.xml"));
    h2.detachedPriorities.clear();
    state2->refreshEPGIfDue(std::nullopt);
    EXPECT_TRUE(h2.capture.contains("[EPG] ⏭️ No enabled EPG sources for active playlist, skipping refresh check"));
    EXPECT_THAT(h2.detachedPriorities, IsEmpty());
    // This single entry comes from the launch; the refresh attempt added nothing.
    EXPECT_THAT(h2.calls("fastEPG."), ElementsAre("0ms fastEPG.initialize http://legacy/epg.xml"));
}

TEST(AppStateGuideObservers, FirstIdRestartsOnlyALaterSwitchAlsoChecksTheGuide) {
    AppStateHarness h;
    auto a = m3uPlaylist("A");
    auto b = m3uPlaylist("B");
    h.manager->list = {a, b};
    h.manager->activeId = a.id;
    auto source = epgSource("Guide", "http://g/", true, false, std::nullopt);  // never refreshed: due
    h.epgSources->stored = {source};
    auto state = h.launch();
    // The first id leads to a restart and no due check, even though the source has never been
    // refreshed.
    EXPECT_THAT(h.calls("epg."), ElementsAre("0ms epg.restartAutoRefresh http://g/"));
    EXPECT_THAT(h.linesStartingWith("[EPG] 🔄"), IsEmpty());
    EXPECT_EQ(state->lastObservedLiveTVPlaylistId(), a.id);

    h.manager->activeId = b.id;
    h.drain();
    EXPECT_EQ(h.linesStartingWith("[EPG] 🔄 EPG source 'Guide' for active playlist 'B' never refreshed").size(), 1u);
    // One restart from the launch and one from the switch.
    EXPECT_EQ(h.calls("epg.restartAutoRefresh").size(), 2u);
    h.clock.advance(2s);
    EXPECT_THAT(h.calls("epg.performEPGUpdate"), ElementsAre("2000ms epg.performEPGUpdate http://g/ manual"));
}

// At 0 s the first task records B as a switch and waits 5 s. The second finds B already recorded,
// so it is no switch, but its answer comes at 1 s and it runs the pending check. At 5 s the first
// task finds itself overtaken and drops its answer.
TEST(AppStateGuideObservers, AnOvertakenSwitchStillGetsItsGuideCheck) {
    AppStateHarness h;
    auto a = m3uPlaylist("A");
    auto b = m3uPlaylist("B");
    h.manager->list = {a, b};
    h.manager->activeId = a.id;
    h.epgSources->stored = {epgSource("Guide", "http://g/", true, false, std::nullopt)};
    auto state = h.launch();

    // The switch to B is slow; B is published again (no switch by itself) and answered first.
    h.manager->liveTVDelays = {5s, 1s};
    h.manager->activeId = b.id;
    // Draining between the two assignments lets the first task start and take the 5 s delay before
    // the second one asks.
    h.drain();
    h.manager->activeId = b.id;
    h.drain();
    h.clock.advance(10s);
    EXPECT_EQ(h.linesStartingWith("[EPG] 🔄 EPG source 'Guide' for active playlist 'B'").size(), 1u);
    EXPECT_EQ(h.linesStartingWith("Dropped a stale active Live TV playlist change").size(), 1u);
}

TEST(AppStateGuideObservers, SourceNotificationsAreDebouncedAndUnchangedListsIgnored) {
    AppStateHarness h;
    auto live = m3uPlaylist("Live");
    h.manager->list = {live};
    h.manager->activeId = live.id;
    auto state = h.launch();
    h.log.clear();

    // Refreshed just now, so the handler restarts the automatic refresh but the check that follows
    // finds nothing due.
    h.epgSources->stored = {epgSource(
        "Guide", "http://g/", true, false,
        foundation::Date::fromTimeIntervalSinceReferenceDate(dispatch::clock().wallSecondsSinceReferenceDate()))};
    h.center.post(EPGSourcesDidChange);
    h.clock.advance(300ms);
    // The second post restarts the quiet period of 500 ms: 300 + 499 = 799 ms is still silent, and
    // the handler runs at 800 ms. Counted from the first post it would have run at 500 ms.
    h.center.post(EPGSourcesDidChange);
    h.clock.advance(499ms);
    EXPECT_THAT(h.log.entries(), IsEmpty());
    h.clock.advance(1ms);
    EXPECT_THAT(h.log.entries(), ElementsAre("800ms epg.restartAutoRefresh http://g/"));
    EXPECT_THAT(state->lastObservedEPGURLs(), ElementsAre("http://g/"));
    EXPECT_TRUE(h.capture.contains("[EPG] ✅ EPG up to date for active playlist 'Live', no refresh needed"));

    h.center.post(EPGSourcesDidChange);  // same list: nothing
    // Long enough for the notification to get through the debounce, so it is the unchanged URL
    // list that stops the restart.
    h.clock.advance(1s);
    EXPECT_EQ(h.log.entries().size(), 1u);
}

TEST(AppStateGuideLaunch, EarlyInitializationStartsAtHighPriorityWithTheFirstURL) {
    AppStateHarness h;
    h.epgSources->stored = {epgSource("A", "http://a/epg.xml"), epgSource("B", "http://b/epg.xml")};
    auto state = h.launch();
    // A single task: the deferred launch jobs are not among them, because the guide has not been
    // marked ready.
    EXPECT_THAT(h.detachedPriorities, ElementsAre(dispatch::Priority::high));
    // Neither source is the default and no playlist is active, so the active list is the first
    // enabled source and B is left out.
    EXPECT_THAT(h.calls("fastEPG."), ElementsAre("0ms fastEPG.initialize http://a/epg.xml"));
    EXPECT_TRUE(h.capture.contains("[EPG] ⚡ Starting early EPG database initialization: http://a/epg.xml"));
    EXPECT_TRUE(h.capture.contains("[EPG] ✅ Early EPG database initialization completed"));

    AppStateHarness h2;
    // The text does not parse as a URL, so the method returns before it starts a task.
    h2.epgSources->stored = {epgSource("Bad", "not a url with spaces")};
    auto state2 = h2.launch();
    EXPECT_THAT(h2.calls("fastEPG."), IsEmpty());
}

}  // namespace
}  // namespace orvane
