/*
 * Checks the live-address scanner in two ways: against a table of hand-picked addresses, and
 * against the regular expression on generated ones. The table goes through parseXtreamLiveURL,
 * which also needs a usable id, while the generated addresses go through matchXtreamLiveURL, which
 * does not. The two entry points therefore differ on purpose for ids that match but do not
 * convert.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/services/playlist/catchup_url_builder.h"
#include "platform/foundation/regular_expression.h"

namespace orvane {
namespace {

// Percent-escapes are expected back unchanged, since the parser splits the address without
// decoding it. Leading zeros vanish in the id, as "00012" becomes 12.
TEST(XtreamLiveURL, ParsesTheLiveShapes) {
    struct Case {
        const char* url;
        std::optional<XtreamLiveURLParts> expected;
    };
    // The largest id here, 9223372036854775807, is the top of the signed 64-bit range; the
    // 20-digit one further down is beyond it and must give no result.
    const std::vector<Case> cases = {
        {"http://portal.example:8080/live/user/pass/123.ts",
         XtreamLiveURLParts{"http://portal.example:8080", "user", "pass", 123}},
        {"http://portal.example:8080/user/pass/123",
         XtreamLiveURLParts{"http://portal.example:8080", "user", "pass", 123}},
        {"https://portal.example/live/u%40x/p%2Fw/7.m3u8",
         XtreamLiveURLParts{"https://portal.example", "u%40x", "p%2Fw", 7}},
        // "live" as the user name when there are only three segments
        {"http://portal.example/live/pass/9", XtreamLiveURLParts{"http://portal.example", "live", "pass", 9}},
        {"http://portal.example/live/live/pass/9", XtreamLiveURLParts{"http://portal.example", "live", "pass", 9}},
        {"http://portal.example/u/p/9223372036854775807.ts",
         XtreamLiveURLParts{"http://portal.example", "u", "p", 9223372036854775807}},
        {"http://portal.example/u/p/00012.ts", XtreamLiveURLParts{"http://portal.example", "u", "p", 12}},
        // a final line break is allowed by the pattern's end anchor
        {"http://portal.example/u/p/5.ts\n", XtreamLiveURLParts{"http://portal.example", "u", "p", 5}},
        // no match
        {"http://portal.example/sub/user/pass/123.ts", std::nullopt},
        {"http://portal.example/movie/user/pass/123.ts", std::nullopt},
        {"http://portal.example/u/p/12345678901234567890.ts", std::nullopt},
        {"ftp://portal.example/u/p/1.ts", std::nullopt},
        {"rtmp://portal.example/u/p/1", std::nullopt},
        {"HTTP://portal.example/u/p/1", std::nullopt},
        {"http://portal.example/u/p/1a.ts", std::nullopt},
        {"http://portal.example/u/p/1.ts.bak", std::nullopt},
        {"http://portal.example/u/p/1.", std::nullopt},
        {"http://portal.example/u/p/1.ts?token=1", std::nullopt},
        {"http://portal.example/u//1.ts", std::nullopt},
        {"http:///u/p/1.ts", std::nullopt},
        {"http://portal.example/u/p/-1.ts", std::nullopt},
        {"http://portal.example/u/p/1.ts\n\n", std::nullopt},
        // Arabic-Indic digits satisfy the pattern but not the integer parse
        {"http://portal.example/u/p/\xD9\xA3.ts", std::nullopt},
    };
    // The address is printed on failure, as the loop alone would not tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(CatchupURLBuilder::parseXtreamLiveURL(c.url), c.expected) << c.url;
}

// The same 20-digit id that parseXtreamLiveURL refuses in the table above; here the other three
// parts must still come back.
TEST(XtreamLiveURL, MatchKeepsGroupsWhenTheIdDoesNotFit) {
    auto m = CatchupURLBuilder::matchXtreamLiveURL("http://p.example/u/p/12345678901234567890.ts");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->server, "http://p.example");
    EXPECT_EQ(m->username, "u");
    EXPECT_EQ(m->password, "p");
}

// The hand-written scanner must agree with the pattern it stands for, on odd input too.
TEST(XtreamLiveURL, AgreesWithThePatternOnGeneratedAddresses) {
    const auto* pattern = CatchupURLBuilder::xtreamLiveURLWithIDPattern();
    ASSERT_NE(pattern, nullptr);
    // The lists mix pieces that can match with pieces that cannot: wrong schemes, empty hosts and
    // segments, text outside ASCII, and a segment with a line break inside, which both sides
    // accept because only "/" separates segments.
    const std::vector<std::string> schemes = {"http://", "https://", "HTTP://", "ftp://", "http:/", ""};
    const std::vector<std::string> hosts = {"p.example", "p.example:8080", "", "h", "\xC3\xA9.example"};
    const std::vector<std::string> segments = {"live", "u", "p", "", "u%40x", "a b", "\xC3\xA9", "12", "x\ny"};
    // These endings probe the id segment and the end of the text: single and double line breaks, a
    // dot with nothing behind it, a second dot, a sign, and a combining mark directly after the
    // digits.
    const std::vector<std::string> lasts = {
        "12",
        "12.ts",
        "1a",
        "\xD9\xA3",
        "12.\xC3\xA9",
        "12._",
        "12.ts\n",
        "12\r\n",
        "12\xE2\x80\xA8",
        "12.",
        "",
        "12.ts\n\n",
        "12.a.b",
        "+1",
        "12\xCC\x81",
        "12.m3u8",
        "99999999999999999999",
        "12\x0b",
        "12.t-s",
    };
    // The fixed seed repeats the same sequence on each run, so a mismatch can be reproduced.
    std::mt19937 rng(1234);
    auto any = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string url = any(schemes) + any(hosts);
        // One to four segments plus the last one give two to five in all. Three and four can
        // match; two are too few, and five reach the scanner's limit of four.
        int count = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int k = 0; k < count; ++k) url += "/" + any(segments);
        url += "/" + any(lasts);
        auto regex = pattern->firstMatch(url);
        auto mine = CatchupURLBuilder::matchXtreamLiveURL(url);
        // Has to be an ASSERT: the lines below dereference both results, which is valid only once
        // they agree on whether there is a match.
        ASSERT_EQ(regex.has_value(), mine.has_value()) << url;
        // Both sides refused the address, so there are no groups to compare.
        if (!regex) continue;
        ++matched;
        EXPECT_EQ(regex->group(1).value_or(""), mine->server) << url;
        EXPECT_EQ(regex->group(2).value_or(""), mine->username) << url;
        EXPECT_EQ(regex->group(3).value_or(""), mine->password) << url;
    }
    // Guards against an empty success: if nearly all addresses were refused by both sides, the
    // group comparisons above would hardly run.
    EXPECT_GT(matched, 500);
}

}  // namespace
}  // namespace orvane
