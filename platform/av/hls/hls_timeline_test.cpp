/*
 * Checks the timeline, the start rule and the reload schedule against values worked out by hand.
 * Playlists are built as text and go through parseMediaPlaylist(), so the parser is exercised as
 * well and a parsing change can fail these tests. Most durations are exactly representable in
 * binary, which is why positions and ranges can mostly be compared with plain equality. Time is
 * passed in as numbers, so no test waits.
 */
#include "platform/av/hls/hls_timeline.h"

#include <gtest/gtest.h>

namespace av::hls {
namespace {

const foundation::URL kURL = *foundation::URL::fromString("http://127.0.0.1:1/live/index.m3u8");

// A playlist of segments with these durations, from `sequence` on.
MediaPlaylist playlist(std::int64_t sequence, std::vector<double> durations, std::string extra = "", int target = 2) {
    // `extra` lands between the header tags and the first segment, so even the ENDLIST tag is
    // passed in there, ahead of the segments it closes.
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:" + std::to_string(target) +
                       "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(sequence) + "\n" + extra;
    // Segment names carry their sequence number: from 10 on, they are s10.ts, s11.ts and so forth.
    for (std::size_t i = 0; i < durations.size(); ++i)
        text +=
            "#EXTINF:" + std::to_string(durations[i]) + ",\ns" + std::to_string(sequence + std::int64_t(i)) + ".ts\n";
    return parseMediaPlaylist(text, kURL);
}

TEST(HLSTimeline, PositionIsTheSumOfEarlierDurationsAndSurvivesSliding) {
    Timeline t;
    EXPECT_TRUE(t.update(playlist(10, {2, 1.5, 2.5})));
    EXPECT_EQ(t.position(10), 0);
    EXPECT_EQ(t.position(11), 2);
    EXPECT_EQ(t.position(12), 3.5);
    EXPECT_EQ(t.window(), (TimeSpan{0, 6}));
    EXPECT_FALSE(t.update(playlist(10, {2, 1.5, 2.5})));  // unchanged

    // The window slides by two and gains two: old segments keep their places.
    EXPECT_TRUE(t.update(playlist(12, {2.5, 2, 1})));
    EXPECT_EQ(t.position(12), 3.5);
    // Segment 12 stays at 3.5 and lasts 2.5, which puts the first new segment at 6.
    EXPECT_EQ(t.position(13), 6);
    EXPECT_EQ(t.position(14), 8);
    EXPECT_EQ(t.window(), (TimeSpan{3.5, 9}));
    EXPECT_EQ(t.sequenceAt(3.5), 12);
    EXPECT_EQ(t.sequenceAt(5.99), 12);
    // Ends are exclusive, so the shared edge at 6 belongs to the later segment.
    EXPECT_EQ(t.sequenceAt(6), 13);
    EXPECT_EQ(t.sequenceAt(100), 14);

    // A reload that shares nothing continues at the end, a target duration per missed segment.
    t.update(playlist(17, {2, 2}));
    // Segment 14 ended at 9, and the missing 15 and 16 count 2 s each, the target duration, giving
    // 13.
    EXPECT_EQ(t.position(17), 9 + 2 * 2);
    EXPECT_EQ(t.window(), (TimeSpan{13, 17}));
}

TEST(HLSTimeline, RunsAreLoadedRanges) {
    Timeline t;
    t.update(playlist(0, {2, 2, 2, 2, 2}));
    t.beginRun(RunAnchor::playlist);
    t.addSegment(0);
    t.addSegment(1);
    EXPECT_EQ(t.loadedRanges(), (std::vector<TimeSpan>{{0, 4}}));
    // A seek to 7 starts a new run; touching runs merge once the gap fills.
    t.beginRun(RunAnchor::playlist);
    t.addSegment(3);
    EXPECT_EQ(t.loadedRanges(), (std::vector<TimeSpan>{{0, 4}, {6, 8}}));
    // Segment 2 needs its own run: added to the run that began with segment 3, it would leave that
    // run at 6 to 8, because a run's start does not move back.
    t.beginRun(RunAnchor::playlist);
    t.addSegment(2);
    EXPECT_EQ(t.loadedRanges(), (std::vector<TimeSpan>{{0, 8}}));
    // The cut falls inside the first run, 0 to 4, which becomes 3 to 4; the others start later and
    // are untouched.
    t.trimBefore(3);
    EXPECT_EQ(t.loadedRanges(), (std::vector<TimeSpan>{{3, 8}}));

    // Anchored on media time: the run lasts as long as its timestamps say, not its EXTINFs.
    t.clearRuns();
    t.beginRun(RunAnchor::mediaTime);
    // The media clock starts at 10 while segment 0 sits at 0, so the ends come to 11.9 - 10 = 1.9
    // and then 13.8 - 10 = 3.8, where the listed durations would give 4.
    t.addSegment(0, TimeSpan{10.0, 11.9});
    t.addSegment(1, TimeSpan{11.9, 13.8});
    EXPECT_EQ(t.loadedRanges().size(), 1u);
    EXPECT_DOUBLE_EQ(t.loadedRanges()[0].start, 0);
    // The subtraction of media times is not exact in binary, hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(t.loadedRanges()[0].end, 3.8);
}

TEST(HLSTimeline, FaultHooks) {
    {
        Timeline t(TimelineFaults{0.25, false, std::nullopt});
        t.update(playlist(0, {2, 2}));
        t.beginRun(RunAnchor::playlist);
        t.addSegment(0);
        EXPECT_EQ(t.loadedRanges(), (std::vector<TimeSpan>{{0.25, 2.25}}));
    }
    {
        Timeline t(TimelineFaults{0, true, std::nullopt});
        // The running sums 1.4, 2.8 and 4.2 are what gets rounded, to 1, 3 and 4. Rounding each
        // duration first would put segment 2 at 2.
        t.update(playlist(0, {1.4, 1.4, 1.4}));
        EXPECT_EQ(t.position(1), 1);
        EXPECT_EQ(t.position(2), 3);
        EXPECT_EQ(t.window(), (TimeSpan{0, 4}));
    }
    {
        Timeline t(TimelineFaults{0, false, 1});
        t.update(playlist(0, {2, 2, 2}));
        t.beginRun(RunAnchor::playlist);
        t.addSegment(0);
        t.addSegment(1);
        // Without a new run here, segment 2 would stretch the first run to 6 and hide the gap that
        // segment 1 leaves.
        t.beginRun(RunAnchor::playlist);
        t.addSegment(2);
        EXPECT_EQ(t.loadedRanges(), (std::vector<TimeSpan>{{0, 2}, {4, 6}}));
    }
}

TEST(HLSTimeline, StartPositionRule) {
    struct Case {
        const char* name;
        MediaPlaylist playlist;
        std::optional<StartPoint> master;
        StartPosition expected;
    };
    const std::string end = "#EXT-X-ENDLIST\n";
    // For the offset cases, -3 from the end at 20 is 17, inside segment 8 (16 to 18): the plain
    // case starts at 16, the precise one at 17. On demand, 5 lies in segment 2 (4 to 6). An offset
    // of -99 from 10 is clamped to 0. The master's 3 lies in segment 1 (2 to 4) and is precise, so
    // the time stays 3.
    Case cases[] = {
        // 10 segments of 2 s, live: 3 x 2 = 6 s from the end (20) is 14, segment 7.
        {"live default", playlist(0, std::vector<double>(10, 2)), std::nullopt, {7, 14}},
        // HOLD-BACK beats 3 target durations: 20 - 9 = 11 lies in segment 5 (10..12).
        {"hold-back",
         playlist(0, std::vector<double>(10, 2), "#EXT-X-SERVER-CONTROL:HOLD-BACK=9\n"),
         std::nullopt,
         {5, 10}},
        // A smaller HOLD-BACK loses to 3 target durations.
        {"small hold-back",
         playlist(0, std::vector<double>(10, 2), "#EXT-X-SERVER-CONTROL:HOLD-BACK=1\n"),
         std::nullopt,
         {7, 14}},
        // Shorter than the distance: the first segment.
        {"short live", playlist(5, {2, 2}), std::nullopt, {5, 0}},
        {"on demand", playlist(0, std::vector<double>(5, 2), end), std::nullopt, {0, 0}},
        {"start from end",
         playlist(0, std::vector<double>(10, 2), "#EXT-X-START:TIME-OFFSET=-3\n"),
         std::nullopt,
         {8, 16}},
        {"start precise",
         playlist(0, std::vector<double>(10, 2), "#EXT-X-START:TIME-OFFSET=-3,PRECISE=YES\n"),
         std::nullopt,
         {8, 17}},
        {"start on demand",
         playlist(0, std::vector<double>(5, 2), "#EXT-X-START:TIME-OFFSET=5\n" + end),
         std::nullopt,
         {2, 4}},
        {"start clamped",
         playlist(0, std::vector<double>(5, 2), "#EXT-X-START:TIME-OFFSET=-99\n"),
         std::nullopt,
         {0, 0}},
        {"master start", playlist(0, std::vector<double>(10, 2)), StartPoint{3, true}, {1, 3}},
    };
    for (auto& c : cases) {
        // A fresh timeline per case puts the first listed segment at 0, even in the case numbered
        // from 5.
        Timeline t;
        t.update(c.playlist);
        EXPECT_EQ(startPosition(c.playlist, t, c.master), c.expected) << c.name;
    }
}

TEST(HLSReloadSchedule, BlockingPollingStaleAndEnded) {
    using A = ReloadSchedule::Action;
    {
        ReloadSchedule r;
        auto p = playlist(40, {2, 2}, "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES\n");
        auto next = r.afterReload(p, kURL, true, 0);
        EXPECT_EQ(next.action, A::blocking);
        EXPECT_EQ(next.delay, 0);
        // Segments 40 and 41 are listed, so the request asks for 42.
        EXPECT_EQ(next.url->absoluteString(), "http://127.0.0.1:1/live/index.m3u8?_HLS_msn=42");
        EXPECT_EQ(ReloadSchedule::blockingURL(*foundation::URL::fromString("http://h/p.m3u8?t=1"), 7).absoluteString(),
                  "http://h/p.m3u8?t=1&_HLS_msn=7");
    }
    {
        ReloadSchedule r;
        auto p = playlist(0, {2, 2}, "", 4);
        // The target duration is 4 here: the wait is 4 s after a change and 2 s after an unchanged
        // reload.
        EXPECT_EQ(r.afterReload(p, kURL, true, 0), (ReloadSchedule::Next{A::poll, 4, kURL}));
        EXPECT_EQ(r.afterReload(p, kURL, false, 4), (ReloadSchedule::Next{A::poll, 2, kURL}));
        // Unchanged for 6 target durations (24 s) since the last change: stale.
        EXPECT_EQ(r.afterReload(p, kURL, false, 23.9).action, A::poll);
        // The limit is inclusive, 6 x 4 = 24, and the unchanged reloads at 4 and 23.9 have not
        // restarted the clock.
        EXPECT_EQ(r.afterReload(p, kURL, false, 24).action, A::stale);
    }
    {
        ReloadSchedule r;
        auto p = playlist(0, {2, 2}, "#EXT-X-ENDLIST\n");
        // An ended playlist gives no action even when the reload changed it.
        EXPECT_EQ(r.afterReload(p, kURL, true, 0).action, A::none);
    }
}

}  // namespace
}  // namespace av::hls
