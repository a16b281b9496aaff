/*
 * Runs guides held in memory, and two written to a temporary file, through XMLTVParser and
 * compares the channels, programmes, counters and errors that result. Guide text is mostly
 * assembled from programme() elements wrapped by tv(), and readText() reads it with a fresh
 * parser. Programmes arrive through the batch handler, not in the returned data, so the helper
 * keeps the batches beside that data. Tests that need the dropped count, the channels callback or
 * the exception itself drive a parser directly. The last test checks the channel validator without
 * any parsing.
 */
#include "app/services/guide/xmltv_parser.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane {
namespace {

// Keeps the batches as they were delivered, so a test can look at their boundaries; all() joins
// them in delivery order, which the parser promises is document order.
struct Read {
    XMLTVData data;
    std::vector<std::vector<XMLTVProgram>> batches;
    std::vector<XMLTVProgram> all() const {
        std::vector<XMLTVProgram> out;
        for (auto& b : batches) out.insert(out.end(), b.begin(), b.end());
        return out;
    }
};

Read readText(const std::string& xml, std::int64_t batchSize = 100, bool strict = false) {
    XMLTVParser parser(strict);
    Read r;
    // The handler copies the batch before the list goes back to the parser. The null channels
    // handler is deliberate input too: a caller that doesn't want the callback may leave it out.
    r.data = parser.parseText(xml, batchSize, nullptr, [&](std::vector<XMLTVProgram>& b) { r.batches.push_back(b); });
    return r;
}

std::string tv(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<tv generator-info-name=\"gen\">" + body + "</tv>";
}

// An empty `stop` leaves the attribute out altogether instead of writing stop="", so the default
// exercises a programme without an end. The arguments go in unescaped and must already be valid
// XML.
std::string programme(const std::string& channel, const std::string& start,
                      const std::string& inner = "<title>T</title>", const std::string& stop = "") {
    std::string s = "<programme channel=\"" + channel + "\" start=\"" + start + "\"";
    if (!stop.empty()) s += " stop=\"" + stop + "\"";
    return s + ">" + inner + "</programme>";
}

// One guide that covers the rules for repeated and untidy fields. Ids and catch-up ids lose their
// surrounding spaces, and for repeated titles and categories the last one wins. A channel with an
// empty name takes its id as the name.
TEST(XMLTVParser, ChannelsAndProgrammeFields) {
    auto r = readText(tv(R"(<channel id=" news1 "><display-name>News One</display-name><display-name>101</display-name>
<display-name>News One HD</display-name><icon src="http://img.example/n.png"/><url>http://news.example</url></channel>
<channel id="blank"><display-name></display-name></channel>
<programme channel="news1" start="20240101000000 +0000" stop="20240101010000 +0000" catchup-id=" c1 ">
 <title>First</title><title>Second</title><sub-title>Sub</sub-title><desc>  Line one
</desc><category>A</category><category>B</category><category>C</category>
 <rating system="MPAA"><value>PG</value></rating><star-rating><value>3/5</value></star-rating>
 <credits><director>D</director><actor role="x">A1</actor><actor>A2</actor><presenter>P</presenter></credits>
 <icon src="http://img.example/p.png" width="10"/><icon src="not a url"/>
 <episode-num system="xmltv_ns">0 . 12/13 . 0/3</episode-num><episode-num system="onscreen">S01E13</episode-num>
 <live/><new/></programme>)"));
    ASSERT_EQ(r.data.channels.size(), 2u);
    EXPECT_EQ(r.data.channels[0].id, "news1");
    // Three names are given and the last one, "News One HD", is kept, so the "101" in the middle
    // doesn't surface.
    EXPECT_EQ(r.data.channels[0].displayName, "News One HD");
    EXPECT_EQ(r.data.channels[0].iconURL->absoluteString(), "http://img.example/n.png");
    EXPECT_EQ(r.data.channels[0].url->absoluteString(), "http://news.example");
    EXPECT_EQ(r.data.channels[1].displayName, "blank");
    EXPECT_EQ(r.data.generatorName, "gen");
    // The returned data holds no programmes even though one was read: it has already left through
    // the batch handler.
    EXPECT_TRUE(r.data.programs.empty());
    auto all = r.all();
    ASSERT_EQ(all.size(), 1u);
    const auto& p = all[0];
    // The id is the channel id, an underscore and the start in seconds since 1970; 1704067200 is
    // midnight UTC on 1 January 2024. Two programmes with the same channel and start therefore
    // share an id.
    EXPECT_EQ(p.id, "news1_1704067200");
    EXPECT_EQ(p.title, "Second");
    EXPECT_EQ(p.subTitle, "Sub");
    EXPECT_EQ(p.description, "Line one");
    EXPECT_EQ(p.category, "C");
    EXPECT_EQ(p.rating, "PG");
    EXPECT_EQ(p.catchupId, "c1");
    ASSERT_TRUE(p.credits);
    EXPECT_EQ(p.credits->actors, (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(p.credits->directors, (std::vector<std::string>{"D"}));
    EXPECT_EQ(p.credits->presenters, (std::vector<std::string>{"P"}));
    // Two icons go in and one comes out, because "not a url" is left out without failing the
    // programme.
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_EQ(p.images[0].type, ProgramImage::ImageType::logo);
    ASSERT_TRUE(p.episodeInfo);
    EXPECT_EQ(p.episodeInfo->seasonNumber, 1);
    EXPECT_EQ(p.episodeInfo->episodeNumber, 13);
    // In xmltv_ns the numbers count from zero, so "0 . 12/13 . 0/3" means season 1, episode 13.
    // The total after the slash is already a count and stays 13. The onscreen "S01E13" names the
    // same season and episode but has no total, so the total must survive from the first element.
    EXPECT_EQ(p.episodeInfo->totalEpisodes, 13);
    EXPECT_TRUE(p.isLive);
    EXPECT_TRUE(p.isNew);
    EXPECT_EQ(p.endTime.timeIntervalSince1970(), 1704070800);
}

TEST(XMLTVParser, EpisodeNumberSystems) {
    struct Case {
        const char* system;  // nullptr: no attribute
        const char* text;
        std::optional<std::int64_t> season, episode, total;
    };
    // The total comes from the episode part alone: "1.9/12.0/1" gives season 2, episode 10 of 12,
    // while the 3 in "0/3.4." belongs to the season and is ignored. Without a system attribute,
    // "S03E04" is read like onscreen text. Under another system a bare number such as "7" is taken
    // as the episode as it stands, with no one added.
    const Case cases[] = {
        {"xmltv_ns", "0.4.", 1, 5, std::nullopt},
        {"xmltv_ns", "1.9/12.0/1", 2, 10, 12},
        {"xmltv_ns", "0/3.4.", 1, 5, std::nullopt},
        {"xmltv_ns", "3", std::nullopt, std::nullopt, std::nullopt},
        {"xmltv_ns", " 2 . 0 . ", 3, 1, std::nullopt},
        {"onscreen", "S01E05", 1, 5, std::nullopt},
        {"onscreen", "s2e10 part two", 2, 10, std::nullopt},
        {"onscreen", "Episode 5", std::nullopt, std::nullopt, std::nullopt},
        {nullptr, "S03E04", 3, 4, std::nullopt},
        {"dd_progid", "7", std::nullopt, 7, std::nullopt},
        {"dd_progid", "EP0123.45", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string attr = c.system ? std::string(" system=\"") + c.system + "\"" : "";
        auto r = readText(
            tv(programme("a", "20240101000000", std::string("<episode-num") + attr + ">" + c.text + "</episode-num>")));
        auto all = r.all();
        ASSERT_EQ(all.size(), 1u);
        const auto& e = all[0].episodeInfo;
        // When none of the three numbers can be read, the programme must carry no episode info at
        // all, not an object with empty fields.
        bool any = c.season || c.episode || c.total;
        ASSERT_EQ(e.has_value(), any) << c.text;
        if (!e) continue;
        EXPECT_EQ(e->seasonNumber, c.season) << c.text;
        EXPECT_EQ(e->episodeNumber, c.episode) << c.text;
        EXPECT_EQ(e->totalEpisodes, c.total) << c.text;
    }
}

// A missing stop, or one equal to the start, gives a length of one hour. Batch size 0 delivers
// everything in one last batch.
TEST(XMLTVParser, TimesAndDroppedProgrammes) {
    XMLTVParser parser;
    std::vector<XMLTVProgram> got;
    parser.parseText(tv(programme("a", "20240101120000 +0000") +                                  // no stop: one hour
                        programme("a", "20240101130000", "<title>x</title>", "20240101130000") +  // stop == start
                        programme("a", "garbage") +  // undecodable start: dropped
                        "<programme channel=\"a\" stop=\"20240101130000\"><title>n</title></programme>" +
                        "<programme channel=\"a\"><title>none</title></programme>" +
                        "<programme start=\"20240101120000\"><title>no channel</title></programme>" +
                        programme("a", "20240101140000", "")),
                     0, nullptr, [&](std::vector<XMLTVProgram>& b) { got.insert(got.end(), b.begin(), b.end()); });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].endTime - got[0].startTime, 3600);
    EXPECT_EQ(got[1].endTime - got[1].startTime, 3600);
    EXPECT_EQ(got[2].title, "Untitled Program");
    // Seven programmes go in and three come out, yet the expected count is two, so the counter
    // can't be taken as the difference between input and output.
    EXPECT_EQ(parser.droppedProgramCount(), 2);
}

TEST(XMLTVParser, BatchesAndChannelCallback) {
    std::string body;
    // The prefix has 13 digits, so `i` supplies the 14th and must stay a single digit; the starts
    // run from second 0 to second 4.
    for (int i = 0; i < 5; ++i) body += programme("a", "2024010100000" + std::to_string(i));
    body += "<channel id=\"late\"/>";
    XMLTVParser parser;
    std::vector<std::size_t> sizes;
    std::optional<std::size_t> channelsAtFirst;
    auto data = parser.parseText(
        tv("<channel id=\"a\"/>" + body), 2, [&](const std::vector<XMLTVChannel>& c) { channelsAtFirst = c.size(); },
        [&](std::vector<XMLTVProgram>& b) { sizes.push_back(b.size()); });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
    // The callback runs at the first programme, when only channel "a" has been read. The "late"
    // channel, which follows the programmes, is found only in the returned data, which lists both.
    EXPECT_EQ(channelsAtFirst, 1u);
    EXPECT_EQ(data.channels.size(), 2u);
}

TEST(XMLTVParser, RefusesWhatIsNotAGuide) {
    struct Case {
        std::string text;
        XMLTVParsingError::Case error;
    };
    // The entity case grows sixteenfold at each level: 1,000 characters in `a` become 16,000 in
    // `b`, 256,000 in `c`, 4,096,000 in `d` and 65,536,000 in `e`. The document itself is under 2
    // KB, so the ratio is far above the limit of 50.
    const Case cases[] = {
        {"", XMLTVParsingError::Case::emptyData},
        {"<html><body>login</body></html>", XMLTVParsingError::Case::invalidFormat},
        {"<tv><programme channel=\"a\" start=\"20240101000000\"></tv>", XMLTVParsingError::Case::xmlParsingFailed},
        // Entities defined inside the document expand only within a bound.
        {"<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY a \"" + std::string(1000, 'x') +
             "\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
             "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
             "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
             "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
             "<tv><channel id=\"x\"><display-name>&e;</display-name></channel></tv>",
         XMLTVParsingError::Case::xmlParsingFailed},
    };
    for (const auto& c : cases) {
        XMLTVParser parser;
        try {
            parser.parseText(c.text, 10, nullptr, nullptr);
            // Reached only when parseText() returns normally; without it, a wrongly accepted
            // document would pass the test in silence.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 40);
        } catch (const XMLTVParsingError& e) {
            EXPECT_EQ(e.kind(), c.error) << e.what();
        }
    }
}

TEST(XMLTVParser, SmallInternalEntitiesExpandAndExternalOnesAreNotFetched) {
    auto r = readText(
        "<?xml version=\"1.0\"?><!DOCTYPE tv SYSTEM \"http://127.0.0.1:1/xmltv.dtd\" [<!ENTITY n \"News\">"
        "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><tv><channel id=\"x\"><display-name>&n; &ext;</display-name>"
        "</channel></tv>");
    ASSERT_EQ(r.data.channels.size(), 1u);
    // `&n;` expands to "News", while `&ext;` adds nothing and doesn't fail the reading. The space
    // between them is trimmed off the end.
    EXPECT_EQ(r.data.channels[0].displayName, "News");
}

// The same guide, with a channel but no programmes, is refused in strict mode and accepted
// otherwise.
TEST(XMLTVParser, StrictParserNeedsProgrammes) {
    XMLTVParser parser(true);
    EXPECT_THROW(parser.parseText(tv("<channel id=\"a\"/>"), 10, nullptr, nullptr), XMLTVParsingError);
    XMLTVParser lenient(false);
    EXPECT_EQ(lenient.parseText(tv("<channel id=\"a\"/>"), 10, nullptr, nullptr).channels.size(), 1u);
}

TEST(XMLTVParser, ReadsAFileInPiecesAndChecksItsHead) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's file.
    auto path = std::filesystem::temp_directory_path() / ("xmltv_parser_test_" + std::to_string(::getpid()) + ".xml");
    {
        // The inner block closes the stream, so the whole text is written out before the parser
        // opens the file.
        std::ofstream out(path);
        out << "<!-- " << std::string(70000, ' ') << " -->\n<tv>";
        for (int i = 0; i < 3000; ++i) out << programme("c", std::to_string(20240101000000LL + i * 100));
        out << "</tv>";
    }
    XMLTVParser parser;
    std::size_t count = 0;
    // The comment pushes "<tv" past the head check's window.
    EXPECT_THROW(parser.parse(path, 1000, nullptr, [&](auto& b) { count += b.size(); }), XMLTVParsingError);
    {
        std::ofstream out(path);
        // The head check looks at text, not structure: "<!DOCTYPE tv" inside a comment is enough
        // to pass it. The 70,000 spaces then make the real content start far into the file, so the
        // reading has to go on past its first bytes.
        out << "<!-- <!DOCTYPE tv " << std::string(70000, ' ') << " -->\n<tv>";
        for (int i = 0; i < 3000; ++i) out << programme("c", "20240101000000 +0000");
        out << "</tv>";
    }
    parser.parse(path, 1000, nullptr, [&](auto& b) { count += b.size(); });
    // `count` isn't reset after the refused reading, so exactly 3000 also shows that the refusal
    // delivered no programmes. The 3000 programmes have the same channel and start, and they are
    // still passed on without being merged.
    EXPECT_EQ(count, 3000u);
    std::filesystem::remove(path);
    EXPECT_THROW(parser.parse(path, 1000, nullptr, nullptr), std::system_error);
}

// Issues come back as a list in a fixed order, the id before the name or icon. A relative
// "logo.png" counts as an invalid icon URL, whereas a channel without an icon gets no icon issue.
TEST(XMLTVModelValidator, ChannelIssues) {
    XMLTVModelValidator v;
    XMLTVChannel c{"a b", "A", foundation::URL::fromString("logo.png"), std::nullopt, {}, {}};
    auto issues = v.validateChannel(c);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0], (ValidationIssue{ValidationSeverity::warning, "Channel ID contains spaces"}));
    EXPECT_EQ(issues[1].message, "Invalid icon URL");
    XMLTVChannel empty{};
    auto e = v.validateChannel(empty);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].message, "Channel ID is empty");
    EXPECT_EQ(e[1].message, "Channel display name is empty");
}

}  // namespace
}  // namespace orvane
