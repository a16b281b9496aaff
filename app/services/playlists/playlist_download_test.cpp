/*
 * Pins the address rewrite, the error mapping and the text decoding with literal inputs and exact
 * expected results, without any network. Message texts are compared in full, so a change of
 * wording in the mapping or in IPTVError's own prefixes fails here.
 */
#include "app/services/playlists/playlist_download.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Dereferences the result unchecked, so it is meant for literals that parse.
foundation::URL url(const char* text) { return *foundation::URL::fromString(text); }

TEST(PlaylistDownloadTest, GitHubPagesAreFetchedFromTheRawHost) {
    auto raw = rawGitHubURL(url("https://github.com/iptv-org/iptv/blob/master/streams/uk.m3u?x=1"));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->absoluteString(), "https://raw.githubusercontent.com/iptv-org/iptv/master/streams/uk.m3u?x=1");
    // Three near misses: a GitHub path without a blob segment, the raw host, which has a blob
    // segment but does not contain "github.com", and a blob segment on an unrelated host.
    EXPECT_FALSE(rawGitHubURL(url("https://github.com/iptv-org/iptv/raw/master/uk.m3u")));
    EXPECT_FALSE(rawGitHubURL(url("https://raw.githubusercontent.com/a/b/blob/c.m3u")));
    EXPECT_FALSE(rawGitHubURL(url("http://lists.example.org/blob/list.m3u")));
}

TEST(PlaylistDownloadTest, StatusesAndTransportFailuresBecomeTheAppsErrors) {
    // Port and query are there to show that neither gets into the messages, which name the bare
    // host.
    const auto u = url("http://lists.example.org:8080/get.php?u=1");
    struct Case {
        int status;
        const char* description;
    };
    // 408 and 504 share one result, while 500 and 418 have no case of their own and show that the
    // default inserts the number.
    const Case statuses[] = {
        {400, "Invalid URL: Bad request to 'lists.example.org'. The URL format may be incorrect."},
        {401, "Stream authentication failed"},
        {403, "Stream is geographically blocked"},
        {404,
         "Stream unavailable for channel: Playlist not found at 'lists.example.org'. Check if the URL is correct."},
        {408, "Network request timed out"},
        {504, "Network request timed out"},
        {429, "Network error: Too many requests to 'lists.example.org'. Please wait and try again later."},
        {500, "Network error: Server error (500) at 'lists.example.org'."},
        {418, "Network error: Server error (418) at 'lists.example.org'."},
    };
    for (const auto& c : statuses) {
        // Adds the status to a failure's output, since the loop's expectations all sit on the same
        // line.
        SCOPED_TRACE(c.status);
        EXPECT_EQ(mapPlaylistHTTPStatus(c.status, u).errorDescription().value_or(""), c.description);
    }
    namespace F = foundation;
    EXPECT_EQ(mapPlaylistNetworkError(F::makeURLError(F::URLError::cannotFindHost), u).errorDescription().value_or(""),
              "Invalid URL: Cannot find server 'lists.example.org'. Check if the URL is correct or if the server is "
              "online.");
    EXPECT_EQ(
        mapPlaylistNetworkError(F::makeURLError(F::URLError::cannotConnectToHost), u).errorDescription().value_or(""),
        "Network error: Cannot connect to 'lists.example.org'. The server may be down or blocking connections.");
    EXPECT_EQ(mapPlaylistNetworkError(F::makeURLError(F::URLError::timedOut), u).errorCase(),
              IPTVError::Case::networkTimeout);
    EXPECT_EQ(mapPlaylistNetworkError(F::makeURLError(F::URLError::notConnectedToInternet), u).errorCase(),
              IPTVError::Case::networkUnavailable);
    // networkConnectionLost is not listed in the mapping, so it checks the default branch, which
    // wraps the error.
    EXPECT_EQ(mapPlaylistNetworkError(F::makeURLError(F::URLError::networkConnectionLost), u).errorCase(),
              IPTVError::Case::networkError);
}

TEST(PlaylistDownloadTest, TextIsUTF8OrElseWindows1252AndNULBytesFail) {
    auto utf8 = decodePlaylistText("#EXTM3U\n#EXTINF:-1,Caf\xC3\xA9\nhttp://a/1\n");
    EXPECT_FALSE(utf8.windows1252);
    EXPECT_EQ(utf8.text, "#EXTM3U\n#EXTINF:-1,Caf\xC3\xA9\nhttp://a/1\n");

    // Latin-1 "Café" and the Windows-1252 euro sign and quotes (UTF-8 bytes from python3's codecs).
    auto latin = decodePlaylistText("#EXTINF:-1,Caf\xE9 \x80 \x93\x94\n");
    EXPECT_TRUE(latin.windows1252);
    EXPECT_EQ(latin.text, "#EXTINF:-1,Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9C\xE2\x80\x9D\n");

    try {
        // The length of 10 is needed: built from the bare literal, the string would stop at the
        // NUL after 8 bytes and decode without an error.
        decodePlaylistText(std::string("#EXTM3U\n\0\n", 10));
        FAIL() << "expected a parse error";
    } catch (const IPTVError& error) {
        EXPECT_EQ(error.errorCase(), IPTVError::Case::parseError);
        EXPECT_NE(error.errorDescription().value_or("").find("Unable to decode M3U content as UTF-8"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace orvane
