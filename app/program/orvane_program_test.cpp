#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "app/services/foundation/epg_collaborators.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/window/virtual_display.h"

namespace {

namespace fs = std::filesystem;

int runProgram(const std::string& arguments, const std::string& environment = "") {
    std::string command = environment + " '" ORVANE_PROGRAM "' " + arguments + " > /dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A PNG's width and height from its header.
std::pair<int, int> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
    auto word = [&](int at) {
        return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
    };
    return {word(16), word(20)};
}

TEST(OrvaneProgram, RefusesUnknownOptionsWithUsage) {
    EXPECT_EQ(runProgram("--fullscreen"), 2);
    EXPECT_EQ(runProgram("--help"), 0);
}

TEST(OrvaneProgram, StartsHeadlessOnTheDemoSourceAndWritesItsFirstScreen) {
    foundation::TemporaryDirectory temp;
    const fs::path picture = temp.path() / "first.png";
    ASSERT_EQ(runProgram("--headless --root '" + temp.path().string() + "' --picture '" + picture.string() + "'"), 0);
    EXPECT_EQ(pngSize(picture), std::make_pair(1280, 800));
    EXPECT_TRUE(fs::exists(temp.path() / "data" / "epg_database.sqlite"));
}

TEST(OrvaneProgram, StartsInAWindowUnderAVirtualDisplay) {
    std::string xvfb = ui::VirtualDisplay::findXvfb();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ui::VirtualDisplay display;
    ASSERT_TRUE(display.start(xvfb)) << "Xvfb did not start";
    foundation::TemporaryDirectory temp;
    const fs::path picture = temp.path() / "window.png";
    ASSERT_EQ(runProgram("--root '" + temp.path().string() + "' --picture '" + picture.string() + "'",
                         // SDL unloads the X11 and GL driver libraries it opened when the window
                         // goes, so what they keep for the process cannot be told apart from a leak
                         // there; the window host's own leak checks run in its in-process tests.
                         "DISPLAY=" + display.display() +
                             " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=\"$ASAN_OPTIONS detect_leaks=0\""),
              0);
    auto [w, h] = pngSize(picture);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
}

// The guide sources a run of the program left in its settings under `root`.
std::vector<orvane::EPGSourceConfiguration> storedGuideSources(const fs::path& root,
                                                               std::set<std::string>* pendingDeletions = nullptr) {
    foundation::ScopedFileRoot scoped(root);
    foundation::UserDefaults::resetForTesting();
    auto& defaults = foundation::UserDefaults::standard();
    std::vector<orvane::EPGSourceConfiguration> sources;
    if (auto data = defaults.data("EPGSourceConfigurations"))
        sources = foundation::JSONDecoder().decode<std::vector<orvane::EPGSourceConfiguration>>(
            std::string(data->bytes().begin(), data->bytes().end()));
    if (pendingDeletions) {
        auto urls = defaults.stringArray("EPGSourcesPendingDashboardDeletions").value_or(std::vector<std::string>{});
        pendingDeletions->insert(urls.begin(), urls.end());
    }
    foundation::UserDefaults::resetForTesting();
    return sources;
}

// The demo server takes a new port on every run: the guide source found in the demo playlist is
// the registry's, and a second run updates it in place instead of adding another.
TEST(OrvaneProgram, KeepsOneGuideSourceForTheDemoAcrossRunsOnNewPorts) {
    foundation::TemporaryDirectory temp;
    const std::string run =
        "--headless --root '" + temp.path().string() + "' --picture '" + (temp.path() / "first.png").string() + "'";
    ASSERT_EQ(runProgram(run), 0);
    auto first = storedGuideSources(temp.path());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].isAutoDetected);
    EXPECT_EQ(first[0].name, "Orvane Demo EPG");
    EXPECT_EQ(first[0].url.rfind("http://127.0.0.1:", 0), 0u) << first[0].url;
    ASSERT_TRUE(first[0].sourcePlaylistId);
    EXPECT_EQ(first[0].assignedPlaylistIds, std::vector<foundation::UUID>{*first[0].sourcePlaylistId});
    EXPECT_TRUE(first[0].lastRefreshed) << "the import went through the registry's source";

    ASSERT_EQ(runProgram(run), 0);
    std::set<std::string> pending;
    auto second = storedGuideSources(temp.path(), &pending);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].id, first[0].id);
    EXPECT_NE(second[0].url, first[0].url);
    EXPECT_EQ(second[0].assignedPlaylistIds, first[0].assignedPlaylistIds);
    ASSERT_TRUE(second[0].lastRefreshed);
    EXPECT_GT(*second[0].lastRefreshed, *first[0].lastRefreshed) << "the new address was imported";
    EXPECT_EQ(pending, std::set<std::string>{first[0].url});
}

}  // namespace
