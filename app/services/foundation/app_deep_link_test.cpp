/*
 * Tests link parsing from URL text to typed value. Tables cover which hosts, actions and number
 * forms are accepted, and single cases cover how callback parameters are found and decoded. The
 * recurring rule is that a bad or missing parameter empties its own field and the link itself
 * survives.
 */
#include "app/services/foundation/app_deep_link.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Text that is no URL at all fails the test here and is kept apart from a URL that merely gives no
// link.
std::optional<AppDeepLink> parse(std::string_view text) {
    auto url = foundation::URL::fromString(text);
    EXPECT_TRUE(url) << text;
    if (!url) return std::nullopt;
    return AppDeepLink::parse(*url);
}

constexpr const char* kId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

TEST(AppDeepLinkTest, HostsAndSchemes) {
    struct Row {
        std::string url;
        enum { none, addPlaylist, finished, failed } expected;
    };
    // Upper case and a closing slash are accepted, and add-playlist ignores whatever follows the
    // host. A callback needs exactly one known action: an extra path part, an empty path or an
    // unknown word gives no link.
    const Row rows[] = {
        {"orvane://add-playlist", Row::addPlaylist},
        {"ORVANE://ADD-PLAYLIST", Row::addPlaylist},
        {"orvane://add-playlist/some/path?x=1#f", Row::addPlaylist},
        {"orvane:add-playlist", Row::none},
        {"https://add-playlist", Row::none},
        {"orvane://stremio-addons", Row::none},
        {"orvane://x-callback-url/playbackDidFinish", Row::finished},
        {"orvane://X-Callback-URL/PlaybackDidFinish/", Row::finished},
        {"orvane://x-callback-url/playbackdidfail?errorCode=7", Row::failed},
        {"orvane://x-callback-url/a/playbackDidFinish", Row::none},
        {"orvane://x-callback-url/", Row::none},
        {"orvane://x-callback-url", Row::none},
        {"orvane://x-callback-url/play", Row::none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        auto link = parse(row.url);
        switch (row.expected) {
            case Row::none:
                EXPECT_FALSE(link);
                break;
            case Row::addPlaylist:
                // Ends the test before an empty link is dereferenced; the rows after it are then
                // not run.
                ASSERT_TRUE(link);
                EXPECT_TRUE(link->as<AppDeepLink::AddPlaylist>());
                break;
            case Row::finished:
                ASSERT_TRUE(link);
                EXPECT_TRUE(link->as<AppDeepLink::InfusePlaybackFinished>());
                break;
            case Row::failed:
                ASSERT_TRUE(link);
                EXPECT_TRUE(link->as<AppDeepLink::InfusePlaybackFailed>());
                break;
        }
    }
}

TEST(AppDeepLinkTest, FinishedCallbackParameters) {
    // The nested address is percent-encoded so that its own characters can't be read as part of
    // the outer URL. It comes back decoded, with "%20" as a blank.
    auto link = parse(std::string("orvane://x-callback-url/playbackDidFinish?contentId=") + kId +
                      "&position=12.5&lastPlayedUrl=http%3A%2F%2Fh%2Fa%20b.mkv");
    ASSERT_TRUE(link);
    auto* finished = link->as<AppDeepLink::InfusePlaybackFinished>();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->contentId, foundation::UUID::fromString(kId));
    EXPECT_EQ(finished->position, 12.5);
    EXPECT_EQ(finished->lastPlayedUrl, "http://h/a b.mkv");

    // The action alone is enough for a link; all three fields are then empty.
    auto bare = parse("orvane://x-callback-url/playbackDidFinish");
    auto* empty = bare->as<AppDeepLink::InfusePlaybackFinished>();
    EXPECT_FALSE(empty->contentId);
    EXPECT_FALSE(empty->position);
    EXPECT_FALSE(empty->lastPlayedUrl);
}

TEST(AppDeepLinkTest, ParameterLookupTakesTheFirstMatchInAnyCase) {
    const std::string other = "9B2D9BD1-0E7A-4B1C-8C55-6E8E1B0E6C01";
    auto link =
        parse(std::string("orvane://x-callback-url/playbackDidFinish?contentid=") + kId + "&CONTENTID=" + other);
    // Both names match once lowered, and the first in the query wins.
    EXPECT_EQ(link->as<AppDeepLink::InfusePlaybackFinished>()->contentId, foundation::UUID::fromString(kId));

    // the first item has no value: absent, the later one is not consulted
    auto noValue = parse(std::string("orvane://x-callback-url/playbackDidFinish?contentId&contentId=") + kId);
    EXPECT_FALSE(noValue->as<AppDeepLink::InfusePlaybackFinished>()->contentId);

    // Text that is no UUID gives an empty id, not a missing link.
    auto notUUID = parse("orvane://x-callback-url/playbackDidFinish?contentId=123");
    EXPECT_FALSE(notUUID->as<AppDeepLink::InfusePlaybackFinished>()->contentId);
}

TEST(AppDeepLinkTest, FailedCallbackParameters) {
    auto link = parse("orvane://x-callback-url/playbackDidFail?errorCode=7");
    auto* failed = link->as<AppDeepLink::InfusePlaybackFailed>();
    ASSERT_TRUE(failed);
    // The code is kept as text and not turned into a number.
    EXPECT_EQ(failed->errorCode, "7");
    EXPECT_FALSE(failed->errorMessage);
    EXPECT_FALSE(failed->contentId);

    // Parameter names match in capitals too, and their order in the query doesn't matter.
    auto full =
        parse(std::string("orvane://x-callback-url/playbackDidFail?ERRORMESSAGE=Codec%20missing&contentId=") + kId);
    auto* f = full->as<AppDeepLink::InfusePlaybackFailed>();
    EXPECT_EQ(f->errorMessage, "Codec missing");
    EXPECT_EQ(f->contentId, foundation::UUID::fromString(kId));
}

TEST(AppDeepLinkTest, PositionTable) {
    struct Row {
        std::string text;
        std::optional<double> expected;
    };
    // Hexadecimal forms follow the C notation: 0x1.8p1 is 1.5 times 2, so 3, and 0x1A is 26. A
    // single plus is allowed, but a second sign, a blank on either side or trailing letters make
    // the text no number. 1e400 is too large for a double.
    const Row rows[] = {
        {"12.5", 12.5},
        {"0", 0.0},
        {"+3", 3.0},
        {"1e3", 1000.0},
        {"0x1.8p1", 3.0},
        {"0x1A", 26.0},
        {".5", 0.5},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"12abc", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"0x", std::nullopt},
        // never a position a progress store can take
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"-5", std::nullopt},
        {"1e400", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AppDeepLink::parsePosition(row.text), row.expected) << "'" << row.text << "'";

    // A position that is refused still leaves a finished link, so the end of playback is reported
    // without one.
    auto link = parse("orvane://x-callback-url/playbackDidFinish?position=inf");
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->as<AppDeepLink::InfusePlaybackFinished>()->position);
    // "%20" is decoded before the number is read, so the parser sees " 12" and refuses the leading
    // blank.
    auto blank = parse("orvane://x-callback-url/playbackDidFinish?position=%2012");
    EXPECT_FALSE(blank->as<AppDeepLink::InfusePlaybackFinished>()->position);
}

}  // namespace
}  // namespace orvane
