/*
 * Checks how one playlist entry is read, from its #EXTINF line to the finished channel. The line
 * is split into attributes and title, the attributes fill a ChannelInfo, and later option and
 * header lines amend that same object in place. makeChannel then combines it with the stream
 * address and the catchup settings of the playlist header. Order matters at several points,
 * because a later attribute or option can replace what an earlier one set. A randomised test also
 * holds the attribute scanner to a regular expression.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/m3u_parser.h"
#include "app/services/playlist/m3u_text.h"
#include "platform/foundation/regular_expression.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

// Supplies a parser for the tests that call its member functions; tests of static functions alone
// use plain TEST.
class M3UEntryTest : public ::testing::Test {
protected:
    // The number is the entry's place in the list: it becomes the channel number and part of the
    // fallback name when there is no title.
    ChannelInfo entry(std::string_view line, std::int64_t number = 1) { return parser.parseEXTINF(line, number); }

    // Must stay ahead of parser, which is built from it.
    IPTVLogger logger{false};
    M3UParser parser{logger};
};

TEST(M3UEntrySplit, FirstCommaOutsideQuotesSeparatesTitle) {
    struct Case {
        const char* text;
        const char* attributes;
        const char* title;
    };
    // Text without a comma is all title and leaves the attributes empty. Inside single quotes a
    // double quote opens nothing, so a='it"s' closes normally and the comma after it separates. An
    // unclosed quote hides the comma, and the fallback applies: -1 t="a,b is cut into -1 t="a and
    // b. Blanks around the title are trimmed.
    const std::vector<Case> cases = {
        {R"(-1 tvg-name="A, B" group-title="News",Title, with, commas)", R"(-1 tvg-name="A, B" group-title="News")",
         "Title, with, commas"},
        {R"(-1 tvg-id="x")", "", R"(-1 tvg-id="x")"},
        {R"(-1 tvg-name="X",)", R"(-1 tvg-name="X")", ""},
        {R"(-1 a='it"s',T)", R"(-1 a='it"s')", "T"},
        {"-1,  Title \t", "-1", "Title"},
        // every comma inside quotes: the first comma of all still separates
        {R"(-1 x=",,y")", R"(-1 x=")", R"(,y")"},
        {R"(-1 t="a,b)", R"(-1 t="a)", "b"},
        // a comma joined by a combining mark is no separator
        {"-1 a=1,\xCC\x81x,Title", "-1 a=1,\xCC\x81x", "Title"},
    };
    for (const auto& c : cases) {
        auto split = M3UParser::splitEXTINF(c.text);
        EXPECT_EQ(split.attributes, c.attributes) << c.text;
        EXPECT_EQ(split.title, c.title) << c.text;
    }
}

struct AttributeCase {
    const char* line;
    // A function per row, since rows look at different fields. It returns void, which the ASSERT_
    // macros need.
    std::function<void(const ChannelInfo&)> check;
};

// Attributes are applied from left to right, and for many keys the last one decides. A second,
// empty tvg-id clears the first; radio="true" turns the category into Radio only if no group-title
// follows; an unreadable resolution wipes the quality that hd="1" had set. The catchup mode and
// day count are exceptions, where the more specific attribute wins in either position.
TEST_F(M3UEntryTest, AttributeRules) {
    // Takes the log lines of the loop, such as the fallback-name warning of the row without a
    // title; nothing here reads them.
    oslog::CaptureScope quiet;
    using Q = StreamQuality;
    // An empty value and a blank one differ: group-title="" gives "Uncategorized", while three
    // spaces are trimmed to an empty category that stays empty. Likewise a blank guide id is
    // present but empty. Day counts accept a sign, and text that is no number or does not fit 64
    // bits leaves the field unset instead of being clamped.
    const std::vector<AttributeCase> cases = {
        {R"(#EXTINF:-1 TVG-ID="a",T)", [](auto& e) { EXPECT_EQ(e.epgId, "a"); }},
        {R"(#EXTINF:-1 tvg-id="a" tvg-id="",T)", [](auto& e) { EXPECT_EQ(e.epgId, std::nullopt); }},
        {R"(#EXTINF:-1 xmltv_id="  ",T)", [](auto& e) { EXPECT_EQ(e.epgId, ""); }},
        {R"(#EXTINF:-1 group-title="",T)", [](auto& e) { EXPECT_EQ(e.category, "Uncategorized"); }},
        {R"(#EXTINF:-1 group-title="   ",T)", [](auto& e) { EXPECT_EQ(e.category, ""); }},
        {R"(#EXTINF:-1 genre=" Docs ",T)", [](auto& e) { EXPECT_EQ(e.category, "Docs"); }},
        {R"(#EXTINF:-1 group-title=News Sports,T)",
         [](auto& e) {
             // An unquoted value ends at the first space, so "Sports" is left without an equals
             // sign and is dropped.
             EXPECT_EQ(e.category, "News");
             EXPECT_TRUE(e.customFields.empty());
         }},
        {R"(#EXTINF:-1 tvg-logo='http://l.example/a.png',T)",
         [](auto& e) {
             // ASSERT, because the next line dereferences the optional.
             ASSERT_TRUE(e.logo.remoteURL);
             EXPECT_EQ(e.logo.remoteURL->absoluteString(), "http://l.example/a.png");
             // The symbol stays set next to the remote address.
             EXPECT_EQ(e.logo.systemImage, "tv");
         }},
        {R"(#EXTINF:-1 logo="not an address",T)", [](auto& e) { EXPECT_FALSE(e.logo.remoteURL); }},
        {R"(#EXTINF:-1 radio="true" group-title="Music",T)", [](auto& e) { EXPECT_EQ(e.category, "Music"); }},
        {R"(#EXTINF:-1 group-title="Music" radio="true",T)", [](auto& e) { EXPECT_EQ(e.category, "Radio"); }},
        {R"(#EXTINF:-1 group-title="Music" radio="no",T)", [](auto& e) { EXPECT_EQ(e.category, "Music"); }},
        {R"(#EXTINF:-1 catchup-days="abc",T)", [](auto& e) { EXPECT_EQ(e.catchupDays, std::nullopt); }},
        {R"(#EXTINF:-1 catchup-days="-3",T)", [](auto& e) { EXPECT_EQ(e.catchupDays, -3); }},
        {R"(#EXTINF:-1 catchup_days=+5,T)", [](auto& e) { EXPECT_EQ(e.catchupDays, 5); }},
        {R"(#EXTINF:-1 catchup-days="99999999999999999999",T)",
         [](auto& e) { EXPECT_EQ(e.catchupDays, std::nullopt); }},
        {R"(#EXTINF:-1 timeshift="4",T)",
         [](auto& e) {
             // One numeric timeshift fills three fields. An explicit mode, as in the two rows
             // after this one, replaces "shift" whether it stands before or after.
             EXPECT_EQ(e.timeshift, "4");
             EXPECT_EQ(e.catchupMode, "shift");
             EXPECT_EQ(e.catchupDays, 4);
         }},
        {R"(#EXTINF:-1 catchup="flussonic" timeshift="4",T)", [](auto& e) { EXPECT_EQ(e.catchupMode, "flussonic"); }},
        {R"(#EXTINF:-1 timeshift="4" catchup-type="append",T)", [](auto& e) { EXPECT_EQ(e.catchupMode, "append"); }},
        {R"(#EXTINF:-1 timeshift="x",T)",
         [](auto& e) {
             // The text is kept even though it is no number, but no mode is derived from it.
             EXPECT_EQ(e.timeshift, "x");
             EXPECT_EQ(e.catchupMode, std::nullopt);
         }},
        {R"(#EXTINF:-1 catchup-days="7" tvg-rec="3",T)",
         [](auto& e) {
             // tvg-rec supplies the days only where catchup-days is absent; the next two rows show
             // the swapped order giving 7 and tvg-rec alone giving 3.
             EXPECT_EQ(e.catchupDays, 7);
             EXPECT_EQ(e.tvgRec, "3");
         }},
        {R"(#EXTINF:-1 tvg-rec="3" catchup-days="7",T)", [](auto& e) { EXPECT_EQ(e.catchupDays, 7); }},
        {R"(#EXTINF:-1 tvg-rec="3",T)", [](auto& e) { EXPECT_EQ(e.catchupDays, 3); }},
        {R"(#EXTINF:-1 catchup-correction="+1.5",T)", [](auto& e) { EXPECT_EQ(e.catchupCorrection, "+1.5"); }},
        {R"(#EXTINF:-1 catchup-correction="1h",T)", [](auto& e) { EXPECT_EQ(e.catchupCorrection, std::nullopt); }},
        {R"(#EXTINF:-1 catchup-source="?utc={utc}" catchup=" default ",T)",
         [](auto& e) {
             // The equals sign and braces inside the quotes belong to the value.
             EXPECT_EQ(e.catchupSource, "?utc={utc}");
             EXPECT_EQ(e.catchupMode, "default");
         }},
        {R"(#EXTINF:-1 adult="1",T)", [](auto& e) { EXPECT_EQ(e.customFields.at("adult"), "true"); }},
        {R"(#EXTINF:-1 censored="TRUE",T)", [](auto& e) { EXPECT_EQ(e.customFields.at("adult"), "true"); }},
        {R"(#EXTINF:-1 adult="yes",T)", [](auto& e) { EXPECT_FALSE(e.customFields.contains("adult")); }},
        {R"(#EXTINF:-1 hd="true",T)", [](auto& e) { EXPECT_EQ(e.metadata.quality, Q::hd); }},
        {R"(#EXTINF:-1 uhd="1",T)", [](auto& e) { EXPECT_EQ(e.metadata.quality, Q::uhd4K); }},
        {R"(#EXTINF:-1 4k=1,T)", [](auto& e) { EXPECT_EQ(e.metadata.quality, Q::uhd4K); }},
        {R"(#EXTINF:-1 video-resolution="1920x1080",T)", [](auto& e) { EXPECT_EQ(e.metadata.quality, Q::fullHD); }},
        {R"(#EXTINF:-1 hd="1" resolution="weird",T)", [](auto& e) { EXPECT_EQ(e.metadata.quality, std::nullopt); }},
        {R"(#EXTINF:-1 tvg-language="en" language="",T)",
         [](auto& e) { EXPECT_EQ(e.metadata.language, std::nullopt); }},
        {R"(#EXTINF:-1 tvg-country="UK" codec="h264" aspect-ratio="16:9",T)",
         [](auto& e) {
             EXPECT_EQ(e.metadata.country, "UK");
             EXPECT_EQ(e.metadata.codec, "h264");
             EXPECT_EQ(e.metadata.aspectRatio, "16:9");
         }},
        {R"(#EXTINF:-1 audio-language="en" audio-track="de" subtitle-language="fr",T)",
         [](auto& e) {
             // Two different keys add to one list, in the order written.
             ASSERT_EQ(e.audioTracks.size(), 2u);
             EXPECT_EQ(e.audioTracks[0].language, "en");
             EXPECT_EQ(e.audioTracks[1].language, "de");
             // Ids are checked for being distinct and well formed, not for a fixed value.
             EXPECT_NE(e.audioTracks[0].id, e.audioTracks[1].id);
             EXPECT_TRUE(foundation::UUID::fromString(e.audioTracks[0].id));
             // The metadata holds the same tracks, so the two lists must be kept in step.
             EXPECT_EQ(e.metadata.audioTracks, e.audioTracks);
             ASSERT_EQ(e.subtitleTracks.size(), 1u);
             EXPECT_EQ(e.metadata.subtitleTracks, e.subtitleTracks);
         }},
        {R"(#EXTINF:-1 tvg-name="X",)", [](auto& e) { EXPECT_EQ(e.name, "X"); }},
        {R"(#EXTINF:-1 tvg-name="X",Title)", [](auto& e) { EXPECT_EQ(e.name, "Title"); }},
        {R"(#EXTINF:-1,)", [](auto& e) { EXPECT_EQ(e.name, "Channel 7"); }},
        {R"(#EXTINF:-1 tvg-chno="5" user-agent="A" tvg-shift="2",T)",
         [](auto& e) {
             // As attributes these stay in the custom fields. In particular user-agent does not
             // set httpUserAgent, unlike the option and header lines tested further down, and
             // tvg-shift is filed under "timeshift".
             EXPECT_EQ(e.customFields.at("tvg-chno"), "5");
             EXPECT_EQ(e.customFields.at("user-agent"), "A");
             EXPECT_EQ(e.customFields.at("timeshift"), "2");
             EXPECT_EQ(e.httpUserAgent, std::nullopt);
         }},
        {R"(#EXTINF:-1 tvg-name="Première" group-title="Россия" КЛЮЧ="v",T)",
         [](auto& e) {
             EXPECT_EQ(e.category, "Россия");
             // Keys are lower-cased beyond ASCII.
             EXPECT_EQ(e.customFields.at("ключ"), "v");
         }},
        {R"(#EXTINF:-1 a--b=c x-=y,T)",
         [](auto& e) {
             // A key is made of words joined by single hyphens. In a--b=c the double hyphen breaks
             // the key, so it starts at b; x-=y ends in a hyphen and yields no pair.
             EXPECT_EQ(e.customFields.at("b"), "c");
             EXPECT_EQ(e.customFields.size(), 1u);
         }},
        {R"(#EXTINF:-1 group-title="News,T)", [](auto& e) { EXPECT_EQ(e.category, R"("News)"); }},
        {R"(#EXTINF:-1 tvg-id= group-title="G",T)",
         [](auto& e) {
             // A bare equals sign followed by a space is no pair, and the next attribute is still
             // read normally.
             EXPECT_EQ(e.epgId, std::nullopt);
             EXPECT_EQ(e.category, "G");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The 7 is what the row without title or tvg-name expects in "Channel 7". A failed ASSERT_
        // leaves just the row's function, so the remaining rows still run.
        c.check(entry(c.line, 7));
    }
}

TEST_F(M3UEntryTest, EmptyTitleLogsTheFallbackName) {
    // Must be open before the entry is parsed, as the warning is written during parsing.
    oslog::CaptureScope capture;
    auto e = entry("#EXTINF:-1,", 12);
    EXPECT_EQ(e.name, "Channel 12");
    EXPECT_TRUE(capture.contains("⚠️ Empty channel title found at channel #12. Using fallback name: Channel 12"));
}

TEST_F(M3UEntryTest, RepeatedAttributeStepReplacesCustomFields) {
    ChannelInfo e = entry(R"(#EXTINF:-1 foo="1" tvg-language="en",T)");
    // Takes the attribute part alone, without the #EXTINF prefix or a title. The custom fields are
    // replaced as a whole, whereas the metadata is added to.
    M3UParser::parseAttributes(R"(bar="2")", e);
    EXPECT_FALSE(e.customFields.contains("foo"));
    EXPECT_EQ(e.customFields.at("bar"), "2");
    EXPECT_EQ(e.metadata.language, "en");  // kept from the entry's earlier metadata
}

// The scanner stands for the attribute pattern. The generated keys are ones no row claims, so
// every match lands in the custom fields as (lower-cased key, trimmed value, the last one winning)
// and the two can be compared through the entry.
TEST(M3UAttributeScanner, AgreesWithThePatternOnGeneratedText) {
    // Group 1 is the key; groups 2 to 4 are the double-quoted, single-quoted and bare value. The
    // raw string needs its own delimiter because the pattern itself contains a parenthesis
    // followed by a quote.
    auto pattern = foundation::RegularExpression::make(R"re((\w+(?:-\w+)*)=(?:"([^"]*)"|'([^']*)'|([^\s]+)))re");
    ASSERT_TRUE(pattern);
    // Chosen to collide at the borders of keys, quotes and blanks, with multi-byte characters that
    // a byte-wise scanner could class differently from the pattern.
    const std::vector<std::string> pieces = {
        "k",        "Key",          "x-y", "-",   "=",  "\"",       "'",
        " ",        "\t",           "v",   "a b", "_",  "é",        "\xCC\x81",
        "\xC2\xA0", "\xE2\x80\x8D", ",",   "1",   "--", "\xD9\xA3", "\xE3\x80\x80",
        "\n",       "==",
    };
    // The fixed seed makes a failure repeatable, though another standard library may draw
    // different texts, since the distributions are not specified exactly.
    std::mt19937 rng(99);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 14);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int k = length(rng); k > 0; --k) text += pieces[pick(rng)];
        std::unordered_map<std::string, std::string> expected;
        for (const auto& m : pattern->matches(text)) {
            std::string key = m3u::lowercasedText(*m.group(1));
            // At most one of the three value groups takes part in a match. An empty quoted value
            // does take part, as an empty string, so "" is not mistaken for a missing group.
            std::string value = m.group(2).value_or(m.group(3).value_or(m.group(4).value_or("")));
            // Assignment lets a repeated key keep its last value, as the parser does.
            expected[key] = std::string(m3u::entryTrim(value));
        }
        ChannelInfo e;
        M3UParser::parseAttributes(text, e);
        // Stops at the first difference and prints the text that caused it.
        ASSERT_EQ(e.customFields, expected) << text;
    }
}

TEST_F(M3UEntryTest, VLCOptionsAndKodiProperties) {
    ChannelInfo e = entry("#EXTINF:-1,T");
    parser.parseVLCOption("#EXTVLCOPT:http-user-agent=Agent/1.0", e);
    // Blanks around key and value are dropped and the key's case is ignored.
    parser.parseVLCOption("#EXTVLCOPT: HTTP-Referrer = http://ref.example/ ", e);
    parser.parseVLCOption("#EXTVLCOPT:http-origin=http://o.example", e);
    parser.parseVLCOption("#EXTVLCOPT:network-caching=1000", e);
    // Reaches the option map but not httpUserAgent, which keeps the value from the http- form.
    parser.parseVLCOption("#EXTVLCOPT:user-agent=Other", e);
    // Without an equals sign the line has no effect.
    parser.parseVLCOption("#EXTVLCOPT:no-equals-sign", e);
    EXPECT_EQ(e.httpUserAgent, "Agent/1.0");
    EXPECT_EQ(e.httpReferrer, "http://ref.example/");
    EXPECT_EQ(e.httpOrigin, "http://o.example");
    EXPECT_EQ(e.streamOptions.at("user-agent"), "Other");  // the plain option replaced the mapped one
    EXPECT_EQ(e.streamOptions.at("referrer"), "http://ref.example/");
    EXPECT_EQ(e.streamOptions.at("network-caching"), "1000");
    // Five lines were accepted, but http-user-agent and user-agent share one key, which makes
    // four.
    EXPECT_EQ(e.streamOptions.size(), 4u);

    // Kodi properties go into the same option map as the VLC ones. The three long adaptive names
    // are stored under short keys, and other names are kept in lower case.
    parser.parseKodiProperty("#KODIPROP:inputstream.adaptive.manifest_type=mpd", e);
    parser.parseKodiProperty("#KODIPROP:inputstream.adaptive.license_type=com.widevine.alpha", e);
    parser.parseKodiProperty("#KODIPROP:inputstream.adaptive.license_key=https://lic.example/k", e);
    parser.parseKodiProperty("#KODIPROP:MimeType=application/dash+xml", e);
    parser.parseKodiProperty("#KODIPROP:custom.thing=1", e);
    EXPECT_EQ(e.streamOptions.at("inputstream"), "mpd");
    EXPECT_EQ(e.streamOptions.at("license-type"), "com.widevine.alpha");
    EXPECT_EQ(e.streamOptions.at("license-key"), "https://lic.example/k");
    EXPECT_EQ(e.streamOptions.at("mimetype"), "application/dash+xml");
    EXPECT_EQ(e.streamOptions.at("custom.thing"), "1");
}

TEST_F(M3UEntryTest, UnknownOptionKeysWriteADebugLine) {
    oslog::CaptureScope capture;
    // Debug lines are switched on for this subsystem just for the length of the test.
    oslog::setDebugEnabled("com.Orvane.iptv", true);
    ChannelInfo e = entry("#EXTINF:-1,T");
    parser.parseVLCOption("#EXTVLCOPT:Deinterlace=1", e);
    parser.parseKodiProperty("#KODIPROP:foo=bar", e);
    EXPECT_TRUE(capture.contains("🔍 VLC option: deinterlace = 1"));
    EXPECT_TRUE(capture.contains("🔍 Kodi property: foo = bar"));
    // The checks above are EXPECT_, which do not leave the test on failure, so the switch is still
    // set back for later tests.
    oslog::setDebugEnabled("com.Orvane.iptv", false);
}

TEST_F(M3UEntryTest, HTTPHeaderLines) {
    ChannelInfo e = entry("#EXTINF:-1,T");
    // Known headers fill their own fields; others become stream options with a lower-case key, and
    // the number 3 is stored as text.
    parser.parseHTTPHeaders(R"(#EXTHTTP:{"User-Agent":"A","Referer":"B","X-Count":3})", e);
    EXPECT_EQ(e.httpUserAgent, "A");
    EXPECT_EQ(e.httpReferrer, "B");
    EXPECT_EQ(e.streamOptions.at("x-count"), "3");
    // This spelling sets the same field as "Referer" above.
    parser.parseHTTPHeaders(R"(#EXTHTTP:{"referrer":"C"})", e);
    EXPECT_EQ(e.httpReferrer, "C");
    EXPECT_EQ(e.httpUserAgent, "A");  // field by field

    ChannelInfo plain = entry("#EXTINF:-1,T");
    // Text that is not JSON is read as a key=value pair and becomes a stream option, leaving
    // httpUserAgent unset.
    parser.parseHTTPHeaders("#EXTHTTP:user-agent=A", plain);
    parser.parseHTTPHeaders("#EXTHTTP:[1,2]", plain);
    parser.parseHTTPHeaders("#EXTHTTP:nothing", plain);
    EXPECT_EQ(plain.httpUserAgent, std::nullopt);
    EXPECT_EQ(plain.streamOptions.at("user-agent"), "A");
    // The JSON array and the text without an equals sign added nothing.
    EXPECT_EQ(plain.streamOptions.size(), 1u);
}

struct ChannelCase {
    const char* name;
    const char* attributes;
    // Catchup settings from the playlist header, used for fields the entry leaves open; nullopt
    // means the header had none.
    std::optional<GlobalCatchupSettings> header;
    bool supportsCatchup;
    std::int64_t catchupDays;
    std::optional<CatchupInfo> catchup;
};

TEST_F(M3UEntryTest, ChannelCatchupFields) {
    // Each field falls back to the header on its own: in "entry wins" mode, days and correction
    // come from the entry, but the source "s" from the header. A day count alone does not switch
    // catchup on; a mode or tvg-rec does. With a mode and no days the channel gets 7, while
    // CatchupInfo keeps its days unset. A tvg-rec of 0 is a given value and stays 0. An empty
    // header still yields an empty CatchupInfo rather than none.
    const std::vector<ChannelCase> cases = {
        {"nothing", "", std::nullopt, false, 0, std::nullopt},
        {"days only", R"(catchup-days="5")", std::nullopt, false, 5,
         CatchupInfo{std::nullopt, std::nullopt, "5", std::nullopt}},
        {"timeshift", R"(timeshift="4")", std::nullopt, true, 4, CatchupInfo{"shift", std::nullopt, "4", std::nullopt}},
        {"header mode and days", "", GlobalCatchupSettings{"default", std::nullopt, 3, std::nullopt}, true, 3,
         CatchupInfo{"default", std::nullopt, "3", std::nullopt}},
        {"header mode only", "", GlobalCatchupSettings{"append", "?u={utc}", std::nullopt, "+1"}, true, 7,
         CatchupInfo{"append", "?u={utc}", std::nullopt, "+1"}},
        {"header empty", "", GlobalCatchupSettings{}, false, 0, CatchupInfo{}},
        {"entry wins", R"(catchup="flussonic" catchup-days="2" catchup-correction="-1")",
         GlobalCatchupSettings{"default", "s", 3, "+2"}, true, 2, CatchupInfo{"flussonic", "s", "2", "-1"}},
        {"tvg-rec only", R"(tvg-rec="0")", std::nullopt, true, 0,
         CatchupInfo{std::nullopt, std::nullopt, "0", std::nullopt}},
        {"mode only", R"(catchup="vod")", std::nullopt, true, 7,
         CatchupInfo{"vod", std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelInfo e = entry(std::string("#EXTINF:-1 ") + c.attributes + ",Name");
        Channel channel = parser.makeChannel(e, "http://h.example/s.m3u8", c.header);
        EXPECT_EQ(channel.supportsCatchup, c.supportsCatchup);
        EXPECT_EQ(channel.catchupDays, c.catchupDays);
        EXPECT_EQ(channel.catchup, c.catchup);
    }
}

TEST_F(M3UEntryTest, ChannelFieldsFromTheEntry) {
    // With a guide id and a name that is not a recording's, the channel id comes from "bbc1.uk|BBC
    // One HD" and the address plays no part in it.
    ChannelInfo e = entry(R"(#EXTINF:-1 tvg-id="bbc1.uk" group-title="UK" adult="1" tvg-rec="2",BBC One HD)", 3);
    // Has to come before makeChannel, which takes the header values from the entry.
    parser.parseVLCOption("#EXTVLCOPT:http-user-agent=UA", e);
    Channel channel = parser.makeChannel(e, "http://h.example/live/u/p/101.ts", std::nullopt);
    EXPECT_EQ(channel.id.uuidString(), "39C0D4F8-0E26-B58D-C1F5-7397138B2D33");  // python3, as in the identity test
    EXPECT_EQ(channel.number, 3);
    EXPECT_EQ(channel.name, "BBC One HD");
    EXPECT_EQ(channel.category, "UK");
    EXPECT_EQ(channel.streamUrl, "http://h.example/live/u/p/101.ts");
    // Read from the last part of the address, 101.ts, without its extension.
    EXPECT_EQ(channel.streamId, 101);
    EXPECT_EQ(channel.tvgRec, "2");
    EXPECT_TRUE(channel.isAdult);
    ASSERT_TRUE(channel.httpHeaders);
    EXPECT_EQ(channel.httpHeaders->userAgent, "UA");
    // The header object exists as soon as one value is set; the others stay unset.
    EXPECT_EQ(channel.httpHeaders->referrer, std::nullopt);
    EXPECT_EQ(channel.epgParams, std::nullopt);

    Channel plain = parser.makeChannel(entry("#EXTINF:-1,X"), "rtmp://h.example/app/stream", std::nullopt);
    // With no header value at all the object itself is absent.
    EXPECT_EQ(plain.httpHeaders, std::nullopt);
    EXPECT_EQ(plain.streamId, std::nullopt);
    EXPECT_FALSE(plain.isAdult);

    Channel filled = parser.fillMissingQuality(channel);
    EXPECT_TRUE(filled.isAdult);
    // The entry names no quality, so it is taken from the "HD" in the channel name, and the other
    // fields have to survive.
    EXPECT_EQ(filled.metadata.quality, StreamQuality::hd);
}

TEST(M3UQualityFromName, SubstringRulesInOrder) {
    using Q = StreamQuality;
    // "UHD" and "FHD" both contain "hd", so the longer marks must be tested before the plain one,
    // or both would come out as hd. Digits work without a trailing letter, as "Kids 720" shows.
    const std::vector<std::pair<const char*, std::optional<Q>>> cases = {
        {"Sport UHD", Q::uhd4K}, {"Film 4K", Q::uhd4K},       {"Film 4\xE2\x84\xAA", Q::uhd4K},  // Kelvin sign
        {"News FHD", Q::fullHD}, {"Movies 1080p", Q::fullHD}, {"News HD", Q::hd},
        {"Kids 720", Q::hd},     {"Old SD", Q::sd},           {"Retro 480i", Q::sd},
        {"News", std::nullopt},  {"", std::nullopt},          {"Shde", Q::hd},  // "hd" inside a word counts
    };
    for (const auto& [name, quality] : cases) EXPECT_EQ(M3UParser::qualityFromName(name), quality) << name;
}

}  // namespace
}  // namespace orvane
