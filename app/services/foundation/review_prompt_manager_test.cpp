/*
 * Plays out runs of the app against the review prompt manager, using a virtual clock, a temporary
 * bundle and private defaults. A test builds one Runs, takes managers from launch(), and checks
 * the posted notifications, the stored flags and the printed lines. Because the defaults outlive a
 * manager, launching again on the same Runs stands for the next start of the app. A request is
 * posted only once the virtual clock has been advanced past the delay, so counts are read after an
 * advance.
 */
#include "app/services/foundation/review_prompt_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/services/foundation/changelog_manager.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// One run of the app: a fresh manager over defaults that outlive it.
struct Runs {
    // Declared first, so the virtual clock is in place before the other members are built and goes
    // away after them.
    dispatch::ScopedVirtualClock clock;
    foundation::TemporaryDirectory dir;
    // The address in the name keeps two live fixtures apart. An address can come back after a
    // fixture is destroyed, so the constructor also clears the keys.
    foundation::UserDefaults defaults{"test.review." + std::to_string(reinterpret_cast<std::uintptr_t>(this))};
    foundation::Bundle bundle{dir.path(), {{"CFBundleShortVersionString", "2.4"}, {"CFBundleVersion", "7"}}};
    ChangelogManager changelog{&bundle, &defaults};
    foundation::NotificationCenter center;
    std::vector<std::string> printed;
    int requests = 0;
    // The callback captures this, so a Runs must stay where it was built. As the last member the
    // token is destroyed first, while the centre and the counter still exist.
    foundation::NotificationCenter::ObserverToken token = center.addObserver(
        std::string(ReviewPromptManager::requestReviewNotification), [this](const foundation::Notification& n) {
            EXPECT_EQ(n.object, nullptr);
            EXPECT_TRUE(n.userInfo.empty());
            ++requests;
        });

    Runs() {
        for (auto key : {ReviewPromptManager::hasPromptedKey, ReviewPromptManager::lastPromptedVersionKey,
                         ReviewPromptManager::pendingPostChangelogKey}) {
            defaults.removeObject(key);
        }
    }
    std::unique_ptr<ReviewPromptManager> launch() {
        // The services point into this Runs, so the manager must not outlive it.
        return std::make_unique<ReviewPromptManager>(ReviewPromptManager::Services{
            &defaults, &changelog, &center, [this](std::string_view line) { printed.emplace_back(line); }});
    }
    // What the root view does at launch.
    void launchSequence(ReviewPromptManager& m, int playlists, bool changelogShowing) {
        // Marking comes before checking. With the changelog showing, the mark may be set and the
        // check leaves it for later; without it, nothing new is marked and the check sends what an
        // earlier run left.
        m.markPostChangelogPromptIfNeeded(playlists, changelogShowing);
        m.checkPendingPostChangelogPrompt(changelogShowing);
    }
};

TEST(ReviewPromptManager, ASecondPlaylistAsksOncePerRunAfterOneAndAHalfSeconds) {
    Runs r;
    auto m = r.launch();
    EXPECT_THAT(r.printed,
                ElementsAre("⭐ [ReviewPrompt] Initialized — hasPromptedForReview: false, pendingPostChangelog: false"));
    m->promptForReview();
    // The flag and the version are stored during the call itself: the clock has not moved yet.
    EXPECT_TRUE(r.defaults.boolValue(ReviewPromptManager::hasPromptedKey));
    EXPECT_EQ(r.defaults.string(ReviewPromptManager::lastPromptedVersionKey), "2.4");
    // One millisecond short of the 1.5 s delay; the next advance completes it.
    r.clock.advance(1499ms);
    EXPECT_EQ(r.requests, 0);
    r.clock.advance(1ms);
    EXPECT_EQ(r.requests, 1);
    // The repeated call neither posts nor prints, which is why the list below still ends at four
    // lines.
    m->promptForReview();
    r.clock.advance(5s);
    EXPECT_EQ(r.requests, 1);
    EXPECT_THAT(r.printed,
                ElementsAre("⭐ [ReviewPrompt] Initialized — hasPromptedForReview: false, pendingPostChangelog: false",
                            "⭐ [ReviewPrompt] Marked hasPromptedForReview=true, version=2.4",
                            "⭐ [ReviewPrompt] Posting requestReviewNotification in 1.5s...",
                            "⭐ [ReviewPrompt] Posting requestReviewNotification NOW"));

    // A later run asks again, although the stored flag is set.
    auto next = r.launch();
    next->promptForReview();
    r.clock.advance(2s);
    EXPECT_EQ(r.requests, 2);
}

TEST(ReviewPromptManager, APromptIsDeferredPastALaunchThatShowsTheChangelog) {
    struct Case {
        const char* name;
        bool prompted;
        int playlists;
        bool changelogShowing;
        bool pendingAfter;
        int requests;
    };
    const Case cases[] = {
        {"changelog showing, two playlists", false, 2, true, true, 0},
        {"changelog showing, one playlist", false, 1, true, false, 0},
        {"already prompted", true, 3, true, false, 0},
        {"no changelog: nothing to defer", false, 2, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runs r;
        r.defaults.set(ReviewPromptManager::hasPromptedKey, c.prompted);
        auto m = r.launch();
        r.launchSequence(*m, c.playlists, c.changelogShowing);
        r.clock.advance(2s);
        EXPECT_EQ(r.defaults.boolValue(ReviewPromptManager::pendingPostChangelogKey), c.pendingAfter);
        EXPECT_EQ(r.requests, c.requests);
    }
}

TEST(ReviewPromptManager, ADeferredPromptWaitsForALaunchWithoutTheChangelog) {
    Runs r;
    {
        auto m = r.launch();
        r.launchSequence(*m, 2, true);
        m->onChangelogDismissed();
        EXPECT_EQ(r.printed.back(), "⭐ [ReviewPrompt] onChangelogDismissed — pendingPostChangelogPrompt: true");
        r.clock.advance(2s);
        EXPECT_EQ(r.requests, 0);  // dismissing does not send it
    }
    {
        auto m = r.launch();  // the changelog is due again: the flag stays
        EXPECT_EQ(r.printed.back(),
                  "⭐ [ReviewPrompt] Initialized — hasPromptedForReview: false, pendingPostChangelog: true");
        r.launchSequence(*m, 2, true);
        r.clock.advance(2s);
        EXPECT_EQ(r.requests, 0);
        EXPECT_TRUE(r.defaults.boolValue(ReviewPromptManager::pendingPostChangelogKey));
    }
    {
        // A stored prompt stops a new mark, as the "already prompted" case shows, but does not
        // cancel a mark already made.
        r.defaults.set(ReviewPromptManager::hasPromptedKey, true);  // prompted meanwhile: still sent
        auto m = r.launch();
        r.launchSequence(*m, 2, false);
        // The check has already used this run's single request, so the count stays at 1.
        m->promptForReview();  // a second trigger in the same run
        r.clock.advance(2s);
        EXPECT_EQ(r.requests, 1);
        EXPECT_FALSE(r.defaults.boolValue(ReviewPromptManager::pendingPostChangelogKey));
    }
}

}  // namespace
}  // namespace orvane
