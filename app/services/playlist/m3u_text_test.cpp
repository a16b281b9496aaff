/*
 * Checks the text functions on short strings with spelled-out results, and the line and ASCII
 * scans on texts built around their 16-byte and 8-byte steps. The split helper runs both line
 * functions on the same text. Combining marks given as raw bytes show where a match is refused
 * because its last character goes on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/playlist/m3u_text.h"

namespace orvane::m3u {
namespace {

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> out;
    LineSplitter splitter(text);
    std::string_view line;
    while (splitter.next(line)) out.emplace_back(line);
    // The counter walks the text on its own, so a break rule changed on one side alone shows up
    // here.
    EXPECT_EQ(countLines(text), out.size()) << text;
    return out;
}

TEST(M3UText, LinesBreakAtEveryNewlineCharacter) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split(""), V{""});
    EXPECT_EQ(split("a"), V{"a"});
    EXPECT_EQ(split("a\n"), (V{"a", ""}));
    EXPECT_EQ(split("a\r\n\r\nb"), (V{"a", "", "b"}));
    // LF before CR is two breaks with an empty line between them.
    EXPECT_EQ(split("a\n\rb"), (V{"a", "", "b"}));
    // The literals are cut after each escape because a hex escape takes in every hex digit that
    // follows: "\x0Bb" would be one escape.
    EXPECT_EQ(split("a\x0B"
                    "b\x0C"
                    "c\rd"),
              (V{"a", "b", "c", "d"}));
    EXPECT_EQ(split("a\xC2\x85"
                    "b\xE2\x80\xA8"
                    "c\xE2\x80\xA9"
                    "d"),
              (V{"a", "b", "c", "d"}));
    // Other bytes of the same lead bytes are text.
    EXPECT_EQ(split("\xC2\xA0x\xE2\x80\x94y"), V{"\xC2\xA0x\xE2\x80\x94y"});
    std::size_t entries = 0;
    // The indented mark counts, since its place in the line is not looked at. The last one lacks
    // the colon and does not.
    countLines("#EXTM3U\n#EXTINF:-1,A\nu\n  #EXTINF:-1,B\n#EXTINF", &entries);
    EXPECT_EQ(entries, 2u);
}

// Long lines go through the wide scan: every break kind at each place around its 16-byte steps,
// among bytes that only look like breaks (tab, 0x0E, other sequences of the same lead bytes).
TEST(M3UText, LongLinesBreakAtEveryPlace) {
    const std::string noise = "\t\x0E\x09\xC2\xA0\xE2\x80\x94#\x7F";
    for (std::string_view brk : {"\n", "\r", "\r\n", "\x0B", "\x0C", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        // Moves the start of the break through offsets 0 to 39, across two full 16-byte steps and
        // into a third.
        for (std::size_t at = 0; at < 40; ++at) {
            // Some lengths cut the noise inside a sequence: 4 bytes end in a lone C2 and 7 in E2
            // 80. Such a remnant must not hide the break after it.
            std::string head = (noise + std::string(40, 'x')).substr(0, at);
            std::string tail = std::string(33, 'y') + noise;
            std::string text = head + std::string(brk) + tail;
            EXPECT_EQ(split(text), (std::vector<std::string>{head, tail})) << at;
        }
    }
    std::string many;
    for (int i = 0; i < 50; ++i)
        many += "#EXTINF:-1 tvg-id=\"a\",Name " + std::to_string(i) + "\nhttp://h/" + std::to_string(i) + "\n";
    std::size_t entries = 0;
    // Fifty entries of two lines have 100 breaks, and the empty piece after the last one makes
    // 101.
    EXPECT_EQ(countLines(many, &entries), 101u);
    EXPECT_EQ(entries, 50u);
}

TEST(M3UText, ASCIITestSeesEveryByte) {
    // Sizes 0 to 19 cover the empty text, texts shorter than one 8-byte word, and one or two words
    // with and without a remainder.
    for (std::size_t size = 0; size < 20; ++size) {
        std::string text(size, 'a');
        EXPECT_TRUE(isASCII(text)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string marked = text;
            marked[at] = '\x80';
            EXPECT_FALSE(isASCII(marked)) << size << " " << at;
        }
    }
}

TEST(M3UText, EntryTrimComparesWholeCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b \t", "a b"},
        {"\r\n", "\r\n"},  // one character, not in the set
        {"x\r\n", "x\r\n"},
        {"\n\rx", "x"},
        {" \xCC\x81x", " \xCC\x81x"},                // a space that a combining mark joins is not a space
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not trimmed
        {"\xEF\xBB\xBF#EXTM3U ", "\xEF\xBB\xBF#EXTM3U"},
        {"", ""},
        {" \t ", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(entryTrim(in), out) << in;
}

TEST(M3UText, PrefixAndContainmentOnCharacterBoundaries) {
    EXPECT_TRUE(hasCharacterPrefix("#EXTINF:-1", "#EXTINF:"));
    // U+0301 joins the colon, so the prefix would end in the middle of a character.
    EXPECT_FALSE(hasCharacterPrefix("#EXTINF:\xCC\x81-1", "#EXTINF:"));
    EXPECT_FALSE(hasCharacterPrefix("#EXT", "#EXTINF:"));
    EXPECT_TRUE(containsCharacters("a catchup b", "catchup"));
    EXPECT_FALSE(containsCharacters("a catchup\xCC\x81", "catchup"));
    EXPECT_TRUE(containsCharactersIgnoringASCIICase("News CATCHUP", "catchup"));
    EXPECT_EQ(foldForASCIIMatch("A\xE2\x84\xAA\xC4\xB0z"),
              "ak"
              "i\xCC\x87"
              "z");
}

TEST(M3UText, NumberAndTruthTests) {
    // "inf" and "0x10" pass because strtod reads them as numbers.
    for (const char* yes : {"1.5", "-2", "+1", "1e3", "inf", "0x10", ".5"}) EXPECT_TRUE(numberParse(yes)) << yes;
    for (const char* no : {"", "2h", " 1", "1 ", "abc", "1,5"}) EXPECT_FALSE(numberParse(no)) << no;
    EXPECT_EQ(*numberParse("+1.5"), 1.5);
    // Both tests look for a part of the value, so "10" and "untrue" count as true.
    for (const char* yes : {"TRUE", "1", "10", "yes true", "untrue"}) EXPECT_TRUE(truthTest(yes)) << yes;
    for (const char* no : {"yes", "", "0", "tru e"}) EXPECT_FALSE(truthTest(no)) << no;
}

}  // namespace
}  // namespace orvane::m3u
