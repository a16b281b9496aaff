/*
 * Table-driven checks pin down the text functions, regular expressions and percent encoding
 * against literal UTF-8 bytes. Expected ranges are byte offsets, so non-ASCII rows show whether a
 * function counts bytes or characters. Rows run in loops that print their input on failure where
 * the bare values would not identify the row. The tests share no state and can run in any order.
 */
#include "platform/foundation/text.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/foundation/percent_encoding.h"
#include "platform/foundation/regular_expression.h"

namespace foundation {
namespace {

TEST(TextTest, GraphemeClusters) {
    // Literals are split after some hex escapes because an escape swallows all hex digits that
    // follow: "\xFFb" would be read as one oversized escape, not as a byte and the letter b.
    struct Case {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\xCC\x81", 1},                                                                 // e + combining acute
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},          // two flags DE FR
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family ZWJ sequence
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},                                          // thumbs up + skin tone
        {"\r\n", 1},                                                                      // CR LF is one character
        {"\xE0\xA4\xA8\xE0\xA4\xBF", 1},  // Devanagari consonant + vowel sign
        {"a\xFF"
         "b",
         3},  // invalid byte counts as U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text;
    // The pieces must come back whole and in order: 1 byte, 8 bytes for the flag and 3 bytes for
    // the accented letter.
    EXPECT_EQ(characters("a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
                         "e\xCC\x81"),
              (std::vector<std::string>{"a", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "e\xCC\x81"}));
    // Two characters are four bytes here, so a byte-based prefix would cut the accent in half.
    EXPECT_EQ(prefixCharacters("e\xCC\x81"
                               "bc",
                               2),
              "e\xCC\x81"
              "b");
    // A count past the end returns the whole text, and zero returns nothing.
    EXPECT_EQ(prefixCharacters("ab", 5), "ab");
    EXPECT_EQ(prefixCharacters("ab", 0), "");
}

// Expected values from python3's str.lower() / str.upper() / str.casefold() (full default mappings).
TEST(TextTest, CaseMappingWithoutLanguage) {
    // Rows are chosen so that a mapping working one code point at a time would fail: "ß" becomes
    // two letters, "İ" gains a combining dot, and the last sigma of a word lower-cases to another
    // letter than the one before it.
    struct Case {
        std::string text, lower, upper;
    } cases[] = {
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul", "\xC4\xB0STANBUL"},  // İstanbul
        {"stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e",
         "STRASSE"},                                                                           // straße
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", "\xCE\xA3\xCE\x91\xCE\xA3"},  // final sigma
        {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},                                                // ligature fi
        {"Mixed 123", "mixed 123", "MIXED 123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercased(c.text), c.lower) << c.text;
        EXPECT_EQ(uppercased(c.text), c.upper) << c.text;
    }
    // Folding differs from lower-casing, which keeps "ß"; only the folded forms of the two
    // spellings meet.
    EXPECT_EQ(caseFolded("Stra\xC3\x9F"
                         "e"),
              "strasse");
    EXPECT_EQ(caseFolded("STRASSE"), caseFolded("stra\xC3\x9F"
                                                "e"));
}

TEST(TextTest, CaseMappingWithLanguageRules) {
    // The same letters appear under "tr" and "en", so a locale that is ignored fails one group or
    // the other. Under "tr", "İ" lower-cases to a plain "i", without the combining dot that the
    // language-neutral mapping adds.
    struct Case {
        const char* locale;
        std::string text, lower, upper;
    } cases[] = {
        {"tr", "I", "\xC4\xB1", "I"},  // dotless ı
        {"tr", "i", "i", "\xC4\xB0"},  // dotted İ
        {"tr", "\xC4\xB0", "i", "\xC4\xB0"},
        {"en", "I", "i", "I"},
        {"en", "i", "i", "I"},
        {"de",
         "stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e",
         "STRASSE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercased(c.text, c.locale), c.lower) << c.locale << " " << c.text;
        EXPECT_EQ(uppercased(c.text, c.locale), c.upper) << c.locale << " " << c.text;
    }
}

TEST(TextTest, Trimming) {
    // The two expected columns belong to the two trimming functions. In the "\n a \r\n" row the
    // first one removes nothing, because the outer line breaks stop it before it reaches the
    // spaces.
    struct Case {
        std::string text, whitespace, whitespaceAndNewlines;
    } cases[] = {
        {"  a b \t", "a b", "a b"},
        {"\n a \r\n", "\n a \r\n", "a"},
        {"\xC2\xA0x\xE3\x80\x80", "x", "x"},                      // no-break space, ideographic space
        {"\xE2\x80\xA8x\xC2\x85", "\xE2\x80\xA8x\xC2\x85", "x"},  // line separator, next line
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},      // zero width space is not white space
        {"   ", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmingWhitespace(c.text), c.whitespace);
        EXPECT_EQ(trimmingWhitespaceAndNewlines(c.text), c.whitespaceAndNewlines);
    }
}

TEST(TextTest, CanonicalEquivalence) {
    const std::string composed = "caf\xC3\xA9";     // é precomposed
    const std::string decomposed = "cafe\xCC\x81";  // e + U+0301
    // Proves that the bytes differ, without which the equalities below would show nothing.
    EXPECT_NE(composed, decomposed);
    EXPECT_TRUE(canonicallyEqual(composed, decomposed));
    EXPECT_EQ(canonicalHash(composed), canonicalHash(decomposed));
    EXPECT_FALSE(canonicallyEqual(composed, "Caf\xC3\xA9"));    // case counts
    EXPECT_TRUE(canonicallyEqual("\xE2\x84\xAB", "\xC3\x85"));  // angstrom sign and Å
    EXPECT_FALSE(canonicallyEqual("\xEF\xAC\x81", "fi"));       // compatibility only: not equal
    EXPECT_EQ(nfd(composed), decomposed);
    EXPECT_EQ(nfc(decomposed), composed);
    // Combining marks in different order with different classes are equivalent.
    EXPECT_TRUE(canonicallyEqual("a\xCC\x81\xCC\xA3", "a\xCC\xA3\xCC\x81"));

    // The lookup succeeds only if both functors agree: the hash has to lead to the right bucket
    // before equality is asked at all.
    std::unordered_set<std::string, CanonicalTextHash, CanonicalTextEqual> set;
    set.insert(composed);
    EXPECT_TRUE(set.count(decomposed));
    EXPECT_TRUE(canonicalLess("a", "b"));
    // Neither form is less than the other, which is how an ordered container recognises equal
    // keys.
    EXPECT_FALSE(canonicalLess(composed, decomposed));
    EXPECT_FALSE(canonicalLess(decomposed, composed));
}

TEST(TextTest, Comparisons) {
    using R = ComparisonResult;
    EXPECT_EQ(caseInsensitiveCompare("Hello", "hELLO"), R::orderedSame);
    // Needs full folding, where "ß" matches two letters; comparing letter by letter would already
    // differ in length.
    EXPECT_EQ(caseInsensitiveCompare("stra\xC3\x9F"
                                     "e",
                                     "STRASSE"),
              R::orderedSame);
    EXPECT_EQ(caseInsensitiveCompare("Caf\xC3\xA9", "CAFE\xCC\x81"), R::orderedSame);
    // Plain byte order would put "Banana" first, since 'B' is 0x42 and 'a' is 0x61.
    EXPECT_EQ(caseInsensitiveCompare("apple", "Banana"), R::orderedAscending);
    EXPECT_EQ(caseInsensitiveCompare("b", "A"), R::orderedDescending);

    EXPECT_EQ(localizedCaseInsensitiveCompare("ABC", "abc", "en_US"), R::orderedSame);
    EXPECT_EQ(localizedCaseInsensitiveCompare("\xC3\xA9", "e", "en_US"), R::orderedDescending);  // accents count
    // The same pair gives opposite results under "de" and "sv", so the identifier has to reach the
    // collation rules.
    EXPECT_EQ(localizedCaseInsensitiveCompare("\xC3\xA4", "z", "de"), R::orderedAscending);
    EXPECT_EQ(localizedCaseInsensitiveCompare("\xC3\xA4", "z", "sv"), R::orderedDescending);  // ä after z in Swedish

    // Digit runs decide three of the rows by value: 2 before 10, 10 after 9 and 12 after 3,
    // whatever the case of the letters around them.
    struct Case {
        const char* a;
        const char* b;
        R expected;
    } standard[] = {
        {"file2", "file10", R::orderedAscending},
        {"File10", "file9", R::orderedDescending},
        {"Season 1 Episode 12", "season 1 episode 3", R::orderedDescending},
        {"abc", "ABD", R::orderedAscending},
        {"a", "a", R::orderedSame},
    };
    for (const auto& c : standard) EXPECT_EQ(localizedStandardCompare(c.a, c.b, "en_US"), c.expected) << c.a;
    // Equal under the loose rules, still not the same text: a fixed order either way round.
    auto ab = localizedStandardCompare("abc", "ABC", "en_US");
    EXPECT_NE(ab, R::orderedSame);
    // Negation expresses the swapped order because the enumerators are -1, 0 and 1.
    EXPECT_EQ(static_cast<int>(localizedStandardCompare("ABC", "abc", "en_US")), -static_cast<int>(ab));
}

TEST(TextTest, SearchWithOptions) {
    struct Case {
        std::string text, needle;
        // Braced values are in field order: caseInsensitive first, then diacriticInsensitive.
        SearchOptions options;
        // Offsets count bytes of the searched text, not of its folded form. "Café" ends at 5
        // because "é" takes two bytes, and the decomposed spelling ends at 6.
        std::optional<TextRange> expected;
    } cases[] = {
        {"Hello World", "World", {}, TextRange{6, 11}},
        {"Hello World", "world", {}, std::nullopt},
        {"Hello World", "world", {true, false}, TextRange{6, 11}},
        {"Caf\xC3\xA9 Noir", "cafe", {true, false}, std::nullopt},
        {"Caf\xC3\xA9 Noir", "cafe", {true, true}, TextRange{0, 5}},
        {"cafe\xCC\x81", "caf\xC3\xA9", {}, TextRange{0, 6}},  // canonical equivalence
        {"cafe\xCC\x81", "cafe", {}, std::nullopt},            // would split "é"
        {"Stra\xC3\x9F"
         "e",
         "STRASSE",
         {true, false},
         TextRange{0, 7}},
        {"Stra\xC3\x9F"
         "e",
         "s",
         {true, false},
         TextRange{0, 1}},
        {"Stra\xC3\x9F"
         "e",
         "ass",
         {true, false},
         TextRange{3, 6}},
        {"Stra\xC3\x9F"
         "e",
         "as",
         {true, false},
         std::nullopt},  // half of ß's folding is not a match
        {"abc", "", {}, std::nullopt},
        {"\xC3\x85ngstr\xC3\xB6m", "angstrom", {true, true}, TextRange{0, 10}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rangeOf(c.text, c.needle, c.options), c.expected) << c.text << " / " << c.needle;
        // An empty needle is left out because the two functions disagree on it: contains says true
        // while rangeOf finds no range.
        if (!c.needle.empty()) {
            EXPECT_EQ(contains(c.text, c.needle, c.options), c.expected.has_value());
        }
    }
    // Case and two accents differ at once, so this passes only when both are ignored.
    EXPECT_TRUE(
        localizedStandardContains("Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9"
                                  "e",
                                  "BRULEE", "en_US"));
    EXPECT_FALSE(localizedStandardContains("Cr\xC3\xA8me", "brulee", "en_US"));
}

TEST(RegularExpressionTest, MatchesWithGroupsAsByteRanges) {
    // The raw string needs its own delimiter because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain one.
    RegularExpression re(R"re(tvg-(\w+)="([^"]*)")re");
    std::string line = "#EXTINF:-1 tvg-id=\"bbc.one\" tvg-name=\"BBC \xC3\x89\xC3\xA9n\",BBC";
    auto all = re.matches(line);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].group(1), "id");
    EXPECT_EQ(all[0].group(2), "bbc.one");
    EXPECT_EQ(all[1].group(2), "BBC \xC3\x89\xC3\xA9n");
    auto r = all[1].range(2);
    // A fatal assertion, because the next line dereferences the range.
    ASSERT_TRUE(r);
    // Cutting the original line with the range gives the group's text only if offsets are UTF-8
    // bytes; "Éé" takes four of them.
    EXPECT_EQ(line.substr(r->start, r->length()), "BBC \xC3\x89\xC3\xA9n");
    // The whole match starts after the 11 bytes of "#EXTINF:-1 " and is 16 bytes long, so it ends
    // at 27.
    EXPECT_EQ(all[0].range(0), (TextRange{11, 27}));
    // Group 0, the whole match, is not counted here, whereas numberOfRanges in the next test
    // includes it.
    EXPECT_EQ(re.numberOfCaptureGroups(), 2u);
    EXPECT_EQ(re.numberOfMatches(line), 2u);
}

TEST(RegularExpressionTest, UnicodeClassesOptionsAndOptionalGroups) {
    RegularExpression letters(R"(\p{L}+)");
    // Latin and Cyrillic words must both match as whole runs, with the digits and spaces left out.
    auto m = letters.matches("12 \xC3\xA9t\xC3\xA9 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 3");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].group(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(m[1].group(), "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0");

    RegularExpressionOptions ci;
    ci.caseInsensitive = true;
    EXPECT_TRUE(RegularExpression("^#extm3u", ci).isMatch("#EXTM3U url-tvg=x"));
    EXPECT_FALSE(RegularExpression("^#extm3u").isMatch("#EXTM3U"));

    // The optional group takes no part in matching "xb". It still occupies a slot, so there are
    // three ranges, but its range and text are empty optionals, just like those of an index past
    // the last group.
    RegularExpression opt(R"((a)?(b))");
    auto first = opt.firstMatch("xb");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->numberOfRanges(), 3u);
    EXPECT_FALSE(first->range(1));
    EXPECT_FALSE(first->group(1));
    EXPECT_EQ(first->group(2), "b");
    EXPECT_FALSE(first->range(7));

    // Earlier path parts cannot match, because the third group needs digits followed by ".ts" at
    // the end. That leaves the last three segments, starting at the non-ASCII one.
    RegularExpression named(R"((?<user>[^/]+)/(?<pass>[^/]+)/(?<id>\d+)\.ts$)");
    auto n = named.firstMatch("http://h:80/live/u\xC3\xA9/p/123.ts");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->group("user"), "u\xC3\xA9");
    EXPECT_EQ(n->group("pass"), "p");
    EXPECT_EQ(n->group("id"), "123");
    EXPECT_FALSE(n->group("missing"));

    EXPECT_TRUE(RegularExpression(R"(\d{3})").matchesEntirely("123"));
    // Three digits do occur inside "1234", so a plain search would succeed; the whole text has to
    // be consumed.
    EXPECT_FALSE(RegularExpression(R"(\d{3})").matchesEntirely("1234"));
    // The two ways to build an expression report a bad pattern differently: the constructor
    // throws, while make returns a value that tests false.
    EXPECT_THROW(RegularExpression("(unclosed"), RegularExpressionError);
    EXPECT_FALSE(RegularExpression::make("[z-a]"));
}

TEST(RegularExpressionTest, ReplacementTemplatesAndEscaping) {
    RegularExpression re(R"((\w+)@(\w+))");
    EXPECT_EQ(re.stringByReplacingMatches("a@b, c@d", "$2 at $1"), "b at a, d at c");
    // The backslash takes the meaning of a group reference away from the dollar sign, so the
    // output is the two characters "$1".
    EXPECT_EQ(re.stringByReplacingMatches("a@b", R"(\$1)"), "$1");
    EXPECT_EQ(re.stringByReplacingMatches("none here", "x"), "none here");
    std::string literal = "a.b*c(1)[x]$";
    RegularExpression esc(RegularExpression::escapedPattern(literal));
    EXPECT_TRUE(esc.matchesEntirely(literal));
    // An unescaped dot would accept the "X", so this shows that the dot became literal.
    EXPECT_FALSE(esc.isMatch("aXb*c(1)[x]$"));
    // Both characters special to a template, the dollar sign and the backslash, must come back
    // unchanged.
    EXPECT_EQ(RegularExpression("x").stringByReplacingMatches("x", RegularExpression::escapedTemplate("$1\\")), "$1\\");
    RegularExpressionOptions lit;
    lit.ignoreMetacharacters = true;
    // Read as a pattern, "a.b" would also match "axb" and give 3.
    EXPECT_EQ(RegularExpression("a.b", lit).numberOfMatches("a.b axb a.b"), 2u);
}

TEST(PercentEncodingTest, Table) {
    // Separators allowed in a query stay as they are, while "é" becomes one escape for each of its
    // two UTF-8 bytes.
    EXPECT_EQ(addingPercentEncoding("a b&c=d/\xC3\xA9", URLCharacterSet::urlQueryAllowed()), "a%20b&c=d/%C3%A9");
    EXPECT_EQ(addingPercentEncoding("a/b?c", URLCharacterSet::urlPathAllowed()), "a/b%3Fc");
    EXPECT_EQ(addingPercentEncoding("us:er@x", URLCharacterSet::urlUserAllowed()), "us%3Aer%40x");
    // This variant leaves "é" alone because it is a letter, yet encodes the hyphen, which the
    // digits around it do not protect.
    EXPECT_EQ(addingPercentEncodingKeepingAlphanumerics("\xC3\xA9t\xC3\xA9 1-2"), "\xC3\xA9t\xC3\xA9%201%2D2");
    EXPECT_EQ(removingPercentEncoding("a%20b%C3%A9"), "a b\xC3\xA9");
    // Two different failures: "zz" is not hexadecimal, while FF decodes to a byte that cannot
    // occur in UTF-8.
    EXPECT_FALSE(removingPercentEncoding("%zz"));
    EXPECT_FALSE(removingPercentEncoding("%FF"));
}

}  // namespace
}  // namespace foundation

// Stands outside the namespace, so the function is named with its full qualification.
TEST(TextTest, UTF8SequenceLengthAcceptsOnlyWellFormedSequences) {
    struct Case {
        std::string bytes;
        std::size_t length;
    };
    // Rejected rows cover separate reasons. F4 90 80 80 has a valid lead byte and continuations
    // but decodes to 0x110000, just past the limit. In the last row E9 announces three bytes, and
    // 't' is not a continuation.
    const std::vector<Case> cases = {
        {"A", 1},
        {"\xC3\xA9", 2},          // é
        {"\xE2\x82\xAC", 3},      // €
        {"\xF0\x9F\x93\xBA", 4},  // 📺
        {"\xC0\xAF", 0},          // overlong '/'
        {"\xE0\x80\xAF", 0},      // overlong, three bytes
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xE2\x82", 0},          // cut short
        {"\x80", 0},              // a stray continuation byte
        {"\xE9t\xE9", 0},         // Windows-1252 text
    };
    // PrintToString escapes the bytes, since the ill-formed rows could not be shown as text.
    for (const auto& c : cases)
        EXPECT_EQ(foundation::utf8SequenceLength(c.bytes, 0), c.length) << testing::PrintToString(c.bytes);
}
