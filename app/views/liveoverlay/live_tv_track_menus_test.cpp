/*
 * Checks the track, zoom and aspect-ratio menus at two levels: first by calling the menu struct's
 * methods and reading its rows, then by driving the whole icon bar in a headless window with keys.
 * The fixture holds a controller, a system-player subtitle state and a toast service, and the
 * table tests rewrite that state before they build new menus from it. The bar tests add a
 * coordinator and record the notifications posted when a mode changes. Menus built by the fixture
 * report to its own toast service, while the bar reports to the shared one, so the two groups look
 * for toasts in different places.
 */
#include "app/views/liveoverlay/live_tv_track_menus.h"

#include <gtest/gtest.h>

#include <any>

#include "app/services/playback/playback_test_support.h"
#include "app/views/design/toast_notification_service.h"
#include "app/views/liveoverlay/live_tv_player_icon_bar.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using Track = LGPLLiveTVPlayerController::EngineTrackOption;

// Makes a new object on every call, so two options with the same name are still different options:
// selection is compared by pointer, not by name.
SubtitleSelectionOptionRef option(const std::string& name) {
    return std::make_shared<SubtitleSelectionOption>(SubtitleSelectionOption{name, std::nullopt});
}

// Stands in for the playing item: it hands back whatever was last selected and ignores the group.
// Choosing "off" arrives as a null option and counts as a selection too.
class FakeItem final : public SubtitleSelectableItem {
public:
    SubtitleSelectionOptionRef selected;
    int selections = 0;
    SubtitleSelectionOptionRef selectedMediaOption(const SubtitleSelectionGroup&) const override { return selected; }
    void selectMediaOption(const SubtitleSelectionOptionRef& o, const SubtitleSelectionGroup&) override {
        selected = o;
        ++selections;
    }
};

// Flattens a section to one string per row, with "* " in front of a checked one, so a single
// comparison covers order, titles and check marks. Headings and second lines are left out.
std::vector<std::string> titles(const LiveTVMenuSection& section) {
    std::vector<std::string> out;
    for (const auto& c : section.choices) out.push_back(c.isSelected ? "* " + c.title : c.title);
    return out;
}

class LiveTVTrackMenusTest : public testing::ProfileFixture {
protected:
    // The shared toast service and subtitle state outlive a test, so both are cleared here;
    // otherwise a toast raised through the bar would still be there for the next test.
    void TearDown() override {
        ToastNotificationService::shared().dismissCurrentToast();
        AVPlayerSubtitleState::shared().reset();
        testing::ProfileFixture::TearDown();
    }

    // Filled in member order: controller, subtitle state, press handler, toast service. The last
    // is a raw pointer, so the menus must not outlive the fixture.
    LiveTVTrackMenusIOS menus() const {
        return {controller, subtitles, [] {}, toasts.get()};
    }
    std::optional<std::string> toastTitle() const {
        const auto& t = toasts->toast.get();
        return t ? std::optional<std::string>(t->title) : std::nullopt;
    }

    // Declared first, so the virtual clock is in place before the controller, state and toast
    // service are built and goes away after them.
    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<LGPLLiveTVPlayerController> controller = LGPLLiveTVPlayerController::make();
    std::shared_ptr<AVPlayerSubtitleState> subtitles = std::make_shared<AVPlayerSubtitleState>();
    std::shared_ptr<ToastNotificationService> toasts = ToastNotificationService::make();
};

TEST_F(LiveTVTrackMenusTest, RowsAndEnabledStatesFollowTheTrackSource) {
    auto english = option("English");
    auto twin = option("English");  // two options of one name are two rows
    auto item = std::make_shared<FakeItem>();
    struct Case {
        const char* name;
        bool engineControls;
        std::vector<Track> audio, subs;
        std::vector<SubtitleSelectionOptionRef> systemOptions;
        SubtitleSelectionOptionRef systemSelected;
        bool audioEnabled, subtitlesEnabled, off;
        std::vector<std::string> audioRows, subtitleRows;
    };
    // The first flag picks the source. With it on, only the engine's lists count: in "engine
    // without lists" the system's English is not offered and the one row is a checked Off. With it
    // off, the engine's a1 and s1 are ignored and the rows are Off plus the system options.
    const std::vector<Case> cases = {
        {"engine tracks, no subtitle chosen",
         true,
         {{"a1", "English 5.1", true}, {"a2", "Deutsch", false}},
         {{"s1", "English CC", false}},
         {},
         nullptr,
         true,
         true,
         true,
         {"* English 5.1", "Deutsch"},
         {"* Off", "English CC"}},
        {"engine marks a subtitle",
         true,
         {},
         {{"s1", "English CC", true}, {"s2", "Français", false}},
         {},
         nullptr,
         false,
         true,
         false,
         {},
         {"Off", "* English CC", "Français"}},
        {"engine without lists", true, {}, {}, {english}, nullptr, false, false, true, {}, {"* Off"}},
        {"system player: engine audio is ignored",
         false,
         {{"a1", "English", true}},
         {{"s1", "ignored", true}},
         {english, twin},
         twin,
         false,
         true,
         false,
         {},
         {"Off", "English", "* English"}},
        {"system player without legible options", false, {}, {}, {}, nullptr, false, false, true, {}, {"* Off"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->usesEngineTrackControls = c.engineControls;
        controller->engineAudioTracks = c.audio;
        controller->engineSubtitleTracks = c.subs;
        auto group = std::make_shared<SubtitleSelectionGroup>(SubtitleSelectionGroup{c.systemOptions});
        // Set before attach, which is the only call that tells the state about this item and what
        // it has selected.
        item->selected = c.systemSelected;
        subtitles->attach(item, group);

        const auto m = menus();
        EXPECT_EQ(m.hasAudioChoices(), c.audioEnabled);
        EXPECT_EQ(m.hasSubtitleChoices(), c.subtitlesEnabled);
        EXPECT_EQ(m.subtitlesAreOff(), c.off);
        EXPECT_EQ(titles(m.audioChoices()), c.audioRows);
        EXPECT_EQ(titles(m.subtitleChoices()), c.subtitleRows);

        // Draws the same menus, so that the icons are checked against the same expectations as the
        // methods.
        ui::HeadlessHost host(ui::HStack({ui::AnyView(m)}), {ui::Size{400, 200}, ui::EdgeInsets{}});
        host.drain();
        const auto audio = host.getByLabel("Audio Track");
        const auto subs = host.getByLabel("Subtitles");
        EXPECT_EQ(audio.isEnabled(), c.audioEnabled);
        EXPECT_EQ(subs.isEnabled(), c.subtitlesEnabled);
        const std::string dump = host.dump();
        // The closing quote is part of the search: without it the outline name would also match as
        // the start of "captions.bubble.fill".
        EXPECT_NE(dump.find(c.off ? "\"captions.bubble\"" : "\"captions.bubble.fill\""), std::string::npos) << dump;
        // The dump does not say which icon is dimmed, so one disabled icon is enough to expect the
        // opacity; the two isEnabled checks tell them apart.
        const bool dimmed = !c.audioEnabled || !c.subtitlesEnabled;
        EXPECT_EQ(dump.find("opacity 0.4") != std::string::npos, dimmed) << dump;
        // A disabled icon does not open.
        host.tap(audio);
        EXPECT_EQ(host.isPresenting(ui::PresentationInfo::Kind::menu), c.audioEnabled);
    }
}

TEST_F(LiveTVTrackMenusTest, ASubtitleChoiceIsConfirmedOnlyWhenItReachedAPlayer) {
    auto english = option("English");
    auto group = std::make_shared<SubtitleSelectionGroup>(SubtitleSelectionGroup{{english}});
    const Track cc{"s1", "English CC", false};
    std::vector<std::string> engineCalls;
    // An empty id is how the engine is told to switch subtitles off; it is logged as "off" to tell
    // it from a call that never came.
    auto hook = [&](const std::optional<std::string>& id) { engineCalls.push_back(id.value_or("off")); };

    struct Case {
        const char* name;
        bool engine, hooked, itemAlive;
        bool chooseOff;  // else a track
        std::optional<std::string> toast;
        std::vector<std::string> engineCalls;
        bool systemSelected;  // the system state ends with English selected
    };
    const Case cases[] = {
        {"engine track", true, true, true, false, "Subtitles: English CC", {"s1"}, false},
        {"engine off", true, true, true, true, "Subtitles: Off", {"off"}, false},
        {"engine without its hook", true, false, true, false, std::nullopt, {}, false},
        {"engine off without its hook", true, false, true, true, std::nullopt, {}, false},
        {"system option", false, false, true, false, "Subtitles: English", {}, true},
        {"system off", false, false, true, true, "Subtitles: Off", {}, false},
        {"system item gone", false, false, false, false, std::nullopt, {}, false},
        {"system off, item gone", false, false, false, true, std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, "engine without its hook", which expects no toast, would still find
        // "Subtitles: Off" from the case before it.
        toasts->dismissCurrentToast();
        engineCalls.clear();
        controller->usesEngineTrackControls = c.engine;
        controller->engineSubtitleTracks = std::vector<Track>{cc};
        controller->engineSelectSubtitleTrack =
            c.hooked ? std::function<void(const std::optional<std::string>&)>(hook) : nullptr;
        // A new item per case starts its selection count at zero.
        auto item = std::make_shared<FakeItem>();
        subtitles->attach(item, group);
        // Written straight to the state and not through the item, so the item's count stays at
        // zero until the choice under test.
        if (c.chooseOff) subtitles->selectedOption = english;  // something to switch off
        // Drops the test's own reference. The item is expected to be gone after this, so the state
        // must not be what keeps it alive.
        if (!c.itemAlive) item.reset();

        const auto m = menus();
        if (c.chooseOff) {
            m.selectSubtitlesOff();
        } else if (c.engine) {
            m.selectEngineSubtitle(cc);
        } else {
            m.selectSystemSubtitle(english);
        }

        EXPECT_EQ(toastTitle(), c.toast);
        EXPECT_EQ(engineCalls, c.engineCalls);
        if (!c.engine) {
            if (c.itemAlive) {
                // One call for a track and one for off alike, since off is passed on as a null
                // selection.
                EXPECT_EQ(item->selections, 1);
            }
            // With the item gone, the outcome is the starting value: English if the case chose
            // off, because it was set above, and nothing if it chose a track. With the item alive,
            // the table decides.
            EXPECT_EQ(subtitles->selectedOption.get() == english, c.itemAlive ? c.systemSelected : c.chooseOff)
                << "a selection that reached no item leaves the state as it was";
        }
        if (c.toast) {
            // The title carries the whole confirmation, so the toast has no message.
            EXPECT_EQ(toasts->toast.get()->type, ToastType::info());
            EXPECT_FALSE(toasts->toast.get()->message);
        }
    }
}

TEST_F(LiveTVTrackMenusTest, AnAudioChoiceGoesToTheEngineWithoutAToast) {
    std::vector<std::string> chosen;
    controller->usesEngineTrackControls = true;
    controller->engineAudioTracks = std::vector<Track>{{"a1", "English", true}, {"a2", "Deutsch", false}};
    auto section = menus().audioChoices();
    section.choices[1].action();  // no hook yet: nothing
    controller->engineSelectAudioTrack = [&](const std::string& id) { chosen.push_back(id); };
    // Row 1 is Deutsch, whose id a2 is what the hook must receive. The section is built again now
    // that the hook is set.
    section = menus().audioChoices();
    section.choices[1].action();
    EXPECT_EQ(chosen, (std::vector<std::string>{"a2"}));
    EXPECT_FALSE(toastTitle());
    EXPECT_TRUE(controller->engineAudioTracks.get()[0].isSelected) << "the check mark waits for the engine";
}

// The bar's own menus, driven by the keyboard in the window as a user would.
class LiveTVIconBarKeysTest : public LiveTVTrackMenusTest {
protected:
    // The base set-up runs first, so the coordinator is made inside the test profile. Each
    // notification is logged as name=mode, and a missing or non-string mode throws, so the
    // payload's shape is checked as well.
    void SetUp() override {
        LiveTVTrackMenusTest::SetUp();
        coordinator = LiveTVPlaybackCoordinator::make(5);
        auto& center = foundation::NotificationCenter::defaultCenter();
        auto record = [this](const foundation::Notification& n) {
            posted.push_back(n.name + "=" + std::any_cast<std::string>(n.userInfo.at("mode")));
        };
        tokens.push_back(center.addObserver(std::string("liveTVZoomModeChanged"), record));
        tokens.push_back(center.addObserver(std::string("liveTVAspectRatioChanged"), record));
    }

    // A null controller is allowed and gives the bar without track icons. Presses are counted in
    // the fixture, so the returned host must not outlive it.
    std::unique_ptr<ui::HeadlessHost> bar(std::shared_ptr<LGPLLiveTVPlayerController> c) {
        auto host = std::make_unique<ui::HeadlessHost>(
            ui::AnyView(LiveTVPlayerIconBar{coordinator, std::move(c), [this] { ++pins; }}),
            ui::HeadlessHost::Options{ui::Size{600, 700}, ui::EdgeInsets{}});
        host->drain();
        return host;
    }
    // Focuses the icon with `label`, opens it with Return, and returns the focused choice's text.
    std::string open(ui::HeadlessHost& host, const std::string& label) {
        host.focus(host.getByLabel(label));
        host.pressKey(ui::Key::returnKey);
        EXPECT_TRUE(host.isPresenting(ui::PresentationInfo::Kind::menu)) << label;
        // The expectation above does not stop the test, so a lost focus returns the dump: the
        // caller's comparison then fails with the screen contents in its message.
        if (!host.focused()) return "(nothing focused)\n" + host.dump();
        return host.focused().text();
    }

    std::shared_ptr<LiveTVPlaybackCoordinator> coordinator;
    std::vector<std::string> posted;
    std::vector<foundation::NotificationCenter::ObserverToken> tokens;
    int pins = 0;
};

TEST_F(LiveTVIconBarKeysTest, WithoutAControllerTheBarHasThreeIcons) {
    // Set before the bar is built, to show that the icon's label takes the title of the current
    // mode, here "19.5:9", and not a default.
    coordinator->setAspectRatioMode(LiveTVAspectRatioMode::nineteenHalfNine);
    auto host = bar(nullptr);
    EXPECT_FALSE(host->findByLabel("Audio Track"));
    EXPECT_FALSE(host->findByLabel("Subtitles"));
    EXPECT_TRUE(host->findByLabel("Aspect Ratio, 19.5:9"));
    EXPECT_TRUE(host->findByLabel("Zoom, Normal"));
    EXPECT_TRUE(host->findByLabel("Player Settings, VeyraEngine"));
    const std::string dump = host->dump();
    EXPECT_NE(dump.find("aspectratio"), std::string::npos);
    EXPECT_NE(dump.find("rectangle.arrowtriangle.2.inward"), std::string::npos) << dump;
    EXPECT_NE(dump.find("gearshape"), std::string::npos);

    auto full = bar(controller);
    EXPECT_TRUE(full->findByLabel("Audio Track"));
    EXPECT_TRUE(full->findByLabel("Subtitles"));
    // Left to right: audio, subtitles, aspect, zoom, settings, 8 points apart.
    const auto a = full->getByLabel("Audio Track").frame();
    const auto s = full->getByLabel("Subtitles").frame();
    const auto r = full->getByLabel("Aspect Ratio, 19.5:9").frame();
    // The gap is measured from the right edge of one icon to the left edge of the next.
    EXPECT_DOUBLE_EQ(s.minX() - a.maxX(), 8);
    EXPECT_DOUBLE_EQ(r.minX() - s.maxX(), 8);
}

TEST_F(LiveTVIconBarKeysTest, ZoomAndAspectChoicesAreAppliedStoredAndAnnounced) {
    auto host = bar(nullptr);
    EXPECT_EQ(open(*host, "Aspect Ratio, Auto"), "Auto Match the source aspect ratio.") << "opens on the checked row";
    EXPECT_EQ(pins, 1) << "the press pins the overlay at touch-down";
    // Auto is row 0, so two steps down pass 16:9 and land on 21:9.
    host->pressKey(ui::Key::down);
    host->pressKey(ui::Key::down);
    EXPECT_EQ(host->focused().text(), "21:9 Cinema ultra-wide.");
    host->pressKey(ui::Key::returnKey);
    EXPECT_FALSE(host->isPresenting(ui::PresentationInfo::Kind::menu)) << "choosing closes the menu";
    EXPECT_EQ(coordinator->aspectRatioMode.get(), LiveTVAspectRatioMode::twentyOneNine);
    // The stored value is the mode's name, not the "21:9" shown in the menu, so changing a title
    // leaves saved settings readable.
    EXPECT_EQ(suite("default")->string("playerDisplay.live.aspect"), "twentyOneNine");
    EXPECT_TRUE(host->findByLabel("Aspect Ratio, 21:9"));
    // An assertion, because the next line reads the focused element's frame. The icon has to be
    // looked up by its new label, as the old one went with the mode.
    ASSERT_TRUE(host->focused()) << host->dump();
    EXPECT_EQ(host->focused().frame(), host->getByLabel("Aspect Ratio, 21:9").frame()) << "focus returns to the icon";

    EXPECT_EQ(open(*host, "Zoom, Normal"), "Normal Fit entire frame with letterboxing when needed.");
    host->pressKey(ui::Key::down);
    host->pressKey(ui::Key::down);
    host->pressKey(ui::Key::returnKey);
    EXPECT_EQ(coordinator->zoomMode.get(), LiveTVZoomMode::stretch);
    EXPECT_EQ(suite("default")->string("playerDisplay.live.zoom"), "stretch");
    EXPECT_NE(host->dump().find("arrow.left.and.right.square"), std::string::npos) << "the icon follows the mode";
    EXPECT_TRUE(host->findByLabel("Zoom, Stretch"));

    // The current mode chosen again is stored and announced again.
    EXPECT_EQ(open(*host, "Zoom, Stretch"), "Stretch Stretch video to fill the screen.");
    // The menu opened on the checked row, so Return at once chooses Stretch a second time.
    host->pressKey(ui::Key::returnKey);
    EXPECT_EQ(posted, (std::vector<std::string>{"liveTVAspectRatioChanged=twentyOneNine",
                                                "liveTVZoomModeChanged=stretch", "liveTVZoomModeChanged=stretch"}));

    // A change made elsewhere shows at once.
    coordinator->setZoomMode(LiveTVZoomMode::zoom);
    // This change comes from outside the window's key handling, so the host must process it before
    // the dump shows the new icon.
    host->drain();
    EXPECT_NE(host->dump().find("rectangle.arrowtriangle.2.outward"), std::string::npos);
    EXPECT_FALSE(toasts->toast.get()) << "picture choices show no toast";
    // The bar is not handed the fixture's toast service, so this is where a toast from it would
    // appear.
    EXPECT_FALSE(ToastNotificationService::shared().toast.get());
}

TEST_F(LiveTVIconBarKeysTest, EscapeClosesAMenuWithoutChoosing) {
    controller->usesEngineTrackControls = true;
    controller->engineSubtitleTracks = std::vector<Track>{{"s1", "English CC", false}, {"s2", "Deutsch", false}};
    std::vector<std::string> chosen;
    controller->engineSelectSubtitleTrack = [&](const std::optional<std::string>& id) {
        chosen.push_back(id.value_or("off"));
    };
    int exits = 0;
    auto host = std::make_unique<ui::HeadlessHost>(
        ui::AnyView(LiveTVPlayerIconBar{coordinator, controller, [] {}}).onExitCommand([&] { ++exits; }),
        ui::HeadlessHost::Options{ui::Size{600, 700}, ui::EdgeInsets{}});
    host->drain();
    // Neither engine track is marked as selected, so Off holds the check mark and takes the focus.
    EXPECT_EQ(open(*host, "Subtitles"), "Off");
    host->pressKey(ui::Key::down);
    EXPECT_EQ(host->focused().text(), "English CC");
    host->pressKey(ui::Key::escape);
    EXPECT_FALSE(host->isPresenting(ui::PresentationInfo::Kind::menu));
    EXPECT_EQ(exits, 0) << "Escape closes the menu, not the screen behind it";
    EXPECT_TRUE(chosen.empty());

    // Opened again, the menu starts from the checked Off and not from the row left by Escape, so
    // two steps reach Deutsch, id s2.
    EXPECT_EQ(open(*host, "Subtitles"), "Off");
    host->pressKey(ui::Key::down);
    host->pressKey(ui::Key::down);
    host->pressKey(ui::Key::returnKey);
    EXPECT_EQ(chosen, (std::vector<std::string>{"s2"}));
    const auto& toast = ToastNotificationService::shared().toast.get();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->title, "Subtitles: Deutsch");
    // Choosing Deutsch has already closed the menu, so this Escape has nothing to close and goes
    // on to the exit handler.
    host->pressKey(ui::Key::escape);
    EXPECT_EQ(exits, 1) << "with no menu open Escape reaches the screen";
}

}  // namespace
}  // namespace orvane
