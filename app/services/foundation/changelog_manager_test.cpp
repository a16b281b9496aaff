/*
 * Checks the changelog manager's language choice and fallbacks, its due-or-seen decision and its
 * bullet parser. The first two tests use a Fixture, which writes small changelog files into a
 * temporary directory and points a manager at a bundle over it. The parser test needs no files, as
 * it calls the static function directly. The last test reads the main bundle instead, so it
 * depends on the real changelog files being there.
 */
#include "app/services/foundation/changelog_manager.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;

void write(const std::filesystem::path& path, std::string_view text) {
    // Binary mode keeps line ends and the deliberately invalid bytes exactly as given.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The manager holds pointers to `bundle` and `defaults`, so both are declared before it and
// outlive it. Its language callback reads `language` through `this`, so a test can change the
// language after construction.
struct Fixture {
    foundation::TemporaryDirectory dir;
    foundation::UserDefaults defaults{"test.changelog." + std::to_string(reinterpret_cast<std::uintptr_t>(this))};
    std::optional<std::string> language = "en";
    foundation::Bundle bundle{dir.path(), {{"CFBundleShortVersionString", "2.4"}, {"CFBundleVersion", "118"}}};
    ChangelogManager manager{&bundle, &defaults, [this] { return language; }};
    Fixture() {
        write(dir.path() / "Changelog.txt", "- English\n");
        write(dir.path() / "Changelog-fr.txt", "- Français\n");
        write(dir.path() / "Changelog-zh-Hans.txt", "- 中文\n");
        write(dir.path() / "Changelog-de.txt", "\xff\xfe not UTF-8\n");
        // The store's name contains this object's address, which a later fixture may reuse, so a
        // value left under the same name has to go first.
        defaults.removeObject(ChangelogManager::lastSeenVersionKey);
    }
};

TEST(ChangelogManager, TheTextFollowsTheLanguage) {
    struct Case {
        std::optional<std::string> language;
        const char* entry;
    };
    // "zh" must find the file named with "zh-Hans", and "it" has no file here, so it gets the
    // English text.
    const Case cases[] = {
        {"fr", "Français"},        {"zh", "中文"},    {"it", "English"}, {"en", "English"},
        {std::nullopt, "English"}, {"de", "English"},  // unreadable German falls back
        {"es", "English"},                             // missing Spanish falls back
    };
    for (const auto& c : cases) {
        Fixture f;
        f.language = c.language;
        EXPECT_THAT(f.manager.changelogEntries(), ElementsAre(c.entry)) << c.language.value_or("none");
    }
    // With no English file even the last fallback fails. The placeholder text has no bullet, so
    // the line list gives its own placeholder.
    Fixture none;
    std::filesystem::remove(none.dir.path() / "Changelog.txt");
    EXPECT_EQ(none.manager.loadChangelogText(), "No changelog available");
    EXPECT_THAT(none.manager.changelogBulletLines(), ElementsAre("No changes listed"));
}

TEST(ChangelogManager, DueOncePerVersionAndBuild) {
    Fixture f;
    EXPECT_TRUE(f.manager.shouldShowChangelog());
    // An empty stored value counts as not seen.
    f.defaults.set(ChangelogManager::lastSeenVersionKey, "");
    EXPECT_TRUE(f.manager.shouldShowChangelog());
    int announced = 0;
    auto sub = f.manager.objectWillChange.sink([&] { ++announced; });
    f.manager.markChangelogAsSeen();
    EXPECT_EQ(announced, 1);
    // The stored value joins version and build with a dot: "2.4" and "118" give "2.4.118".
    EXPECT_EQ(f.defaults.string(ChangelogManager::lastSeenVersionKey), "2.4.118");
    EXPECT_FALSE(f.manager.shouldShowChangelog());
    // A different build alone makes the sheet due again.
    f.defaults.set(ChangelogManager::lastSeenVersionKey, "2.4.117");
    EXPECT_TRUE(f.manager.shouldShowChangelog());
    f.defaults.set(ChangelogManager::lastSeenVersionKey, 2);  // not text
    EXPECT_TRUE(f.manager.shouldShowChangelog());

    foundation::TemporaryDirectory empty;
    // A bundle without the version keys gives the built-in defaults.
    foundation::Bundle bare(empty.path(), {});
    ChangelogManager defaultsOnly(&bare, &f.defaults);
    EXPECT_EQ(defaultsOnly.appVersion(), "1.0.0");
    EXPECT_EQ(defaultsOnly.buildNumber(), "1");
}

TEST(ChangelogManager, BulletLines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> bullets;
    };
    // Trimming comes before the "- " test, so "- " shrinks to "-" and is no bullet. Only two
    // characters are then removed, so "-  Spaced" keeps one space.
    const Case cases[] = {
        {"no bullet", "No changelog available", {"No changes listed"}},
        {"indented with spaces and tabs", "  - Fixed playback\n\t- Tabbed", {"Fixed playback", "Tabbed"}},
        {"hyphen glued to text is no bullet", "-Glued\n- Kept", {"Kept"}},
        {"headings and blank lines dropped", "Version 2\n\n- One\nFixes\n\n- Two\n", {"One", "Two"}},
        {"two spaces keep one", "-  Spaced", {" Spaced"}},
        {"a bare bullet is trimmed to a dash first", "- \n- x", {"x"}},
        {"every line break separates",
         "- a\r\n- b\r- c\x0b- d\x0c- e\xc2\x85- f\xe2\x80\xa8- g\xe2\x80\xa9- h",
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"other Unicode spaces are trimmed", "\xe2\x80\x83- em space", {"em space"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangelogManager::bulletLines(c.text), c.bullets) << c.name;
    }
}

TEST(ChangelogManager, TheShippedChangelogsHaveBullets) {
    foundation::UserDefaults defaults("test.changelog.shipped");
    for (const char* language : {"en", "de", "es", "fr", "tr", "zh"}) {
        ChangelogManager manager(&foundation::Bundle::main(), &defaults,
                                 [language] { return std::optional<std::string>(language); });
        auto entries = manager.changelogEntries();
        // Each listed language must have exactly four bullets, so a bullet added to one file has
        // to be added to the others and counted here.
        EXPECT_EQ(entries.size(), 4u) << language;
        EXPECT_NE(entries.front(), "No changes listed") << language;
    }
}

}  // namespace
}  // namespace orvane
