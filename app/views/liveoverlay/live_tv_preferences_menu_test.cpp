/*
 * Drives the gear menu through a headless host with key presses and checks what reaches the
 * defaults, the notification centre, the toast and the log. Each menu test shows the icon, opens
 * it with Return, walks the rows with the arrow keys and reads the outcome. Choosing a row closes
 * the menu, so it has to be opened again before the next choice or look at the rows. The step
 * counts depend on the flat order of the rows: four engines at 0 to 3, the rewind switch at 4,
 * then either the pause switch or the four lengths.
 */
#include "app/views/liveoverlay/live_tv_preferences_menu.h"

#include <gtest/gtest.h>

#include "app/services/playback/playback_test_support.h"
#include "app/views/design/toast_notification_service.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using ui::Key;

// Records the outside effects of the menu: notifications in `posted`, presses of the icon in
// `pins`, and toasts in a service of its own. Keys and the notification name are spelled out as
// literals, not taken from LiveTVTimeshiftSettings, so a changed constant makes these tests fail
// instead of passing unnoticed.
class LiveTVPreferencesMenuTest : public testing::ProfileFixture {
protected:
    void SetUp() override {
        testing::ProfileFixture::SetUp();
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            std::string("orvaneTimeshiftSettingChanged"), [this](const foundation::Notification& n) {
                EXPECT_EQ(n.object, nullptr);
                EXPECT_TRUE(n.userInfo.empty());
                // Observers already read the new value.
                auto& d = foundation::UserDefaults::standard();
                // Reads the defaults while the notification is being delivered, which proves the
                // value was stored first. Turning rewind off in a fresh profile records "enabled=0
                // pause=0".
                posted.push_back(std::string("enabled=") + (d.boolValue("orvane.timeshift.enabled") ? "1" : "0") +
                                 " pause=" + (d.boolValue("orvane.timeshift.nativePause") ? "1" : "0"));
            });
    }

    // The menu gets a bare pointer to `toasts` and a callback that captures the fixture, so the
    // returned host must not outlive the test.
    std::unique_ptr<ui::HeadlessHost> show() {
        auto host = std::make_unique<ui::HeadlessHost>(
            ui::HStack({ui::AnyView(LiveTVPlayerPreferencesMenu{config, [this] { ++pins; }, toasts.get()})}),
            ui::HeadlessHost::Options{ui::Size{600, 900}, ui::EdgeInsets{}});
        host->drain();
        return host;
    }
    // Opens the gear with Return on it and returns the focused row's text.
    std::string open(ui::HeadlessHost& host) {
        // The gear is found by its spoken label, which contains the engine's name, so engineLabel
        // has to be updated whenever a test changes the engine.
        host.focus(host.getByLabel("Player Settings, " + engineLabel));
        host.pressKey(Key::returnKey);
        EXPECT_TRUE(host.isPresenting(ui::PresentationInfo::Kind::menu));
        // A row's text is its title, a space and its description when it has one, which is why the
        // tests mostly compare only the beginning.
        return host.focused() ? host.focused().text() : "(nothing focused)";
    }
    // The rows of the open menu, checked ones marked.
    std::vector<std::string> rows(ui::HeadlessHost& host) {
        std::vector<std::string> out;
        for (auto& p : host.presentations())
            for (const auto& t : ui::textsIn(*p.content)) out.push_back(t);
        return out;
    }
    // Empty when no toast is showing, which lets a test tell silence from a toast with the wrong
    // title.
    std::optional<std::string> toastTitle() const {
        const auto& t = toasts->toast.get();
        return t ? std::optional<std::string>(t->title) : std::nullopt;
    }

    // Declared before the configuration and the toast service, so the virtual clock is in place
    // when they are made and goes away after them.
    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<PlayerConfiguration> config = PlayerConfiguration::make();
    std::shared_ptr<ToastNotificationService> toasts = ToastNotificationService::make();
    std::vector<std::string> posted;
    foundation::NotificationCenter::ObserverToken token;
    std::string engineLabel = "VeyraEngine";
    int pins = 0;
};

TEST_F(LiveTVPreferencesMenuTest, RetentionIsReadAsThirtyWhenUnsetOrNotPositiveAndAtMostForty) {
    struct Case {
        std::optional<std::int64_t> stored;
        int minutes;
    };
    // Covers both edges of the clamp: 0 and below give 30, 1 is the smallest value kept, and 40
    // and 41 sit on either side of the maximum. The empty case removes the key, so a value left by
    // the case before it cannot leak in.
    const Case cases[] = {{std::nullopt, 30}, {0, 30},  {-5, 30}, {-100000, 30}, {1, 1},
                          {10, 10},           {20, 20}, {40, 40}, {41, 40},      {90, 40}};
    for (const auto& c : cases) {
        auto& d = foundation::UserDefaults::standard();
        if (c.stored)
            d.set("orvane.timeshift.retentionMinutes", *c.stored);
        else
            d.removeObject("orvane.timeshift.retentionMinutes");
        EXPECT_EQ(LiveTVTimeshiftSettings::storedRetentionMinutes(), c.minutes) << c.stored.value_or(-1);
    }
}

TEST_F(LiveTVPreferencesMenuTest, AFreshInstallShowsRewindOnWithThirtyMinutes) {
    auto host = show();
    EXPECT_EQ(open(*host), "VeyraEngine " + std::string("Plays almost any format — MKV, AVI, WMV, RealMedia and more — "
                                                        "with Dolby Vision, Atmos, Picture in Picture and scrub "
                                                        "previews"))
        << "focus starts on the checked engine";
    // One press of the icon calls onPressed once.
    EXPECT_EQ(pins, 1);
    const auto texts = rows(*host);
    for (const char* t : {"Player Engine", "AVPlayer (Apple Native)", "VLC (Experimental)", "Orvanix Player",
                          "Pause & Rewind", "Pause & Rewind Live TV", "Rewind 10 minutes", "Rewind 40 minutes"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    // Rewind is on in a fresh profile, so the pause-only row must be absent.
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Pause Live TV"), texts.end());
    const std::string dump = host->dump();
    // Check marks: the engine, pause-and-rewind, and 30 minutes.
    std::size_t marks = 0;
    for (auto at = dump.find("checkmark"); at != std::string::npos; at = dump.find("checkmark", at + 1)) ++marks;
    EXPECT_EQ(marks, 3u) << dump;
    const auto thirty = host->get("Rewind 30 minutes");
    // Searches only the row's own subtree, so a check mark on another row cannot satisfy this.
    EXPECT_NE(ui::dumpTree(*thirty.node()->parent()).find("checkmark"), std::string::npos);
}

TEST_F(LiveTVPreferencesMenuTest, TheSwitchesStoreAnnounceAndConfirmAndTheRowsFollow) {
    auto host = show();
    open(*host);
    // Down from the engine to "Pause & Rewind Live TV".
    for (int i = 0; i < 3; ++i) host->pressKey(Key::down);
    // Focus starts on VeyraEngine at 1, so three steps down reach 4, the rewind switch.
    ASSERT_EQ(host->focused().text().rfind("Pause & Rewind Live TV", 0), 0u) << host->focused().text();
    host->pressKey(Key::returnKey);
    EXPECT_FALSE(host->isPresenting(ui::PresentationInfo::Kind::menu));
    // The switch has to be stored as a real boolean, not as a number that merely reads as false.
    EXPECT_EQ(foundation::UserDefaults::standard().object("orvane.timeshift.enabled")->isBool(), true);
    EXPECT_FALSE(foundation::UserDefaults::standard().boolValue("orvane.timeshift.enabled"));
    EXPECT_EQ(posted, (std::vector<std::string>{"enabled=0 pause=0"}));
    EXPECT_EQ(toastTitle(), "Pause & Rewind: Off");
    EXPECT_FALSE(toasts->toast.get()->message);
    EXPECT_TRUE(capture.contains("⏪ Timeshift setting toggled (iOS): enabled=false"));

    open(*host);
    auto texts = rows(*host);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Pause Live TV"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Rewind 30 minutes"), texts.end());
    // With rewind off the pause switch follows at 5, four steps from VeyraEngine at 1.
    for (int i = 0; i < 4; ++i) host->pressKey(Key::down);
    ASSERT_EQ(host->focused().text().rfind("Pause Live TV", 0), 0u) << host->focused().text();
    host->pressKey(Key::returnKey);
    EXPECT_TRUE(foundation::UserDefaults::standard().boolValue("orvane.timeshift.nativePause"));
    EXPECT_EQ(posted, (std::vector<std::string>{"enabled=0 pause=0", "enabled=0 pause=1"}));
    EXPECT_EQ(toastTitle(), "Pause Live TV: On");
    EXPECT_TRUE(capture.contains("⏪ Native pause setting toggled (iOS): true"));

    // Back on: the rewind rows return; the pause-only value stays stored.
    open(*host);
    // The rewind switch is at 4 whether it is on or off, so three steps reach it again.
    for (int i = 0; i < 3; ++i) host->pressKey(Key::down);
    host->pressKey(Key::returnKey);
    EXPECT_EQ(toastTitle(), "Pause & Rewind: On — starting buffer");
    EXPECT_TRUE(foundation::UserDefaults::standard().boolValue("orvane.timeshift.nativePause"));
    open(*host);
    texts = rows(*host);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Rewind 20 minutes"), texts.end());

    // A length is stored without a notification or toast.
    toasts->dismissCurrentToast();
    // The lengths now start at 5 with 10 minutes, so five steps from 1 reach 20 minutes at 6.
    for (int i = 0; i < 5; ++i) host->pressKey(Key::down);
    ASSERT_EQ(host->focused().text(), "Rewind 20 minutes");
    host->pressKey(Key::returnKey);
    EXPECT_EQ(foundation::UserDefaults::standard().integer("orvane.timeshift.retentionMinutes"), 20);
    // The three switch changes above account for these; the length added none.
    EXPECT_EQ(posted.size(), 3u);
    EXPECT_FALSE(toastTitle());
    open(*host);
    // The first checked row in menu order takes the focus, so the engine wins over the checked
    // length further down.
    EXPECT_EQ(host->focused().text().rfind("VeyraEngine", 0), 0u);
    const auto twenty = host->get("Rewind 20 minutes");
    EXPECT_NE(ui::dumpTree(*twenty.node()->parent()).find("checkmark"), std::string::npos);
}

TEST_F(LiveTVPreferencesMenuTest, TheEngineChoiceIsStoredSilentlyAndDecidesTheBufferSection) {
    config->setPlayerEngine(VideoPlayerEngine::vlcPlayer);
    engineLabel = "VLC (Experimental)";
    auto host = show();
    EXPECT_EQ(open(*host).rfind("VLC (Experimental)", 0), 0u);
    auto texts = rows(*host);
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Pause & Rewind"), texts.end()) << "no buffering for libVLC";
    host->pressKey(Key::up);  // to "VeyraEngine"
    host->pressKey(Key::returnKey);
    EXPECT_EQ(config->playerEngine(), VideoPlayerEngine::veyra);
    // The engine is stored under its own name both in the standard domain and in the default
    // profile's suite.
    EXPECT_EQ(foundation::UserDefaults::standard().string("playerEngine"), "VeyraEngine");
    EXPECT_EQ(suite("default")->string("playerEngine"), "VeyraEngine");
    // Unlike the switches, an engine choice neither posts the timeshift notification nor shows a
    // toast.
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(toastTitle());
    engineLabel = "VeyraEngine";
    open(*host);
    texts = rows(*host);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Pause & Rewind"), texts.end());

    // Settings written elsewhere are read again when the icon comes back on screen.
    host->pressKey(Key::escape);
    // Written past the menu and above the maximum, so the newly shown icon must read it again and
    // clamp it: 90 checks the 40 minute row.
    foundation::UserDefaults::standard().set("orvane.timeshift.retentionMinutes", 90);
    auto again = show();
    engineLabel = "VeyraEngine";
    open(*again);
    const auto forty = again->get("Rewind 40 minutes");
    EXPECT_NE(ui::dumpTree(*forty.node()->parent()).find("checkmark"), std::string::npos);
}

}  // namespace
}  // namespace orvane
