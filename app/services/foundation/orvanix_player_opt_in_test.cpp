/*
 * Exercises seeding, prompting and adopting against real UserDefaults under a temporary root, with
 * fakes for the player and the profile roster. Each case builds its own Fixture, which clears the
 * defaults, so stored keys do not leak between cases. Keys and engine names are spelled out as
 * literals, so a changed constant that would orphan stored settings fails here.
 */
#include "app/services/foundation/orvanix_player_opt_in.h"

#include <gtest/gtest.h>

#include "app/services/foundation/iptv_logger.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using foundation::UserDefaults;

// Starts on another engine, so a test sees whether adopt() switched it, and counts the persist
// calls.
struct FakePlayerConfiguration final : PlayerConfiguring {
    VideoPlayerEngine engine = VideoPlayerEngine::avPlayer;
    int persisted = 0;
    VideoPlayerEngine playerEngine() const override { return engine; }
    void setPlayerEngine(VideoPlayerEngine e) override { engine = e; }
    void persistPlayerEngine() override { ++persisted; }
};

struct FakeRoster final : ProfileManaging {
    std::string storageProfileId() const override { return defaultStorageProfileId; }
    std::vector<std::string> ids;
    bool hasRestorableProfiles() const override { return ids.size() > 1; }
    std::vector<std::string> profileNames() const override { return ids; }
    std::vector<std::string> profileIds() const override { return ids; }
    void discardPreviousInstallRoster() override {}
};

// Member order matters: dir exists before root uses its path, and both are in place before the
// constructor body resets the defaults. The destructor body runs before the members go, so its
// reset still happens under the temporary root.
struct Fixture {
    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root{dir.path()};
    oslog::CaptureScope capture;
    IPTVLogger logger{false};
    std::shared_ptr<FakePlayerConfiguration> player = std::make_shared<FakePlayerConfiguration>();
    std::shared_ptr<FakeRoster> roster = std::make_shared<FakeRoster>();
    Fixture() { UserDefaults::resetForTesting(); }
    ~Fixture() {
        // The hook is process-wide and would otherwise make suites fail to open in later tests.
        UserDefaults::setOpenFaultHook(nullptr);
        UserDefaults::resetForTesting();
    }
    OrvanixPlayerOptIn make() {
        // Positional initialisation: the values must follow the field order of Services.
        return OrvanixPlayerOptIn(OrvanixPlayerOptIn::Services{&UserDefaults::standard(), player, roster, &logger});
    }
    UserDefaults& d() { return UserDefaults::standard(); }
};

TEST(OrvanixPlayerOptIn, SeedingDecidesOnlyOnFreshInstalls) {
    // One stored state per case: before() prepares the defaults, and seeds says whether the in-app
    // engine must be chosen.
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> before;
        bool seeds;
    };
    const Case cases[] = {
        {"fresh install", [](UserDefaults&) {}, true},
        {"an engine is stored, even AVPlayer", [](UserDefaults& d) { d.set("playerEngine", "AVPlayer"); }, false},
        {"already asked", [](UserDefaults& d) { d.set("OrvanixPlayerOptInHasAsked", true); }, false},
        {"upgrade from a version with a changelog", [](UserDefaults& d) { d.set("ChangelogLastSeenVersion", "2.3.1"); },
         false},
        {"empty changelog version counts as fresh", [](UserDefaults& d) { d.set("ChangelogLastSeenVersion", ""); },
         true},
        {"checked install", [](UserDefaults& d) { d.set("app.freshInstall.checked", true); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.before(f.d());
        auto optIn = f.make();
        // Read after before() and ahead of seeding, so a case that must not seed can show that the
        // value stayed as it was, whether AVPlayer or absent.
        const auto engineBefore = f.d().string("playerEngine");
        optIn.seedDefaultIfNeeded();
        // Holds for each case, since the flag is set even when a later check declines to seed.
        EXPECT_TRUE(f.d().boolValue("OrvanixPlayerDefaultSeeded"));
        EXPECT_EQ(f.d().string("playerEngine"), c.seeds ? std::optional<std::string>("OrvanixPlayer") : engineBefore);
        if (c.seeds) {
            // The fake player still reports AVPlayer here, so the false answer comes from the
            // asked flag alone.
            EXPECT_FALSE(optIn.shouldPrompt());
        }
    }
}

TEST(OrvanixPlayerOptIn, SeedingRunsItsTestsOncePerInstall) {
    Fixture f;
    f.d().set("ChangelogLastSeenVersion", "2.3.1");
    auto optIn = f.make();
    optIn.seedDefaultIfNeeded();
    EXPECT_TRUE(optIn.shouldPrompt());  // an upgrade on another engine is asked
    // With the changelog entry gone, each remaining check would pass and the engine would be
    // seeded; only the seeded flag from the first call stops it.
    f.d().removeObject("ChangelogLastSeenVersion");
    optIn.seedDefaultIfNeeded();
    EXPECT_FALSE(f.d().object("playerEngine"));
    // The asked flag is still unset, so this covers the other condition in shouldPrompt, the
    // current engine.
    f.player->engine = VideoPlayerEngine::orvanix;
    EXPECT_FALSE(optIn.shouldPrompt());  // already on the in-app engine
}

TEST(OrvanixPlayerOptIn, AdoptingWritesEveryProfileFallingBackForASuiteThatWillNotOpen) {
    Fixture f;
    f.roster->ids = {"p1", "p2", "p3"};
    // Answers true for p2 alone, which sends that profile to the fallback while p1 and p3 open
    // normally, showing that one failure does not end the loop.
    UserDefaults::setOpenFaultHook([](std::string_view suite) { return suite == "com.pellmark.Orvane.profile.p2"; });
    f.make().adopt();
    EXPECT_TRUE(f.d().boolValue("OrvanixPlayerOptInHasAsked"));
    EXPECT_EQ(f.player->engine, VideoPlayerEngine::orvanix);
    // Persisted once for the whole adoption, not once per profile.
    EXPECT_EQ(f.player->persisted, 1);
    EXPECT_EQ(f.d().string("playerEngine"), "OrvanixPlayer");
    EXPECT_EQ(UserDefaults::suite("com.pellmark.Orvane.profile.p1")->string("playerEngine"), "OrvanixPlayer");
    EXPECT_EQ(UserDefaults::suite("com.pellmark.Orvane.profile.p3")->string("playerEngine"), "OrvanixPlayer");
    // The fallback lands in the standard defaults under a key carrying the profile id, beside the
    // plain playerEngine key checked above.
    EXPECT_EQ(f.d().string("profile.p2.playerEngine"), "OrvanixPlayer");
    EXPECT_EQ(f.capture.count(oslog::Level::error), 2u);  // logErrorMessage writes its two shapes once
    EXPECT_TRUE(f.capture.contains(
        "❌ IPTV Error: Could not open defaults suite for profile p2; falling back to prefixed standard defaults"));
    // A newly built object gives the same answer because the asked flag is read from the defaults,
    // not from the instance that adopted.
    EXPECT_FALSE(f.make().shouldPrompt());
}

}  // namespace
}  // namespace orvane
