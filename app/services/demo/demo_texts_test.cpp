/*
 * Checks the three demo texts without a server, by passing in the base address and the time. The
 * playlist and guide tests look for exact fragments and go through the channel table, so a new
 * channel is covered as well. The live playlist is compared as a whole at chosen moments of the
 * loop.
 */
#include "app/services/demo/demo_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::demo {
namespace {

// 2024-01-01 10:17:00 UTC in seconds since 2001-01-01.
constexpr double kTenSeventeen = 725760000.0 + 10 * 3600 + 17 * 60;

TEST(DemoTexts, PlaylistListsEveryChannelWithGuideIdLogoGroupAndStream) {
    std::string text = demoPlaylistText("http://127.0.0.1:5000");
    // rfind() from position 0 can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(text.rfind("#EXTM3U url-tvg=\"http://127.0.0.1:5000/guide.xml\"\n", 0), 0u);
    EXPECT_NE(text.find("#EXTINF:-1 tvg-id=\"orvane.news\" tvg-name=\"Orvane News\" "
                        "tvg-logo=\"http://127.0.0.1:5000/logos/news.png\" group-title=\"News\",Orvane News\n"
                        "http://127.0.0.1:5000/hls/news/live.m3u8\n"),
              std::string::npos);
    EXPECT_NE(text.find(",Orvane Movies\nhttp://127.0.0.1:5000/ts/movies.ts\n"), std::string::npos);
    std::size_t entries = 0;
    // Counting the entries catches a channel that is missing or listed twice.
    for (std::size_t at = text.find("#EXTINF"); at != std::string::npos; at = text.find("#EXTINF", at + 1)) ++entries;
    EXPECT_EQ(entries, demoChannels().size());
}

TEST(DemoTexts, GuideHasTheCurrentHalfHourForEveryChannel) {
    std::string text = demoGuideText(kTenSeventeen, "http://127.0.0.1:5000");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 6), "</tv>\n");
    for (const auto& c : demoChannels()) {
        SCOPED_TRACE(c.id);
        EXPECT_NE(text.find("<channel id=\"" + c.guideId() + "\">"), std::string::npos);
        // 10:17 falls in the slot from 10:00 to 10:30.
        EXPECT_NE(text.find("<programme start=\"20240101100000 +0000\" stop=\"20240101103000 +0000\" channel=\"" +
                            c.guideId() + "\">"),
                  std::string::npos);
        // Six hours back and a day ahead.
        EXPECT_NE(text.find("start=\"20240101040000 +0000\" stop=\"20240101043000 +0000\" channel=\"" + c.guideId()),
                  std::string::npos);
        // The window starts at 04:00 and lasts 30 hours, so its last programme ends at 10:00 the
        // next day.
        EXPECT_NE(text.find("start=\"20240102093000 +0000\" stop=\"20240102100000 +0000\" channel=\"" + c.guideId()),
                  std::string::npos);
        // The slot just before 04:00 must be absent, which pins the start of the window.
        EXPECT_EQ(text.find("start=\"20240101033000 +0000\" stop=\"20240101040000 +0000\" channel=\"" + c.guideId()),
                  std::string::npos);
    }
}

TEST(DemoTexts, LiveWindowSlidesOverTheLoopWithDiscontinuities) {
    struct Case {
        double elapsed;
        const char* expected;
    };
    // Whole seconds divided by 2 give the newest segment: 9.9 gives 4, and 10 gives 5, where the
    // second loop begins and a tag appears. At 31 the window is 12 to 15, and 12 / 5 = 2 counts
    // the loop starts at 5 and 10. At 40 it begins at 17, so the one at 15 is counted too.
    const Case cases[] = {
        {0,
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
         "#EXT-X-DISCONTINUITY-SEQUENCE:0\n#EXTINF:2.000,\n0.ts\n"},
        {9.9,
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:1\n"
         "#EXT-X-DISCONTINUITY-SEQUENCE:0\n#EXTINF:2.000,\n1.ts\n#EXTINF:2.000,\n2.ts\n#EXTINF:2.000,\n3.ts\n"
         "#EXTINF:2.000,\n4.ts\n"},
        {10,
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:2\n"
         "#EXT-X-DISCONTINUITY-SEQUENCE:0\n#EXTINF:2.000,\n2.ts\n#EXTINF:2.000,\n3.ts\n#EXTINF:2.000,\n4.ts\n"
         "#EXT-X-DISCONTINUITY\n#EXTINF:2.000,\n5.ts\n"},
        // The loop's first segment has left the window: its discontinuity is counted in the header.
        {31,
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:12\n"
         "#EXT-X-DISCONTINUITY-SEQUENCE:2\n#EXTINF:2.000,\n12.ts\n#EXTINF:2.000,\n13.ts\n#EXTINF:2.000,\n14.ts\n"
         "#EXT-X-DISCONTINUITY\n#EXTINF:2.000,\n15.ts\n"},
        {40,
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:17\n"
         "#EXT-X-DISCONTINUITY-SEQUENCE:3\n#EXTINF:2.000,\n17.ts\n#EXTINF:2.000,\n18.ts\n#EXTINF:2.000,\n19.ts\n"
         "#EXT-X-DISCONTINUITY\n#EXTINF:2.000,\n20.ts\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(demoLivePlaylist(c.elapsed), c.expected) << c.elapsed;
}

}  // namespace
}  // namespace orvane::demo
