/*
 * Table-driven tests for classifying format names, for the checks on raw stream numbers and for
 * trimming ASCII whitespace.
 */
#include "app/services/playback/stream_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/playback/ascii_whitespace.h"

namespace orvane {
namespace {

TEST(StreamTypeTest, FromFormatNames) {
    // Upper case "HLS" covers the lowering of the name. "mpegts,mov" and "mp4,matroska" hold two
    // needles each and show that the order of the tests counts, not the position in the name.
    const std::vector<std::pair<std::string, StreamType>> cases = {
        {"", StreamType::unknown},
        {"HLS", StreamType::hls},
        {"applehttp", StreamType::hls},
        {"mpegts", StreamType::transportStream},
        {"matroska,webm", StreamType::matroska},
        {"mov,mp4,m4a,3gp,3g2,mj2", StreamType::mp4},
        {"mpegts,mov", StreamType::transportStream},
        {"mp4,matroska", StreamType::matroska},
        {"flv", StreamType::unknown},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(streamTypeFromFormatName(name), type) << name;
}

TEST(StreamInfoTest, OptionalFieldsOnlyForUsableValues) {
    // One side below 1 is enough to drop the whole size, whichever side it is.
    EXPECT_FALSE(StreamInfo::resolutionIfValid(1920, 0));
    EXPECT_FALSE(StreamInfo::resolutionIfValid(0, 1080));
    ASSERT_TRUE(StreamInfo::resolutionIfValid(1920, 1080));
    EXPECT_EQ(StreamInfo::resolutionIfValid(1920, 1080)->height, 1080);
    EXPECT_FALSE(StreamInfo::bitrateIfPositive(0));
    EXPECT_EQ(StreamInfo::bitrateIfPositive(4'000'000), 4'000'000);
    EXPECT_FALSE(StreamInfo::framerateIfPositive(0));
    StreamInfo live;
    live.isLive = true;
    EXPECT_FALSE(live.duration);
}

TEST(ASCIIWhitespaceTest, TrimsOnlyTheFourCharactersAtTheEnds) {
    // The literals with an accent are split before "abc" because a, b and c are hex digits and
    // would be read as part of the \x81 escape. In that row only the first of the two spaces goes;
    // the second forms one character with the combining accent. Tabs and newlines between other
    // characters stay, as "a \t\nb" shows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" \t\n\r", ""},
        {" \t BBC One \n\r", "BBC One"},
        {"a \t\nb", "a \t\nb"},
        {"\r\nNews\r\n", "News"},
        {"\xC2\xA0News\xC2\xA0", "\xC2\xA0News\xC2\xA0"},  // no-break spaces stay
        {"\xE2\x80\x83News ", "\xE2\x80\x83News"},         // so does an em space
        {"  \xCC\x81"
         "abc",
         " \xCC\x81"
         "abc"},  // a space carrying an accent is a character of its own
        {"plain", "plain"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trimmingASCIIWhitespace(in), out) << in;
}

}  // namespace
}  // namespace orvane
