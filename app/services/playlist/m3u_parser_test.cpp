/*
 * Runs the playlist parser end to end on fixture files and inline texts and compares the returned
 * channels, the text of thrown errors and the captured log lines. A parse is spawned as a
 * coroutine on the main executor while the test waits for its result. The log capture lives as
 * long as one test, so lines from several parses pile up in it, and a test that must prove a line
 * absent or count lines clears it first. Log texts are spelled out in the expectations, so
 * rewording a parser message breaks tests here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/m3u_parser.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

// Reads in binary mode so that CR LF pairs and a leading BOM arrive unchanged. A fixture that
// cannot be opened gives an empty string, which then shows up as the parser's "Empty M3U content"
// error and not as a file error.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(ORVANE_TESTDATA_DIR) + "/playlist/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

class M3UParserTest : public ::testing::Test {
protected:
    // The closure owns the text, and the coroutine reaches it through the closure, so the closure
    // has to stay alive until the task ends. An exception thrown by the parser comes out of
    // syncWait, which is what failure() relies on.
    M3UParser::ParseResult parse(std::string content) {
        auto handle = dispatch::spawn(dispatch::mainExecutor(),
                                      [this, content = std::move(content)]() -> dispatch::Task<M3UParser::ParseResult> {
                                          co_return co_await parser->parse(content, "test-source");
                                      });
        return dispatch::syncWait(handle);
    }
    // The error text of a failing parse.
    std::string failure(std::string content) {
        // Another exception type is not caught and ends the test as an unexpected throw.
        try {
            parse(std::move(content));
        } catch (const IPTVError& error) {
            return error.errorDescription().value_or("");
        }
        // A parse that succeeds returns this marker, so a comparison with an expected error text
        // fails with a readable message.
        return "no failure";
    }
    std::vector<std::string> names(const M3UParser::ParseResult& result) {
        std::vector<std::string> out;
        for (const auto& c : result.channels) out.push_back(c.name);
        return out;
    }

    // Members are built in this order and destroyed in reverse. The parser is constructed from the
    // logger, so the logger has to be declared before it, and the capture spans the life of both.
    oslog::CaptureScope capture;
    IPTVLogger logger{false};
    std::shared_ptr<M3UParser> parser = std::make_shared<M3UParser>(logger);
};

// BOM, CR LF, mixed quotes, option lines, a group line, duplicates, repeated identities, an address
// without entry and an entry without address.
TEST_F(M3UParserTest, RealWorldFixtureWithBOMAndCRLF) {
    auto result = parse(readFixture("bom_crlf.m3u"));
    EXPECT_EQ(result.epgURL, "http://epg.example/guide.xml.gz");
    ASSERT_EQ(names(result),
              (std::vector<std::string>{"Sport UHD", "News One HD", "News One HD", "Radio Hits", "News One HD"}));
    const auto& sport = result.channels[0];
    // Removing a duplicate does not renumber the rest: the first surviving channel carries 2 and
    // the fifth carries 6.
    EXPECT_EQ(sport.number, 2);
    EXPECT_EQ(sport.category, "Sport Extra");
    EXPECT_EQ(sport.epgId, "sport.uk");
    ASSERT_TRUE(sport.logo.remoteURL);
    EXPECT_EQ(sport.logo.remoteURL->absoluteString(), "http://logo.example/sport.png");
    EXPECT_EQ(sport.metadata.quality, StreamQuality::uhd4K);
    EXPECT_EQ(sport.streamUrl, "https://cdn.example/sport/manifest.mpd");
    EXPECT_EQ(sport.httpHeaders, std::nullopt);

    // Expected ids: python3 SHA-256 of the identity keys (see the identity test); the backup with
    // the same guide id and name gets the derived id of the second occurrence.
    EXPECT_EQ(sport.id.uuidString(), "CF9263C5-5576-9B15-5389-46FFE8DE7D78");
    EXPECT_EQ(result.channels[1].id.uuidString(), "8D79952A-0A86-DDD9-CBD6-4E748192FE72");
    EXPECT_EQ(result.channels[2].id.uuidString(), "89BDFE9E-FAD4-AF7F-C519-89970F4701F3");
    EXPECT_EQ(result.channels[2].category, "News backup");
    EXPECT_EQ(result.channels[3].id.uuidString(), "33BC49F5-4484-3449-6F07-14AFC7C01987");
    EXPECT_EQ(result.channels[4].id.uuidString(), "A6859EC5-DEA2-206A-2317-33F9F2819CB0");

    const auto& radio = result.channels[3];
    EXPECT_EQ(radio.category, "Radio");
    ASSERT_TRUE(radio.httpHeaders);
    EXPECT_EQ(radio.httpHeaders->userAgent, "RadioUA");
    EXPECT_EQ(radio.httpHeaders->origin, "http://o.example");

    // The last of two entries with the same address and category survives, at its own place.
    const auto& kept = result.channels[4];
    EXPECT_EQ(kept.number, 6);
    EXPECT_EQ(kept.streamId, 101);
    // The radio channel just before this one has headers and this one has none, so header options
    // do not carry over to the next channel.
    EXPECT_EQ(kept.httpHeaders, std::nullopt);

    EXPECT_TRUE(capture.contains("Starting M3U parsing for source: test-source (size: 1KB)"));
    EXPECT_TRUE(capture.contains("📊 M3U file has 22 lines to parse"));
    EXPECT_TRUE(
        capture.contains("⚠️ Found stream URL without channel info at line 18: http://orphan.example/stream.ts"));
    // The three counts belong together: 6 parsed channels minus 1 duplicate leave the 5 in the
    // result.
    EXPECT_TRUE(capture.contains("Parsed 6 channels from M3U"));
    EXPECT_TRUE(capture.contains("Removed 1 duplicate channels (same stream URL + category)"));
    EXPECT_TRUE(capture.contains("Final: 5 channels, 0 with catchup"));
}

TEST_F(M3UParserTest, HeaderCatchupDefaultsReachEveryChannel) {
    auto result = parse(readFixture("catchup_header.m3u"));
    EXPECT_EQ(result.epgURL, "http://epg.example/a.xml");
    ASSERT_EQ(names(result), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));
    const std::string source = "?utc={utc}&lutc={lutc}";
    // Alpha shows the header's own values, mode append and 3 days as in the logged line below.
    // Beta and Gamma have their own mode and days but still share the source and "+1.5", so the
    // defaults are merged value by value and not as a block.
    EXPECT_EQ(result.channels[0].catchup, (CatchupInfo{"append", source, "3", "+1.5"}));
    EXPECT_EQ(result.channels[0].catchupDays, 3);
    EXPECT_TRUE(result.channels[0].supportsCatchup);
    EXPECT_EQ(result.channels[0].id.uuidString(), "1D441243-EED2-D5D1-6F5B-C2A4EFA5EC58");
    EXPECT_EQ(result.channels[1].catchup, (CatchupInfo{"flussonic", source, "5", "+1.5"}));
    EXPECT_EQ(result.channels[1].catchupDays, 5);
    // Gamma's catch-up days and its timeshift text both come out as 2, although the header gives 3
    // days.
    EXPECT_EQ(result.channels[2].catchup, (CatchupInfo{"shift", source, "2", "+1.5"}));
    EXPECT_EQ(result.channels[2].timeshift, "2");
    EXPECT_EQ(result.channels[2].streamId, 33);
    EXPECT_EQ(result.channels[3].streamUrl, "http://d.example/ok.ts");
    EXPECT_EQ(result.channels[3].number, 4);
    EXPECT_TRUE(capture.contains("Found global catchup settings: mode=append, days=3"));
    EXPECT_TRUE(capture.contains("⚠️ Found stream URL without channel info at line 16: http://e.example/5.ts"));
    EXPECT_TRUE(capture.contains("Final: 4 channels, 4 with catchup"));
}

TEST_F(M3UParserTest, FailuresAndEmptyLists) {
    // Content of zero length has its own message. Blank lines alone are not empty content, so they
    // get as far as the header check and fail there.
    EXPECT_EQ(failure(""), "Invalid M3U format: Empty M3U content");
    // The start line is logged before the empty check throws, so even this failing parse leaves a
    // trace.
    EXPECT_TRUE(capture.contains("Starting M3U parsing for source: test-source (size: 0KB)"));
    EXPECT_EQ(failure("   \n\n\t\n"), "Invalid M3U format: Missing #EXTM3U header");
    EXPECT_EQ(failure("#EXTINF:-1,A\nhttp://a.example/1.ts\n"), "Invalid M3U format: Missing #EXTM3U header");

    capture.clear();
    // A header without entries is a valid playlist with zero channels, not an error.
    auto result = parse("#EXTM3U\n");
    EXPECT_TRUE(result.channels.empty());
    EXPECT_EQ(result.epgURL, std::nullopt);
    EXPECT_TRUE(capture.contains("Parsed 0 channels from M3U"));
    EXPECT_TRUE(capture.contains("Final: 0 channels, 0 with catchup"));
}

TEST_F(M3UParserTest, HeaderForms) {
    // The header mark is matched without regard to case and may stand anywhere in its line, after
    // blanks, a BOM or other text. The address below ends without a line break and must still be
    // read.
    for (const char* header : {"#extm3u", "   #EXTM3U", "\xEF\xBB\xBF#EXTM3U", "junk #ExtM3u junk"}) {
        auto result = parse(std::string(header) + "\n#EXTINF:-1,A\nhttp://a.example/1.ts");
        EXPECT_EQ(result.channels.size(), 1u) << header;
    }
    struct Case {
        const char* header;
        std::optional<std::string> epg;
        const char* logLine;  // nullptr: no catch-up line
    };
    // The expected values fix these rules: url-tvg wins over x-tvg-url even when it comes second,
    // a comma list stays one text, an unquoted guide address is not read, and an empty quoted one
    // gives an empty string instead of no value. Unquoted days are read, and days alone are logged
    // with mode none. Twenty nines overflow the number and count as no days at all.
    const std::vector<Case> cases = {
        {R"(#EXTM3U x-tvg-url="http://x" url-tvg="http://u")", "http://u", nullptr},
        {R"(#EXTM3U x-tvg-url="http://x,http://y")", "http://x,http://y", nullptr},
        {R"(#EXTM3U url-tvg=http://bare)", std::nullopt, nullptr},
        {R"(#EXTM3U url-epg="")", "", nullptr},
        {R"(#EXTM3U catchup="append")", std::nullopt, "Found global catchup settings: mode=append, days=0"},
        {R"(#EXTM3U catchup-days=7)", std::nullopt, "Found global catchup settings: mode=none, days=7"},
        {R"(#EXTM3U catchup-days="99999999999999999999")", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        // Without this, the line logged for catchup-days=7 would still be there when the
        // overflowing value is checked, and that case would fail.
        capture.clear();
        auto result = parse(std::string(c.header) + "\n");
        EXPECT_EQ(result.epgURL, c.epg) << c.header;
        bool logged = false;
        // Matching by the start of the line catches a catch-up line with any mode or days, which
        // the cases with nullptr need.
        for (const auto& text : capture.texts()) logged |= text.starts_with("Found global catchup settings");
        if (c.logLine)
            EXPECT_TRUE(capture.contains(c.logLine)) << c.header;
        else
            EXPECT_FALSE(logged) << c.header;
    }
}

TEST_F(M3UParserTest, LineBreaksAndLineNumbers) {
    // Includes U+0085, U+2028 and the vertical tab besides the usual breaks.
    for (const char* eol : {"\n", "\r\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\x0B"}) {
        std::string text = "#EXTM3U" + std::string(eol) + "#EXTINF:-1,A" + eol + "http://a.example/1.ts" + eol;
        auto result = parse(text);
        ASSERT_EQ(result.channels.size(), 1u);
        EXPECT_EQ(result.channels[0].streamUrl, "http://a.example/1.ts");
    }
    capture.clear();
    parse("#EXTM3U\r\n\r\nhttp://b.example/x.ts");
    EXPECT_TRUE(capture.contains("⚠️ Found stream URL without channel info at line 3: http://b.example/x.ts"));
}

TEST_F(M3UParserTest, EntryRules) {
    // Two entries, one address: the second entry, numbered 2.
    auto result = parse("#EXTM3U\n#EXTINF:-1,First\n#EXTINF:-1,Second\nhttp://a.example/1.ts\nhttp://a.example/2.ts\n");
    // The second entry replaces the open first one, which yields no channel but has used up number
    // 1. The first address closes the entry, so the next address has none to belong to.
    ASSERT_EQ(names(result), std::vector<std::string>{"Second"});
    EXPECT_EQ(result.channels[0].number, 2);
    EXPECT_TRUE(capture.contains("⚠️ Found stream URL without channel info at line 5: http://a.example/2.ts"));

    // Unrecognised address forms leave the entry open for the next real address.
    result = parse("#EXTM3U\n#EXTINF:-1,A\nmms://x\nsrt://x\nrtsps://x\nHTTP://x\n#comment\nudp://239.0.0.1:1234\n");
    // Schemes are compared exactly: rtsps is not taken for rtsp, nor HTTP in capitals for http.
    ASSERT_EQ(result.channels.size(), 1u);
    EXPECT_EQ(result.channels[0].streamUrl, "udp://239.0.0.1:1234");

    // Group lines: empty, padded, before any entry, repeated.
    result = parse(
        "#EXTM3U\n#EXTGRP:Early\n#EXTINF:-1 group-title=\"G\",A\n#EXTGRP:\nrtp://a\n"
        "#EXTINF:-1,B\n#EXTGRP:   Kids\n#EXTGRP:Teens\nrtsp://b\n");
    ASSERT_EQ(result.channels.size(), 2u);
    // The empty group line overrides the title "G" and leaves the category to the fallback.
    // "Early", which precedes both entries, reaches neither of them.
    EXPECT_EQ(result.channels[0].category, "Uncategorized");
    EXPECT_EQ(result.channels[1].category, "Teens");

    // The same address in two categories is two channels; the text example of duplicates.
    result = parse(
        "#EXTM3U\n#EXTINF:-1 group-title=\"News\",A\nhttp://u1\n#EXTINF:-1 group-title=\"News\",B\nhttp://u2\n"
        "#EXTINF:-1 group-title=\"News\",C\nhttp://u1\n#EXTINF:-1 group-title=\"Sport\",D\nhttp://u1\n");
    // A and C share address and category, so the earlier A goes and C keeps its place after B. D
    // has the same address but another category and stays.
    EXPECT_EQ(names(result), (std::vector<std::string>{"B", "C", "D"}));
    EXPECT_TRUE(capture.contains("Removed 1 duplicate channels (same stream URL + category)"));

    // Entry with an empty title, read when the running number is 3.
    result = parse("#EXTM3U\n#EXTINF:-1,A\n#EXTINF:-1,B\n#EXTINF:-1,\nhttp://a\n");
    // A and B get no address and no channel, yet both advance the running number that the
    // substitute title uses.
    ASSERT_EQ(names(result), std::vector<std::string>{"Channel 3"});
}

TEST_F(M3UParserTest, SameAddressAndNameInTwoCategoriesKeepsIdsUnique) {
    auto result = parse(
        "#EXTM3U\n#EXTINF:-1 group-title=\"A\",Same\nhttp://s.example/1\n"
        "#EXTINF:-1 group-title=\"B\",Same\nhttp://s.example/1\n");
    ASSERT_EQ(result.channels.size(), 2u);
    // Name and address are the same in both entries, so an id made from these alone would collide.
    EXPECT_NE(result.channels[0].id, result.channels[1].id);
    // A second load gives the same ids.
    auto again = parse(
        "#EXTM3U\n#EXTINF:-1 group-title=\"A\",Same\nhttp://s.example/1\n"
        "#EXTINF:-1 group-title=\"B\",Same\nhttp://s.example/1\n");
    // Ids that were random or depended on earlier parses would fail here.
    EXPECT_EQ(again.channels[0].id, result.channels[0].id);
    EXPECT_EQ(again.channels[1].id, result.channels[1].id);
}

TEST_F(M3UParserTest, ProgressLinesOnlyForTenMebibytesOrMore) {
    // Builds a text of exactly `size` bytes, which must be at least the 8 of the header line. A
    // comment line is 1 + 998 + 1 = 1000 bytes, so the rest that the last line fills is below 1000
    // bytes.
    auto build = [](std::size_t size) {
        std::string text = "#EXTM3U\n";
        const std::string comment = "#" + std::string(998, 'c') + "\n";
        while (text.size() + comment.size() <= size) text += comment;
        text += std::string(size - text.size(), 'x');  // one last ignored line makes the size exact
        return text;
    };
    auto progressLines = [&] {
        std::size_t n = 0;
        for (const auto& text : capture.texts()) n += text.starts_with("📊 Parsing progress: ");
        return n;
    };
    // One byte below 10 * 1024 * 1024 = 10485760, so the two sizes pin the limit from both sides.
    parse(build(10485759));
    EXPECT_EQ(progressLines(), 0u);
    capture.clear();
    std::string big = build(10485760);
    parse(big);
    // 10486 counted lines of 10487: one progress line after every 500th.
    EXPECT_EQ(progressLines(), 20u);
    // The first progress line comes after 500 of 10487 lines, which is 4.77 percent and is cut
    // down to 4, not rounded.
    EXPECT_TRUE(capture.contains("📊 Parsing progress: 4% (0 channels so far)"));
}

TEST_F(M3UParserTest, ParseYieldsToOtherMainThreadWork) {
    std::string text = "#EXTM3U\n";
    for (int i = 0; i < 3000; ++i)
        text += "#EXTINF:-1,C" + std::to_string(i) + "\nhttp://a.example/" + std::to_string(i) + "\n";
    bool parseDone = false;
    // Stays empty when the other work did not run at all, which tells that case apart from work
    // that ran too late.
    std::optional<bool> otherRanBeforeEnd;
    // The closure captures locals by reference, so they have to outlive the task; syncWait below
    // holds the test until it is finished.
    auto handle = dispatch::spawn(dispatch::mainExecutor(), [&]() -> dispatch::Task<void> {
        co_await parser->parse(text, "slices");
        parseDone = true;
    });
    // Queued after the parse on the same executor. A parse that ran through without giving way
    // would have set parseDone by then, and this would store false.
    dispatch::mainExecutor().enqueue([&] { otherRanBeforeEnd = !parseDone; });
    dispatch::syncWait(handle);
    ASSERT_TRUE(otherRanBeforeEnd.has_value());
    EXPECT_TRUE(*otherRanBeforeEnd);
}

}  // namespace
}  // namespace orvane
