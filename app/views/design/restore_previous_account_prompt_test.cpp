/*
 * Shows the restore prompt in a headless host and checks what it reports back. A test puts
 * leftover items on screen, taps rows and buttons by their visible text, and reads two recorders:
 * the sets of kept keys given to the continue callback, and the count of fresh starts. The guard
 * is shared with the prompt, so a test can change its state while the prompt is on screen.
 */
#include "app/views/design/restore_previous_account_prompt.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using Item = FreshInstallGuard::LeftoverItem;

class RestorePromptTest : public ::testing::Test {
protected:
    RestorePromptTest() { dispatch::mainExecutor().makeCurrentThreadMain(); }
    void show(std::vector<Item> items) {
        host = std::make_unique<ui::HeadlessHost>(
            RestorePreviousAccountPrompt{std::move(items),
                                         [this](std::set<std::string> kept) { continued.push_back(kept); },
                                         [this] { ++freshStarts; }, guardState},
            ui::HeadlessHost::Options{ui::Size{800, 1000}, ui::EdgeInsets{}});
        host->drain();
    }
    void tapText(const std::string& text) {
        host->tap(host->get(text));
        host->drain();
    }

    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<FreshInstallGuard> guardState = std::make_shared<FreshInstallGuard>(FreshInstallGuard::Services{});
    std::vector<std::set<std::string>> continued;
    int freshStarts = 0;
    // Declared last so that it is destroyed first, while the recorders its callbacks write to
    // still exist.
    std::unique_ptr<ui::HeadlessHost> host;
};

TEST_F(RestorePromptTest, EveryItemStartsSelectedAndThePrimaryFollowsTheSelection) {
    show({Item::dashboard("me@example.test"), Item::playlists({"A", "B", "C", "D", "E", "F"}), Item::rezur("")});
    EXPECT_TRUE(host->find("Restore Selected"));
    // Four names are spelled out and the rest counted: 6 - 4 gives "+2".
    EXPECT_TRUE(host->find("A, B, C, D, +2"));
    EXPECT_TRUE(host->find("me@example.test"));
    EXPECT_TRUE(host->find("Rezur"));
    // The quotes are part of the search, so a longer symbol name that begins with "circle" does
    // not match.
    EXPECT_EQ(host->dump().find("systemName: \"circle\""), std::string::npos) << "every row starts selected";

    tapText("Playlists");
    tapText("Rezur");
    EXPECT_NE(host->dump().find("systemName: \"circle\""), std::string::npos);
    tapText("Restore Selected");
    EXPECT_EQ(continued, (std::vector<std::set<std::string>>{{"dashboard"}}));

    tapText(Item::dashboard(std::nullopt).title());
    EXPECT_TRUE(host->find("Continue Without Restoring"));
    tapText("Continue Without Restoring");
    // Going on with nothing selected reports an empty set and is not counted as a fresh start.
    EXPECT_EQ(continued.back(), std::set<std::string>{});
}

TEST_F(RestorePromptTest, WhileResolvingBothButtonsWaitAndStartFreshIgnoresTheSelection) {
    show({Item::profiles({"Ann", "Bo"})});
    EXPECT_TRUE(host->find("Ann, Bo"));
    tapText("Start Fresh");
    EXPECT_EQ(freshStarts, 1);
    EXPECT_TRUE(continued.empty());

    guardState->isResolving = true;
    host->drain();
    EXPECT_TRUE(host->find("Applying…"));
    // Neither tap may add to the recorders; the 1 below is left from the first tap.
    tapText("Applying…");
    tapText("Start Fresh");
    EXPECT_TRUE(continued.empty());
    EXPECT_EQ(freshStarts, 1);
}

}  // namespace
}  // namespace orvane
