/*
 * Checks that launch options land in their fields and that arguments which cannot be read are
 * refused with a LaunchOptionsError. Each check parses its own list, so nothing carries over
 * between them.
 */
#include "app/program/launch_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// Owns the strings for the length of the call, as parseLaunchOptions takes only a span over them.
LaunchOptions parse(std::vector<std::string> args) { return parseLaunchOptions(args); }

TEST(LaunchOptions, ReadsEveryOption) {
    auto o = parse({"--root", "/tmp/demo", "--headless", "--picture", "/tmp/a.png", "--quit-after", "2.5"});
    EXPECT_EQ(o.root, std::filesystem::path("/tmp/demo"));
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.picture, std::filesystem::path("/tmp/a.png"));
    // 2.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(o.quitAfter, 2.5);
    EXPECT_FALSE(parse({}).headless);
    EXPECT_TRUE(parse({"--help"}).help);
    // A relative folder comes back absolute, whatever the working folder is.
    EXPECT_TRUE(parse({"--root", "rel"}).root->is_absolute());
}

TEST(LaunchOptions, RefusesWhatItCannotRead) {
    // The rows cover a missing value, an empty folder and an unknown option. Of the "--quit-after"
    // values, "soon" is no number, "-1" is not above 0, and "inf" parses but is not finite.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--root"},
                                                                  {"--root", ""},
                                                                  {"--quit-after", "soon"},
                                                                  {"--quit-after", "-1"},
                                                                  {"--quit-after", "inf"},
                                                                  {"--picture"},
                                                                  {"--fullscreen"}}) {
        EXPECT_THROW(parse(args), LaunchOptionsError) << args.front();
    }
}

}  // namespace
}  // namespace orvane
