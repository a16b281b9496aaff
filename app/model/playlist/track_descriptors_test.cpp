/*
 * Checks how free-form text becomes a quality class, how resolution, bitrate and codec add up to
 * one score, and when two audio tracks count as equal. The class and score checks are mostly
 * tables: a row pairs an input with its expected result, and a loop compares them. The tests share
 * no state, so they can run in any order.
 */
#include "app/model/playlist/track_descriptors.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

TEST(StreamQualityTest, ResolutionTextsMapToClassesInGroupOrder) {
    struct Case {
        const char* text;
        // No value means that the text names no class. It is not the same as
        // StreamQuality::unknown, which is a class of its own.
        std::optional<StreamQuality> expected;
    };
    const Case cases[] = {
        {"1920x1080", StreamQuality::fullHD}, {"FHD", StreamQuality::fullHD},
        {"4K", StreamQuality::uhd4K},         {"UHD 2160p", StreamQuality::uhd4K},
        {"7680x4320", StreamQuality::uhd8K},  {"8K", StreamQuality::uhd8K},
        {"720p", StreamQuality::hd},          {"1280x720", StreamQuality::hd},
        {"720x576", StreamQuality::sd},  // PAL is tested before the bare "720"
        {"480i", StreamQuality::sd},          {"SD", StreamQuality::sd},
        {"UHD", StreamQuality::hd},          // holds "hd" and no 4K marker
        {"4K 1080p", StreamQuality::uhd4K},  // the 4K group wins
        {"audio only", std::nullopt},         {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(streamQualityFrom(c.text), c.expected) << c.text;
}

TEST(StreamQualityTest, RawTextsAreExact) {
    EXPECT_EQ(toRaw(StreamQuality::fullHD), "Full HD");
    EXPECT_EQ(fromRaw<StreamQuality>("Full HD"), StreamQuality::fullHD);
    EXPECT_EQ(fromRaw<StreamQuality>("4K UHD"), StreamQuality::uhd4K);
    // Case and spacing both count here, unlike in streamQualityFrom, which takes "FHD" as well.
    EXPECT_EQ(fromRaw<StreamQuality>("full hd"), std::nullopt);
    EXPECT_EQ(fromRaw<StreamQuality>("FullHD"), std::nullopt);
    auto cases = allCases<StreamQuality>();
    // Stops the test on a wrong size, since front() and back() may not be called on an empty list.
    ASSERT_EQ(cases.size(), 6u);
    EXPECT_EQ(cases.front(), StreamQuality::sd);
    EXPECT_EQ(cases.back(), StreamQuality::unknown);
}

TEST(QualityInfoTest, ScoreSumsResolutionBitrateAndCodec) {
    struct Case {
        QualityInfo info;
        std::int64_t expected;
    };
    // The "1440" row spells out its sum: 3000 for the resolution, 8000 for the bitrate and 200 for
    // H264, while AAC adds nothing. An absent resolution adds 0 but an empty one 100, and "mpeg2"
    // adds nothing to its bitrate of 3000.
    const Case cases[] = {
        {{"1080p", std::nullopt, "HEVC", std::nullopt}, 2500},
        {{std::nullopt, 3000, "mpeg2", std::nullopt}, 3000},
        {{}, 0},
        {{"", std::nullopt, std::nullopt, std::nullopt}, 100},
        {{"2160p (1080p fallback)", std::nullopt, std::nullopt, std::nullopt}, 4000},
        {{"1440", 8000, "H264", "AAC"}, 3000 + 8000 + 200},
        {{"480", std::nullopt, "av1", std::nullopt}, 1000},
        {{"720", std::nullopt, "x265 h265", "truehd"}, 1500},
    };
    for (const auto& c : cases) EXPECT_EQ(c.info.qualityScore(), c.expected);
}

TEST(QualityInfoTest, HugeBitrateSaturatesInsteadOfWrapping) {
    // The bitrate alone fills the 64-bit range, so adding any points for "2160p" or "hevc" would
    // overflow, which is undefined for signed integers.
    QualityInfo q{"2160p", std::numeric_limits<std::int64_t>::max(), "hevc", std::nullopt};
    EXPECT_EQ(q.qualityScore(), std::numeric_limits<std::int64_t>::max());
}

TEST(TrackEqualityTest, AbsentDiffersFromPresentAndHashesFollowEquality) {
    AudioTrack a{"1", "en", std::nullopt, std::nullopt, std::nullopt};
    AudioTrack b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AudioTrack>{}(a), std::hash<AudioTrack>{}(b));
    // Zero channels is a stated value, so it must not compare equal to an absent one.
    b.channels = 0;
    EXPECT_NE(a, b);
    // A composed and a decomposed letter are the same text.
    AudioTrack composed{"1",
                        "fran\xC3\xA7"
                        "ais",
                        std::nullopt, std::nullopt, std::nullopt};
    AudioTrack decomposed{"1",
                          "franc\xCC\xA7"
                          "ais",
                          std::nullopt, std::nullopt, std::nullopt};
    // The literals above are split because a hex escape takes in every hex digit that follows: the
    // "a" of "ais" would otherwise join \xA7.
    EXPECT_EQ(composed, decomposed);
    // Equal keys with different hashes would be missed in an unordered container.
    EXPECT_EQ(std::hash<AudioTrack>{}(composed), std::hash<AudioTrack>{}(decomposed));
}

}  // namespace
}  // namespace orvane
