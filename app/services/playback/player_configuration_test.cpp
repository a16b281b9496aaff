/*
 * Tests that PlayerConfiguration reads, stores and reloads the settings of the active profile. The
 * fixture builds each configuration with service callbacks that append to vectors, so a test sees
 * every applied policy, passthrough switch and diagnostics line in call order. Subtitle style
 * changes arrive by another path, the default notification center, and are only counted. Most
 * tests seed or inspect the suite of a profile directly, and seeding has to come before make()
 * because creation already reads and applies the settings.
 */
#include "app/services/playback/player_configuration.h"

#include <string>
#include <vector>

#include "app/services/playback/playback_test_support.h"
#include "platform/foundation/notification_center.h"

namespace orvane {
namespace {

using Config = PlayerConfiguration;

class PlayerConfigurationTest : public testing::ProfileFixture {
protected:
    // The callbacks capture the fixture, so the returned configuration must be released before the
    // fixture goes. A local in the test body meets that.
    std::shared_ptr<Config> make() {
        Config::Services services;
        services.applyPrecachePolicy = [this](const OrvanixPrecachePolicy& p) { policies.push_back(p); };
        services.setDolbyPassthroughEnabled = [this](bool on) { passthrough.push_back(on); };
        services.diagnosticsLog = [this](const std::string& line) { diagnostics.push_back(line); };
        return Config::make(std::move(services));
    }

    int styleNotifications() const { return styleChanges; }

    std::vector<OrvanixPrecachePolicy> policies;
    std::vector<bool> passthrough;
    std::vector<std::string> diagnostics;
    int styleChanges = 0;
    // Declared after styleChanges, so the counter is already initialised when the observer that
    // increments it is added.
    foundation::NotificationCenter::ObserverToken token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(Config::subtitleStyleChangedNotification),
        [this](const foundation::Notification&) { ++styleChanges; });
};

TEST_F(PlayerConfigurationTest, FreshProfileReadsTheDefaults) {
    auto c = make();
    EXPECT_TRUE(c->enablePictureInPicture().get());
    EXPECT_FALSE(c->backButtonReturnsToGuide().get());
    EXPECT_EQ(c->playerEngine(), VideoPlayerEngine::veyra);
    EXPECT_EQ(c->precacheMode().get(), Config::PrecacheMode::standard);
    EXPECT_FALSE(c->precachePersists().get());
    EXPECT_FALSE(c->dolbyPassthrough().get());
    EXPECT_EQ(c->veyraObjectAudioLayout().get(), "");
    EXPECT_EQ(c->subtitleBackgroundStyle().get(), Config::SubtitleBackgroundStyle::translucent);
    EXPECT_EQ(c->subtitleSize().get(), Config::SubtitleSize::standard);
    EXPECT_EQ(c->subtitleVerticalPosition().get(), Config::SubtitleVerticalPosition::standard);
    EXPECT_EQ(c->subtitleFont().get(), Config::SubtitleFont::system);
    // Creation applies the policy and the passthrough switch once, and registers the store.
    ASSERT_EQ(policies.size(), 1u);
    // Sizes are in bytes: 256 << 20 is 268,435,456, the 256MB of the diagnostics line below. The
    // 2048 needs its LL suffix because 2048 << 20 is 2^31, one more than a 32-bit int can hold.
    EXPECT_EQ(policies[0], (OrvanixPrecachePolicy{true, 256 << 20, 256 << 20, 2048LL << 20, false}));
    EXPECT_EQ(diagnostics, (std::vector<std::string>{"precache: setting is standard, 256MB ahead"}));
    EXPECT_EQ(passthrough, (std::vector<bool>{false}));
    // An ASSERT rather than an EXPECT, since the next line indexes entry 0.
    ASSERT_EQ(ProfileScopeRegistry::entries().size(), 1u);
    EXPECT_EQ(ProfileScopeRegistry::entries()[0].object.lock().get(), c.get());
    // Nothing was written while reading.
    EXPECT_FALSE(suite("default")->object("playerEngine"));
}

// The bare standard key answers only when the profile has no value at all. A profile value that is
// present but unknown, such as "NoSuchEngine", gives veyra even though the standard key holds
// "VLCPlayer". Matching is case-sensitive, so "vlcplayer" is unknown too, and the legacy value
// reads as veyra.
TEST_F(PlayerConfigurationTest, EngineChoiceReadsTheProfileThenTheBareStandardKey) {
    struct Case {
        std::optional<std::string> profileValue;
        std::optional<std::string> standardValue;
        VideoPlayerEngine expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "VLCPlayer", VideoPlayerEngine::vlcPlayer},
        {"OrvanixPlayer", "VLCPlayer", VideoPlayerEngine::orvanix},
        {"vlcplayer", std::nullopt, VideoPlayerEngine::veyra},
        {"NoSuchEngine", "VLCPlayer", VideoPlayerEngine::veyra},
        {std::string(Config::legacyEngineValue), std::nullopt, VideoPlayerEngine::veyra},
        {"AVPlayer", std::nullopt, VideoPlayerEngine::avPlayer},
    };
    for (const auto& k : cases) {
        // Each row starts from reset defaults. Otherwise the "VLCPlayer" that the first row puts
        // under the standard key would still be there for the rows that expect none.
        foundation::UserDefaults::resetForTesting();
        if (k.profileValue) suite("default")->set("playerEngine", *k.profileValue);
        if (k.standardValue) foundation::UserDefaults::standard().set("playerEngine", *k.standardValue);
        EXPECT_EQ(make()->playerEngine(), k.expected) << k.profileValue.value_or("-");
    }
}

TEST_F(PlayerConfigurationTest, StoredValuesAreReadBackAndUnknownRawValuesReadAsDefaults) {
    auto s = suite("default");
    s->set("enablePictureInPicture", false);
    s->set("subtitleSize", "large");
    s->set("subtitleFont", "Serif");  // raw values are case-sensitive
    s->set("orvanixPrecacheMode", "generous");
    s->set("orvanixPrecachePersists", true);
    auto c = make();
    EXPECT_FALSE(c->enablePictureInPicture().get());
    EXPECT_EQ(c->subtitleSize().get(), Config::SubtitleSize::large);
    EXPECT_EQ(c->subtitleFont().get(), Config::SubtitleFont::system);
    // In generous mode the second number, 768 << 20, is the amount reported as "768MB ahead". The
    // last field carries the stored persists flag.
    EXPECT_EQ(policies.back(), (OrvanixPrecachePolicy{true, 768LL << 20, 512LL << 20, 8LL << 30, true}));
    EXPECT_EQ(diagnostics.back(), "precache: setting is generous, 768MB ahead");
}

// No setter compares with the old value first: storing the default size again still writes the
// key, posts the style notification and publishes a change.
TEST_F(PlayerConfigurationTest, SettersStoreRunTheirHandlersEvenForAnEqualValue) {
    auto c = make();
    int willChange = 0;
    auto sub = c->objectWillChange.sink([&](combine::Void) { ++willChange; });

    c->setSubtitleSize(Config::SubtitleSize::standard);
    // The key was absent until now, so finding "standard" proves that a write took place and not
    // just a default read.
    EXPECT_EQ(suite("default")->string("subtitleSize"), "standard");
    EXPECT_EQ(styleNotifications(), 1);
    EXPECT_EQ(willChange, 1);

    c->setPrecachePersists(true);
    c->setPrecacheMode(Config::PrecacheMode::off);
    // Off zeroes the whole policy, persists included, although persists was switched on one line
    // earlier. The setting itself survives: the change to minimal below yields a policy with
    // persists true again.
    EXPECT_EQ(policies.back(), (OrvanixPrecachePolicy{false, 0, 0, 0, false}));
    EXPECT_EQ(diagnostics.back(), "precache: setting is off");
    c->setPrecacheMode(Config::PrecacheMode::minimal);
    EXPECT_EQ(diagnostics.back(), "precache: setting is minimal, 32MB ahead");
    EXPECT_TRUE(policies.back().persists);

    c->setDolbyPassthrough(true);
    EXPECT_EQ(passthrough.back(), true);
    EXPECT_EQ(c->dolbyPassthroughLabel(), "Passthrough On");

    c->setPlayerEngine(VideoPlayerEngine::vlcPlayer);
    EXPECT_EQ(suite("default")->string("playerEngine"), "VLCPlayer");
    // The engine is written twice, to the profile's suite and to the bare standard key.
    EXPECT_EQ(foundation::UserDefaults::standard().string("playerEngine"), "VLCPlayer");
}

TEST_F(PlayerConfigurationTest, ProfileSwitchReloadsWritesBackAndMirrorsTheEngine) {
    auto c = make();
    c->setPlayerEngine(VideoPlayerEngine::vlcPlayer);
    c->setSubtitleFont(Config::SubtitleFont::serif);
    suite("kid")->set("playerEngine", "OrvanixPlayer");
    suite("kid")->set("subtitleSize", "small");
    // The setup above has already changed a subtitle setting, so the switch is measured as a
    // difference from this count.
    const int before = styleNotifications();

    switchProfile("kid");
    EXPECT_EQ(c->playerEngine(), VideoPlayerEngine::orvanix);
    EXPECT_EQ(c->subtitleFont().get(), Config::SubtitleFont::system);
    EXPECT_EQ(c->subtitleSize().get(), Config::SubtitleSize::small);
    // One notification for each of the four subtitle settings: background style, size, vertical
    // position and font. Position and background style had no stored value in either profile, yet
    // they count as well.
    EXPECT_EQ(styleNotifications() - before, 4);
    // The mirror follows the switch: the standard key held "VLCPlayer" from the setter and now
    // holds the engine of "kid".
    EXPECT_EQ(foundation::UserDefaults::standard().string("playerEngine"), "OrvanixPlayer");
    // Every value read, defaults included, now sits in the new profile's store; the old one is intact.
    EXPECT_EQ(suite("kid")->string("subtitleFont"), "system");
    EXPECT_EQ(suite("kid")->object("enablePictureInPicture"), foundation::DefaultsValue(true));
    EXPECT_EQ(suite("default")->string("subtitleFont"), "serif");
    EXPECT_EQ(diagnostics.back(), "precache: setting is standard, 256MB ahead");
}

TEST_F(PlayerConfigurationTest, FallbackStoreUsesPrefixedStandardKeys) {
    // The hook makes every attempt to open a suite fail, so it has to be set before make() picks
    // its store.
    foundation::UserDefaults::setOpenFaultHook([](std::string_view) { return true; });
    auto c = make();
    c->setBackButtonReturnsToGuide(true);
    EXPECT_TRUE(foundation::UserDefaults::standard().boolValue("profile.default.backButtonReturnsToGuide"));
}

TEST_F(PlayerConfigurationTest, DefaultStreamRequestHeaders) {
    auto headers = defaultStreamRequestHeaders();
    // The size is checked before the lookups below, because operator[] would insert a missing
    // header and change the count.
    EXPECT_EQ(headers.size(), 8u);
    EXPECT_EQ(headers["Accept-Language"], "en-GB");
    EXPECT_EQ(headers["Accept-Encoding"], "gzip, deflate");
    EXPECT_EQ(headers["DNT"], "1");
    // With an empty language list the Accept-Language header is left out instead of being sent
    // empty, which takes the count from 8 to 7.
    foundation::Bundle::setPreferredLanguagesOverride(std::vector<std::string>{});
    headers = defaultStreamRequestHeaders();
    EXPECT_EQ(headers.size(), 7u);
    EXPECT_FALSE(headers.count("Accept-Language"));
}

TEST_F(PlayerConfigurationTest, TitlesAndDetails) {
    EXPECT_EQ(Config::title(Config::SubtitleFont::system), "Default");
    EXPECT_EQ(Config::title(Config::SubtitleVerticalPosition::highest), "Highest");
    EXPECT_EQ(Config::precacheTitle(Config::PrecacheMode::generous), "Generous");
    EXPECT_EQ(Config::precacheDetail(Config::PrecacheMode::off),
              "Read from the provider as it plays. Nothing is written to disk.");
}

}  // namespace
}  // namespace orvane
