/*
 * Checks the language lookup from both ends: the built-in table's text is split into lines and its
 * shape verified, then tags, titles, display names, equality and hashing are tested through the
 * public members. The tag and title tests are driven by case lists in which an empty expected code
 * means that no language may be found. The display name test changes the preferred languages
 * through a static override and clears it again before it ends.
 */
#include "app/services/playback/media_language.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"

namespace orvane {
namespace {

// Splits the table text into its non-empty lines, so a line break at either end of the text does
// not add to the count of 184.
std::vector<std::string> tableLines() {
    std::vector<std::string> lines;
    // The braces matter: with parentheses this line would declare a function taking a std::string
    // instead of a stream.
    std::istringstream in{std::string(kMediaLanguageTableText)};
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(MediaLanguageTableTest, HoldsTheWholeTwoLetterListInTheFourFieldForm) {
    auto lines = tableLines();
    EXPECT_EQ(lines.size(), 184u);
    int withTerminology = 0;
    for (const auto& line : lines) {
        // A line with another number of separators ends the test at once, since the field check
        // below relies on the four-field form.
        ASSERT_EQ(std::count(line.begin(), line.end(), '|'), 3) << line;
        // An empty third field shows up as two adjacent bars. "de|ger|deu|german" has none and is
        // counted, while "aa|aar||afar" is not.
        if (line.find("||") == std::string::npos) ++withTerminology;
    }
    EXPECT_EQ(withTerminology, 20);
    // Whole lines are compared, so a change in the order or spelling of the alternates also fails
    // here.
    for (const char* expected :
         {"aa|aar||afar", "de|ger|deu|german", "es|spa||spanish,castilian,espanol,español",
          "nb|nob||norwegian bokmal,bokmal", "km|khm||central khmer,khmer,cambodian", "fy|fry||western frisian,frisian",
          "nl|dut|nld|dutch,flemish,nederlands", "zh|chi|zho|chinese,mandarin,zhongwen",
          "fr|fre|fra|french,francais,français", "cs|cze|ces|czech", "st|sot||southern sotho,sesotho"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
}

// One input with its expected result. Leaving out the subtag means that none is expected, which
// RawTags checks and Titles does not.
struct TagCase {
    std::optional<std::string> tag;
    std::optional<std::string> code;
    std::optional<std::string> subtag = std::nullopt;
};

// Beyond the plain codes, the cases fix the finer rules: "zh-Hant-TW" keeps the script and drops
// the region, "en-gb-oxendict" gives an upper-case "GB", and "no language" must not be taken for
// Norwegian, whose two-letter code is "no".
TEST(MediaLanguageTest, RawTags) {
    const std::vector<TagCase> cases = {
        {"fre", "fre"},
        {"fra", "fre"},
        {"fr", "fre"},
        {"french", "fre"},
        {"francais", "fre"},
        {"Français", "fre"},
        {"en_US", "eng", "US"},
        {"zh-Hant-TW", "chi", "Hant"},
        {"es-419", "spa", "419"},
        {"pt-BR", "por", "BR"},
        {"English (SDH)", "eng"},
        {"deu", "ger"},
        {"Deutsch", "ger"},
        {"japanese jpn", "jpn"},
        {"iw", "heb"},
        {"en-gb-oxendict", "eng", "GB"},
        {"en-latn", "eng", "Latn"},
        {"  English [Forced]\n", "eng"},
        {"brazilian portuguese", "por"},
        {"english sdh", "eng"},
        {"Allemand", "ger"},  // a French name, through the localized names
        {"N/A", std::nullopt},
        {"und", std::nullopt},
        {"qab", std::nullopt},
        {"qtz", std::nullopt},
        {"xyz", std::nullopt},
        {"---", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"no language", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto language = MediaLanguage::fromRawTag(c.tag);
        const std::string name = c.tag.value_or("<none>");
        if (!c.code) {
            // The streamed part is evaluated only when the check fails, that is, when there is a
            // language to dereference.
            EXPECT_FALSE(language) << name << " gave " << language->code;
            continue;
        }
        // Has to be an ASSERT: the lines below dereference the result, and a failure here leaves
        // the test before they run.
        ASSERT_TRUE(language) << name;
        EXPECT_EQ(language->code, *c.code) << name;
        EXPECT_EQ(language->subtag, c.subtag) << name;
    }
}

// A title may hold numbers, codec names and other words around the language. "Stereo Commentary"
// shows that such words alone give no result.
TEST(MediaLanguageTest, Titles) {
    const std::vector<TagCase> cases = {
        {"Track 2 Français 5.1", "fre"}, {"Stereo Commentary", std::nullopt}, {"English", "eng"},
        {"Audio - Spanish AC3", "spa"},  {"Commentary: German", "ger"},       {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto language = MediaLanguage::fromLabel(c.tag);
        const std::string name = c.tag.value_or("<none>");
        if (!c.code) {
            EXPECT_FALSE(language) << name << " gave " << language->code;
            continue;
        }
        ASSERT_TRUE(language) << name;
        EXPECT_EQ(language->code, *c.code) << name;
    }
}

// The override is shared state, so the order of the steps counts: each block of checks depends on
// the call just before it.
TEST(MediaLanguageTest, DisplayNames) {
    foundation::Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"en-US"});
    EXPECT_EQ((MediaLanguage{"por", "BR"}).displayName(), "Portuguese (BR)");
    EXPECT_EQ((MediaLanguage{"ger", std::nullopt}).displayName(), "German");
    // A code the locale data cannot name, and one the table does not know either.
    EXPECT_EQ((MediaLanguage{"xyz", std::nullopt}).displayName(), "XYZ");
    foundation::Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"fr-FR"});
    // The same value gave "German" above, so a name remembered without regard to the locale would
    // fail here.
    EXPECT_EQ((MediaLanguage{"ger", std::nullopt}).displayName(), "Allemand");
    // The root locale names no language: the table's own name, with a capital.
    foundation::Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"root"});
    EXPECT_EQ((MediaLanguage{"aar", std::nullopt}).displayName(), "Afar");
    // The first of the table's names for "nob" is used, and only its first letter is raised.
    EXPECT_EQ((MediaLanguage{"nob", "NO"}).displayName(), "Norwegian bokmal (NO)");
    // Clears the override so that tests run later in this process do not inherit the root locale.
    foundation::Bundle::setPreferredLanguagesOverride(std::nullopt);
}

// Hashes are compared only for equal values, because unequal ones are allowed to collide.
TEST(MediaLanguageTest, EqualityAndHashCoverBothFields) {
    MediaLanguage a{"eng", "US"}, b{"eng", "US"}, c{"eng", std::nullopt};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::hash<MediaLanguage>()(a), std::hash<MediaLanguage>()(b));
}

}  // namespace
}  // namespace orvane
