/*
 * Exercises an Xtream client through the addresses it builds from a stored server, user name and
 * password, the requests it makes and the channels it converts portal items into. Tests build a
 * client with clientFor, call one builder or converter, and compare the result with literal text.
 * Many use small case tables, and those concerned with warnings or masking also open a log capture
 * before the call so that the lines it writes are recorded. Channel tests start from item, which
 * fills in the two required fields, and add the optional fields they need.
 */
#include <gtest/gtest.h>

#include "app/services/foundation/iptv_error.h"
#include "app/services/xtream/xtream_test_support.h"
#include "platform/foundation/bundle.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using testing::Fakes;

// A test that later looks into a fake, such as the toast's addresses, has to pass its own Fakes.
// With the default argument the caller has no handle on the fakes the client was given.
XtreamCodesClient clientFor(std::string server, std::string user = "user", std::string password = "pass",
                            const Fakes& fakes = Fakes()) {
    return XtreamCodesClient(XtreamCredentials(server, user, password), nullptr, fakes.environment());
}

// Matches a part of a line, so an expected message may be surrounded by other text such as a
// prefix or the address.
bool anyLineContains(const oslog::CaptureScope& capture, std::string_view needle) {
    for (const auto& text : capture.texts())
        if (text.find(needle) != std::string::npos) return true;
    return false;
}

TEST(XtreamURLsTest, BaseURLFromTheStoredServerAddress) {
    struct Case {
        const char* server;
        const char* base;
    };
    const Case cases[] = {
        {"host:2083", "https://host:2083"},
        {"host:8443", "https://host:8443"},
        {"host:2082", "http://host:2082"},
        {"host", "http://host"},
        {"host:8080/player_api.php", "http://host:8080"},
        {"  HTTPS://host/  ", "https://host"},
        {" http://host/player_api.php/ ", "http://host"},
        {"http://host/PLAYER_API.PHP", "http://host"},
        {"http://host/player_api.php/x/", "http://host//x"},
        {"http://host:8080/panel/", "http://host:8080/panel"},
        {"ftp://host", "ftp://host"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(clientFor(c.server).baseURL(), c.base);
    }
}

// The order matters here because the whole address is compared as text: username, password, the
// action if there is one, then the parameters in the order given.
TEST(XtreamURLsTest, PlayerAPIURLHasTheCredentialsFirstThenActionAndParams) {
    auto client = clientFor("http://host:8080/panel");
    // With no action the query holds just the credentials, which is the sign-in call. The action
    // item is left out altogether, not sent empty.
    auto signIn = client.buildAPIURL(std::nullopt, {});
    EXPECT_EQ(signIn.absoluteString(), "http://host:8080/panel/player_api.php?username=user&password=pass");

    auto list = client.buildAPIURL("get_vod_streams", {{"limit", "50"}, {"offset", "100"}});
    EXPECT_EQ(
        list.absoluteString(),
        "http://host:8080/panel/player_api.php?username=user&password=pass&action=get_vod_streams&limit=50&offset=100");
    // Parsing the address again shows that the text really splits into five items: two credentials
    // at 0 and 1, the action at 2, then limit and offset.
    auto components = foundation::URLComponents(list);
    auto items = components.queryItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 5u);
    EXPECT_EQ((*items)[2], (foundation::URLQueryItem{"action", "get_vod_streams"}));

    // A query the base had is replaced.
    EXPECT_EQ(clientFor("http://host/?a=b").buildAPIURL("x", {}).absoluteString(),
              "http://host/player_api.php?username=user&password=pass&action=x");
}

TEST(XtreamURLsTest, CredentialsWithSeparatorsAreEncodedForEveryKindOfAddress) {
    // Expected forms computed with Python's urllib.parse.quote over the path-segment and
    // query-value character sets.
    auto client = clientFor("http://host:8080", "jo hn@x", "p&ss#w+rd/ä?%=");
    // In a query value &, #, +, % and = are escaped, while /, ? and @ may stay. An unescaped &
    // would end the password early, and an unescaped + could be read as a space.
    EXPECT_EQ(client.buildAPIURL("get_vod_info", {{"vod_id", "42"}}).absoluteString(),
              "http://host:8080/player_api.php?username=jo%20hn@x&password=p%26ss%23w%2Brd/%C3%A4?%25%3D"
              "&action=get_vod_info&vod_id=42");
    // In a path segment the set differs: / and ? must be escaped because they would end the
    // segment or the path, while &, + and = stay. The same password therefore has two encoded
    // forms, and neither can be used in place of the other.
    EXPECT_EQ(client.streamURL(XtreamStreamKind::live, 1234, "ts"),
              "http://host:8080/live/jo%20hn@x/p&ss%23w+rd%2F%C3%A4%3F%25=/1234.ts");
    EXPECT_EQ(client.streamURL(XtreamStreamKind::movie, 7, "mkv"),
              "http://host:8080/movie/jo%20hn@x/p&ss%23w+rd%2F%C3%A4%3F%25=/7.mkv");
    // An empty extension still leaves the dot, so the address ends in "9.".
    EXPECT_EQ(client.streamURL(XtreamStreamKind::series, 9, ""),
              "http://host:8080/series/jo%20hn@x/p&ss%23w+rd%2F%C3%A4%3F%25=/9.");
    EXPECT_EQ(client.xmltvURL(),
              "http://host:8080/xmltv.php?username=jo%20hn@x&password=p%26ss%23w%2Brd/%C3%A4?%25%3D");

    // Every built address parses, and the credentials read back unchanged.
    auto guide = foundation::URLComponents::fromString(client.xmltvURL());
    ASSERT_TRUE(guide);
    auto items = guide->queryItems();
    ASSERT_TRUE(items);
    EXPECT_EQ((*items)[0].value, "jo hn@x");
    EXPECT_EQ((*items)[1].value, "p&ss#w+rd/ä?%=");
    auto stream = foundation::URL::fromString(client.streamURL(XtreamStreamKind::live, 1, "ts"));
    ASSERT_TRUE(stream);
    auto segments = stream->pathComponents();
    // The five components are the root slash, "live", the user name, the password and "1.ts". Had
    // the slash inside the password not been encoded, it would have split the password and given
    // six.
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[2], "jo hn@x");
    EXPECT_EQ(segments[3], "p&ss#w+rd/ä?%=");
}

TEST(XtreamURLsTest, PlainCredentialsStayAsTheyAre) {
    auto client = clientFor("host:8080", "alice", "s3cret");
    EXPECT_EQ(client.streamURL(XtreamStreamKind::live, 1234, "ts"), "http://host:8080/live/alice/s3cret/1234.ts");
    EXPECT_EQ(client.xmltvURL(), "http://host:8080/xmltv.php?username=alice&password=s3cret");
    // An empty server does not make streamURL fail: it returns a path with no scheme or host.
    // buildAPIURL throws for the same server.
    EXPECT_EQ(clientFor("").streamURL(XtreamStreamKind::live, 1, "ts"), "/live/user/pass/1.ts");
}

// Covers three ways an address can be unusable for the player API: a scheme that is not http or
// https, no address at all, and a scheme with no host.
TEST(XtreamURLsTest, UnusableServerAddressThrowsAndWarnsOnce) {
    oslog::CaptureScope capture;
    Fakes fakes;
    for (const char* server : {"ftp://host", "", "http://"}) {
        SCOPED_TRACE(server);
        // All three clients share one set of fakes, so their warnings collect in one list.
        auto client = clientFor(server, "u", "p", fakes);
        try {
            client.buildAPIURL(std::string("get_live_streams"), {});
            // Reached when nothing was thrown. It records a failure and returns from the test, so
            // the catch below does not swallow it.
            FAIL() << "expected invalidURL";
        } catch (const IPTVError& error) {
            EXPECT_EQ(error.errorCase(), IPTVError::Case::invalidURL);
            // The error carries the server address as it was stored, not the address that was
            // being built.
            EXPECT_EQ(error.text(), server);
        }
    }
    // Work queued on the main executor has to run before the toast fake is read. One entry for
    // each server, in call order, shows that a failed build warns once and not twice.
    dispatch::mainExecutor().drain();
    EXPECT_EQ(fakes.toast->addresses(), (std::vector<std::string>{"ftp://host", "", "http://"}));
    EXPECT_TRUE(capture.contains("❌ IPTV Error: Invalid URL: ftp://host"));
}

// A loopback server is reported at error level, but the address is still returned, so a local test
// portal remains usable.
TEST(XtreamURLsTest, LoopbackAddressesAreLoggedButStillBuilt) {
    oslog::CaptureScope capture;
    auto client = clientFor("http://127.0.0.1:8080");
    EXPECT_EQ(client.buildAPIURL(std::nullopt, {}).absoluteString(),
              "http://127.0.0.1:8080/player_api.php?username=user&password=pass");
    client.streamURL(XtreamStreamKind::live, 1, "ts");
    client.xmltvURL();
    // One error for each of the three builders. The texts below differ by builder, which tells a
    // reader of the log where the address was used.
    EXPECT_EQ(capture.count(oslog::Level::error), 3u);
    EXPECT_TRUE(
        anyLineContains(capture, "Invalid server URL: localhost detected. Please configure proper Xtream server URL."));
    EXPECT_TRUE(anyLineContains(capture, "Invalid server URL: localhost detected in stream URL construction"));
    EXPECT_TRUE(anyLineContains(capture, "Invalid server URL: localhost detected in EPG URL construction"));

    // Drops the three errors above, so the next count covers the one call that follows.
    capture.clear();
    clientFor("http://LOCALHOST:8080").streamURL(XtreamStreamKind::live, 1, "ts");
    EXPECT_EQ(capture.count(oslog::Level::error), 0u);
}

// The credentials are part of the query, so logging the address as built would write them to the
// log. The test looks for the raw values anywhere in the line, not for a certain mask.
TEST(XtreamURLsTest, BuiltURLLogLineMasksUserNameAndPassword) {
    oslog::CaptureScope capture;
    clientFor("http://host", "alice_name", "hunter22").buildAPIURL(std::string("get_live_streams"), {});
    // Without this flag the test would pass if the line were missing or its prefix changed, since
    // the loop would then check nothing.
    bool found = false;
    for (const auto& text : capture.texts()) {
        // rfind with position 0 can match at the start alone, so this skips lines that do not
        // begin with the prefix.
        if (text.rfind("🌐 Built Xtream API URL: ", 0) != 0) continue;
        found = true;
        EXPECT_EQ(text.find("alice_name"), std::string::npos) << text;
        EXPECT_EQ(text.find("hunter22"), std::string::npos) << text;
        // Masking must leave the action readable, otherwise the line would be of little use for
        // tracing calls.
        EXPECT_NE(text.find("action=get_live_streams"), std::string::npos) << text;
    }
    EXPECT_TRUE(found);
}

TEST(XtreamURLsTest, MaskedURL) {
    struct Case {
        const char* url;
        const char* masked;
    };
    // Names are compared after percent-decoding, so "user%6Eame", where %6E is n, is masked as
    // well, yet the name is written back as it came. A name with no "=" has no value to hide and
    // is unchanged. Other items, their order and the fragment are kept.
    const Case cases[] = {
        {"http://h/p?username=a&password=b&action=x", "http://h/p?username=••••&password=••••&action=x"},
        {"http://h/p?action=x&password=b#f", "http://h/p?action=x&password=••••#f"},
        {"http://h/p?user%6Eame=a", "http://h/p?user%6Eame=••••"},
        {"http://h/p?username", "http://h/p?username"},
        {"http://h/p", "http://h/p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(XtreamCodesClient::maskedURL(c.url), c.masked);
    }
}

// The headers are pinned one by one because a portal may answer differently depending on them; a
// change to makeRequest should show up here.
TEST(XtreamURLsTest, RequestHeadersTimeoutAndCachePolicy) {
    auto client = clientFor("http://host");
    auto url = *foundation::URL::fromString("http://host/player_api.php?username=u&password=p");

    // The override is process-wide and replaces the machine's own languages, which would otherwise
    // decide the Accept-Language result. Of the two languages given, the first alone is sent.
    foundation::Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"en-GB", "de-DE"});
    auto request = client.makeRequest(url);
    EXPECT_EQ(request.url, url);
    EXPECT_EQ(request.httpMethod, "GET");
    EXPECT_EQ(request.timeoutInterval, 30.0);
    EXPECT_EQ(request.cachePolicy, network::URLRequestCachePolicy::reloadIgnoringLocalCacheData);
    EXPECT_EQ(request.value("Accept"), "application/json, text/javascript, */*; q=0.01");
    EXPECT_EQ(request.value("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0.0.0 Safari/537.36");
    EXPECT_EQ(request.value("Cache-Control"), "no-cache");
    EXPECT_EQ(request.value("Pragma"), "no-cache");
    EXPECT_EQ(request.value("Connection"), "keep-alive");
    EXPECT_EQ(request.value("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(request.value("Accept-Language"), "en-GB");
    EXPECT_FALSE(request.httpBody);

    // With no preferred language the header is left out, not sent as an empty value.
    foundation::Bundle::setPreferredLanguagesOverride(std::vector<std::string>{});
    EXPECT_EQ(client.makeRequest(url).value("Accept-Language"), std::nullopt);
    // Removes the override. Left in place, it would reach tests that run later in the same
    // process.
    foundation::Bundle::setPreferredLanguagesOverride(std::nullopt);
}

// ---- channel conversion ----

XtreamChannelResponse item(std::optional<std::int64_t> streamId, std::optional<std::string> name) {
    // Everything but the id and the name is left at its default, so a test sees the fallback for
    // each field it does not set.
    XtreamChannelResponse r;
    r.stream_id = streamId;
    r.name = std::move(name);
    return r;
}

// Gives most optional fields a value, some of them conflicting, so that the result shows which
// source wins.
TEST(XtreamChannelConversionTest, FieldByField) {
    oslog::CaptureScope capture;
    auto client = clientFor("http://host:8080", "u", "p");
    XtreamChannelResponse r = item(1001, "BBC One HD");
    r.stream_icon = "http://img.example/1.png";
    r.epg_channel_id = "bbc1.uk";
    r.category_id = "12";
    r.category_name = "Portal Name";
    r.container_extension = "m3u8";
    r.tv_archive = 1;
    r.tv_archive_duration = "3";
    r.tv_language = "en";
    r.tv_country = "GB";
    r.is_adult = 0;
    r.num = 99;

    // The channel number is the 2 passed here, not the item's num of 99. The map's "News" for id
    // 12 wins over the item's own "Portal Name".
    auto channel = client.convertToChannel(r, 2, {{"12", "News"}}, std::nullopt);
    ASSERT_TRUE(channel);
    // The identity is derived from the name, the full stream address and the guide id. The address
    // contains the credentials and the extension, so the expected value must use the same ones.
    EXPECT_EQ(channel->id, testing::identityOf("BBC One HD", "http://host:8080/live/u/p/1001.m3u8", "bbc1.uk"));
    EXPECT_EQ(channel->number, 2);
    EXPECT_EQ(channel->name, "BBC One HD");
    EXPECT_EQ(channel->logo.systemImage, "tv");
    EXPECT_EQ(channel->logo.remoteURL, foundation::URL::fromString("http://img.example/1.png"));
    EXPECT_EQ(channel->logo.cachedImagePath, std::nullopt);
    EXPECT_EQ(channel->category, "News");
    EXPECT_EQ(channel->streamUrl, "http://host:8080/live/u/p/1001.m3u8");
    EXPECT_EQ(channel->epgId, "bbc1.uk");
    EXPECT_EQ(channel->metadata.language, "en");
    EXPECT_EQ(channel->metadata.country, "GB");
    // The "HD" in the name is not turned into a quality.
    EXPECT_EQ(channel->metadata.quality, std::nullopt);
    EXPECT_TRUE(channel->metadata.audioTracks.empty());
    EXPECT_TRUE(channel->supportsCatchup);
    // The portal sends the duration as text; "3" becomes the number 3.
    EXPECT_EQ(channel->catchupDays, 3);
    EXPECT_EQ(channel->streamId, 1001);
    EXPECT_EQ(channel->timeshift, std::nullopt);
    EXPECT_EQ(channel->catchup, std::nullopt);
    EXPECT_EQ(channel->httpHeaders, std::nullopt);
    EXPECT_FALSE(channel->isAdult);
    EXPECT_EQ(channel->currentProgram, std::nullopt);
    EXPECT_TRUE(
        capture.contains("📝 XtreamChannel[2] 'BBC One HD' -> category: 'News' (category_id: 12, from_map: true)"));
}

TEST(XtreamChannelConversionTest, RequiredFieldsGuideIdAndLogo) {
    oslog::CaptureScope capture;
    auto client = clientFor("http://host", "u", "p");
    // An item without a stream id, without a name or with an empty name gives no channel. Each of
    // the three logs one error, hence the count of 3.
    EXPECT_FALSE(client.convertToChannel(item(std::nullopt, "A"), 1, {}, std::nullopt));
    EXPECT_FALSE(client.convertToChannel(item(5, std::nullopt), 1, {}, std::nullopt));
    EXPECT_FALSE(client.convertToChannel(item(5, ""), 1, {}, std::nullopt));
    EXPECT_EQ(capture.count(oslog::Level::error), 3u);
    EXPECT_TRUE(capture.contains("⚠️ Skipping invalid Xtream channel: missing required fields"));

    // A name with spaces around it is valid and is kept untrimmed, also in the identity. With no
    // guide id, the stream id 55 stands in as text.
    auto noGuide = item(55, " Spaced ");
    auto c1 = client.convertToChannel(noGuide, 10, {}, std::nullopt);
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->name, " Spaced ");
    EXPECT_EQ(c1->epgId, "55");
    EXPECT_EQ(c1->id, testing::identityOf(" Spaced ", "http://host/live/u/p/55.ts", "55"));

    // An empty guide id counts as absent, but a single space counts as a value and is kept.
    noGuide.epg_channel_id = "";
    EXPECT_EQ(client.convertToChannel(noGuide, 10, {}, std::nullopt)->epgId, "55");
    noGuide.epg_channel_id = " ";
    EXPECT_EQ(client.convertToChannel(noGuide, 10, {}, std::nullopt)->epgId, " ");

    // An empty or unparsable icon address costs the channel its remote logo and nothing else; the
    // conversion still succeeds.
    auto logos = item(1, "L");
    logos.stream_icon = "";
    EXPECT_EQ(client.convertToChannel(logos, 9, {}, std::nullopt)->logo.remoteURL, std::nullopt);
    logos.stream_icon = "not a url";
    EXPECT_EQ(client.convertToChannel(logos, 9, {}, std::nullopt)->logo.remoteURL, std::nullopt);
}

TEST(XtreamChannelConversionTest, ExtensionFromPreferredFormatOrItem) {
    auto client = clientFor("http://host", "u", "p");
    struct Case {
        std::optional<XtreamOutputFormat> format;
        std::optional<std::string> itemExtension;
        const char* url;
    };
    // A preferred format overrides the item's extension in both directions. Without one, the
    // item's extension is used as it stands, so an empty one gives "7.", and just an absent one
    // falls back to ts.
    const Case cases[] = {
        {XtreamOutputFormat::m3u8, "ts", "http://host/live/u/p/7.m3u8"},
        {XtreamOutputFormat::ts, "m3u8", "http://host/live/u/p/7.ts"},
        {std::nullopt, "m3u8", "http://host/live/u/p/7.m3u8"},
        {std::nullopt, "", "http://host/live/u/p/7."},
        {std::nullopt, std::nullopt, "http://host/live/u/p/7.ts"},
    };
    for (const auto& c : cases) {
        auto r = item(7, "Seven");
        r.container_extension = c.itemExtension;
        EXPECT_EQ(client.convertToChannel(r, 5, {}, c.format)->streamUrl, c.url);
    }
}

TEST(XtreamChannelConversionTest, CatchupDaysAndAdultFlag) {
    auto client = clientFor("http://host", "u", "p");
    struct Case {
        std::optional<std::int64_t> archive;
        std::optional<std::string> duration;
        bool supported;
        std::int64_t days;
    };
    // Catch-up is supported for an archive value of exactly 1; 2 is not enough. When supported, a
    // duration that is absent, unreadable or not above zero becomes 7 days. " 3" is unreadable
    // because of its space, while "+4" reads as 4. When not supported, the number is passed on
    // without that default, so "0" stays 0 and "-1" stays -1.
    const Case cases[] = {
        {1, "0", true, 7},   {1, std::nullopt, true, 7}, {1, "-2", true, 7},
        {1, "abc", true, 7}, {1, " 3", true, 7},         {1, "3", true, 3},
        {1, "+4", true, 4},  {0, "5", false, 5},         {std::nullopt, "5", false, 5},
        {2, "0", false, 0},  {0, "-1", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration.value_or("<absent>"));
        auto r = item(1, "A");
        r.tv_archive = c.archive;
        r.tv_archive_duration = c.duration;
        auto channel = client.convertToChannel(r, 4, {}, std::nullopt);
        EXPECT_EQ(channel->supportsCatchup, c.supported);
        EXPECT_EQ(channel->catchupDays, c.days);
    }
    // As with the archive value, 1 alone means yes; 2 does not mark the channel as adult.
    auto adult = item(1, "A");
    adult.is_adult = 1;
    EXPECT_TRUE(client.convertToChannel(adult, 4, {}, std::nullopt)->isAdult);
    adult.is_adult = 2;
    EXPECT_FALSE(client.convertToChannel(adult, 4, {}, std::nullopt)->isAdult);
}

TEST(XtreamChannelConversionTest, CategoryFallbacksAndTheDetailLine) {
    oslog::CaptureScope capture;
    auto client = clientFor("http://host", "u", "p");
    // The entry with an empty id is there for the item without a category id further down.
    XtreamCategoryMap map{{"1", "Sports"}, {"", "Blank id"}};

    // Id 9 is not in the map, so the item's own category name is the next choice, and
    // "Uncategorized" the last.
    auto unknownId = item(1, "A");
    unknownId.category_id = "9";
    unknownId.category_name = "From item";
    EXPECT_EQ(client.convertToChannel(unknownId, 1, map, std::nullopt)->category, "From item");
    unknownId.category_name.reset();
    EXPECT_EQ(client.convertToChannel(unknownId, 2, map, std::nullopt)->category, "Uncategorized");

    // An empty category name counts as present, so it is used instead of "Uncategorized". A map
    // entry for the id still comes before it.
    auto emptyName = item(1, "B");
    emptyName.category_id = "1";
    emptyName.category_name = "";
    EXPECT_EQ(client.convertToChannel(emptyName, 4, {}, std::nullopt)->category, "");
    EXPECT_EQ(client.convertToChannel(emptyName, 4, map, std::nullopt)->category, "Sports");

    // No id: the map is not consulted for the category, but the line tells whether it knows "".
    auto noId = item(1, "C");
    EXPECT_EQ(client.convertToChannel(noId, 3, map, std::nullopt)->category, "Uncategorized");

    EXPECT_TRUE(capture.contains("📝 XtreamChannel[1] 'A' -> category: 'From item' (category_id: 9, from_map: false)"));
    EXPECT_TRUE(
        capture.contains("📝 XtreamChannel[2] 'A' -> category: 'Uncategorized' (category_id: 9, from_map: false)"));
    EXPECT_TRUE(
        capture.contains("📝 XtreamChannel[3] 'C' -> category: 'Uncategorized' (category_id: nil, from_map: true)"));
    // The channels numbered 1 to 3 got a detail line. Number 4 was converted twice and must have
    // none, which keeps the log short for long channel lists.
    for (const auto& text : capture.texts()) EXPECT_EQ(text.find("XtreamChannel[4]"), std::string::npos);
}

}  // namespace
}  // namespace orvane
