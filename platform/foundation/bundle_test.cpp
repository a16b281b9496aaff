/*
 * Checks resource lookup, language matching, string tables and the .strings parser against small
 * folder trees written to a temporary directory. The fixture writes the tree before each of its
 * tests, and the tests choose languages through the process-wide override, which the fixture
 * clears afterwards. The locale test works without the fixture and sets the environment variables
 * itself.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/file_locations.h"

namespace fs = std::filesystem;
using foundation::Bundle;

namespace {

void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // Bundle reads it.
    std::ofstream(p, std::ios::binary) << text;
}

// Files are spread unevenly on purpose of the lookup steps: "Welcome" exists in de and Base but
// not in en, "Only" in Base alone, and "only.en" in the English table alone.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = tmp.path() / "resources";
        write(root / "Changelog.txt", "- base");
        write(root / "Changelog-zh-Hans.txt", "- zh");
        write(root / "en.lproj" / "Localizable.strings",
              "/* greeting */\n\"Me\" = \"Me\";\n\"Addons\" = \"Add-ons\";\n// line comment\n\"only.en\" = \"English "
              "only\";\n");
        write(root / "de.lproj" / "Localizable.strings",
              "\"Me\" = \"Ich\";\n\"Addons\" = \"Erweiterungen\";\n\"quote\" = \"Sag \\\"hallo\\\"\\n\";\n");
        write(root / "zh-Hans.lproj" / "Localizable.strings", "\"Me\" = \"\xe6\x88\x91\";");
        write(root / "de.lproj" / "Welcome.txt", "Willkommen");
        write(root / "Base.lproj" / "Welcome.txt", "Welcome");
        write(root / "Base.lproj" / "Only.txt", "base only");
        write(root / "images" / "logo.png", "png");
    }
    // The override is static and would otherwise carry over into later tests of the same process.
    void TearDown() override { Bundle::setPreferredLanguagesOverride(std::nullopt); }

    foundation::TemporaryDirectory tmp;
    fs::path root;
};

}  // namespace

TEST(MainBundle, InfoDictionary) {
    Bundle& b = Bundle::main();
    EXPECT_EQ(b.bundleIdentifier(), "com.pellmark.Orvane");
    // Holds when the build defines ORVANE_VERSION as "1.0.0"; the default in bundle.cpp would give
    // "0.0.0".
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleShortVersionString"), "1.0.0");
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleVersion"), "1");
    EXPECT_FALSE(b.objectForInfoDictionaryKey("NoSuchKey"));
    EXPECT_EQ(b.resourcePath(), foundation::FileLocations::resourcesDirectory());
}

TEST_F(BundleTest, FindsResourcesTopLevelThenLocalized) {
    Bundle b(root, {});
    Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"de-DE", "en"});
    auto changelog = b.url("Changelog", "txt");
    ASSERT_TRUE(changelog);
    EXPECT_TRUE(changelog->isFileURL());
    EXPECT_EQ(changelog->path(), (root / "Changelog.txt").string());
    // "de-DE" has no folder of its own and shortens to "de".
    EXPECT_EQ(b.url("Welcome", "txt")->path(), (root / "de.lproj" / "Welcome.txt").string());
    EXPECT_EQ(b.url("Only", "txt")->path(), (root / "Base.lproj" / "Only.txt").string());
    EXPECT_EQ(b.url("logo", "png", "images")->path(), (root / "images" / "logo.png").string());
    // Base can be asked for by name although localizations() leaves it out.
    EXPECT_EQ(b.url("Welcome", "txt", std::nullopt, "Base")->path(), (root / "Base.lproj" / "Welcome.txt").string());
    EXPECT_FALSE(b.url("Missing", "txt"));
    EXPECT_FALSE(b.url("Changelog", "md"));
    // The path with ".." leads to a file that does exist, so the empty result comes from the check
    // on path parts.
    EXPECT_FALSE(b.url("../resources/Changelog", "txt"));

    Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"fr"});
    // "fr" matches nothing, which leaves "en"; en.lproj has no Welcome.txt, so the search ends in
    // Base.
    EXPECT_EQ(b.url("Welcome", "txt")->path(), (root / "Base.lproj" / "Welcome.txt").string());
}

TEST_F(BundleTest, PreferredLocalizationsFallBackBySubtag) {
    Bundle b(root, {});
    // The list is sorted, without Base and without the plain "images" folder.
    EXPECT_EQ(b.localizations(), (std::vector<std::string>{"de", "en", "zh-Hans"}));
    struct Case {
        std::vector<std::string> languages;
        std::vector<std::string> expected;
    } cases[] = {
        {{"de-AT"}, {"de"}},
        {{"zh-Hans-CN"}, {"zh-Hans"}},
        {{"it", "de"}, {"de"}},
        {{"it"}, {"en"}},  // the development localization
        {{"en-GB", "de-CH"}, {"en", "de"}},
    };
    // One Bundle serves all cases, which also shows that the matched localizations are worked out
    // anew after the override changes.
    for (const auto& c : cases) {
        Bundle::setPreferredLanguagesOverride(c.languages);
        EXPECT_EQ(b.preferredLocalizations(), c.expected) << c.languages.front();
    }
}

TEST_F(BundleTest, LocalizedStrings) {
    Bundle b(root, {});
    Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"de"});
    EXPECT_EQ(b.localizedString("Me"), "Ich");
    EXPECT_EQ(b.localizedString("quote"), "Sag \"hallo\"\n");
    EXPECT_EQ(b.localizedString("only.en"), "English only");  // development language fills gaps
    EXPECT_EQ(b.localizedString("missing"), "missing");
    EXPECT_EQ(b.localizedString("missing", "Fallback"), "Fallback");
    // No "Other.strings" exists, so the empty tables lead to the key itself.
    EXPECT_EQ(b.localizedString("Me", std::nullopt, "Other"), "Me");
    Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"zh-Hans-CN"});
    // These three bytes are U+6211 in UTF-8, found through "zh-Hans" after the region is dropped.
    EXPECT_EQ(b.localizedString("Me"), "\xe6\x88\x91");
    Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"en-US"});
    EXPECT_EQ(b.localizedString("Addons"), "Add-ons");
}

TEST(StringsFile, ParsesEntriesAndSkipsBrokenOnes) {
    auto t = foundation::parseStringsFile(
        "\"a\" = \"1\";\n"
        "/* c */ \"b\"=\"2\" ; // trailing\n"
        "\"broken\" = \"no semicolon\"\n"
        "\"c\" = \"3\";\n"
        "plain = word;\n"
        "\"echo\";\n"
        "\"u\" = \"\\U00e9\";\n");
    EXPECT_EQ(t["a"], "1");
    EXPECT_EQ(t["b"], "2");
    // Uses count() because operator[] would insert an empty value. After the missing semicolon the
    // reader runs on to the one that ends the "c" line, then resumes at "plain".
    EXPECT_EQ(t.count("broken"), 0u);
    EXPECT_EQ(t["plain"], "word");
    EXPECT_EQ(t["echo"], "echo");
    EXPECT_EQ(t["u"], "\xc3\xa9");
}

TEST_F(BundleTest, ReadsUtf16StringsFiles) {
    // "\"k\" = \"\u00fc\";" as UTF-16LE with a byte-order mark.
    std::string text = "\"k\" = \"\xfc\";";
    std::string utf16 = "\xFF\xFE";
    // Every character here is below 0x100, so its UTF-16LE unit is the byte itself followed by
    // zero. FC thus stands for U+00FC.
    for (unsigned char c : text) {
        utf16 += static_cast<char>(c);
        utf16 += '\0';
    }
    // Written before the first lookup, since a bundle caches a table, even an empty one, once it
    // has been asked for.
    write(root / "fr.lproj" / "Localizable.strings", utf16);
    Bundle b(root, {});
    Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"fr"});
    // U+00FC becomes 0xC0 | 0x03 = C3 and 0x80 | 0x3C = BC.
    EXPECT_EQ(b.localizedString("k"), "\xc3\xbc");
}

TEST(PreferredLanguages, ComeFromTheLocaleVariables) {
    // An override would hide the environment, and LC_ALL or LC_MESSAGES would outrank LANG, so
    // these are cleared first.
    Bundle::setPreferredLanguagesOverride(std::nullopt);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "zh_CN.UTF-8", 1);
    setenv("LANGUAGE", "pt_BR:de", 1);
    // The LANGUAGE items come first in their order, then the locale from LANG with its script
    // filled in.
    EXPECT_EQ(Bundle::preferredLanguages(), (std::vector<std::string>{"pt-BR", "de", "zh-Hans-CN"}));
    unsetenv("LANGUAGE");
    setenv("LANG", "C", 1);
    EXPECT_EQ(Bundle::preferredLanguages(), (std::vector<std::string>{"en"}));
    unsetenv("LANG");
}
