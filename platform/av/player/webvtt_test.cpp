/*
 * Checks parseWebVTT on one document that mixes line endings, time formats, markup and broken
 * cues, and on texts without the signature.
 */
#include "platform/av/player/webvtt.h"

#include <gtest/gtest.h>

namespace av {
namespace {

TEST(WebVTT, CuesTagsAndTheTimestampMap) {
    const char* text =
        "\xEF\xBB\xBFWEBVTT\r\n"
        "X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:01.000\r\n"
        "\r\n"
        "NOTE a comment\r\n"
        "\r\n"
        "1\r\n"
        "00:00:01.500 --> 00:00:02.250 align:start position:10%\r\n"
        "<v Anna>Hello</v> &amp; <i>welcome</i>\r\n"
        "second line\r\n"
        "\r\n"
        "01:02.000 --> 01:03.000\n"
        "short form\n"
        "\n"
        "00:00:05.000 --> 00:00:04.000\n"
        "ends before it starts\n"
        "\n"
        "00:00:99.000 --> 00:01:00.000\n"
        "bad seconds\n";
    auto cues = parseWebVTT(text);
    // MPEGTS 900000 is 10 s of media time at LOCAL 1 s: cue times move by 9 s.
    ASSERT_EQ(cues.size(), 2u);
    // 1.5 and 2.25 s move by 9 s. These values are exact in binary, so comparing doubles for
    // equality works.
    EXPECT_EQ(cues[0], (WebVTTCue{10.5, 11.25, "Hello & welcome\nsecond line"}));
    // The short form 01:02.000 is 62 s, and 62 + 9 = 71. The two cues after it are dropped.
    EXPECT_EQ(cues[1], (WebVTTCue{71.0, 72.0, "short form"}));
}

TEST(WebVTT, NotAWebVTTDocument) {
    EXPECT_TRUE(parseWebVTT("").empty());
    // A well-formed cue is not enough without the signature.
    EXPECT_TRUE(parseWebVTT("1\n00:00:01.000 --> 00:00:02.000\nx\n").empty());
}

}  // namespace
}  // namespace av
