/*
 * Runs the update prompts end to end: a real checker fetches a manifest from a loopback server, a
 * headless host presents the outcome, and the tests tap buttons and look at the opened addresses,
 * the stored dismissal and the number of requests. The server's answer has to be in place before
 * the host is built, because showing the content starts the check. The rules for opening a page
 * and for the version text are also tested directly, without a host.
 */
#include "app/views/design/sideload_update_prompt_modifier.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/network/url_session.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// The minimum decides which prompt appears for the running 2.3: "2.0" is met and gives the sheet,
// "2.4" is not and gives the cover. The raw string keeps \n as a JSON escape, and the notes hold a
// blank line and a repeated entry on purpose.
std::string manifest(const std::string& minimum, const std::string& page = "https://orvane.app/download") {
    return R"({"latest": "2.4", "minimumSupported": ")" + minimum + R"(", "notes": "- Faster\n\n- Fixes\n- Fixes",
      "downloadPage": ")" +
           page + R"(", "publishedAt": "2025-03-14",
      "ipas": {"ios": {"version": "2.4.0", "build": "130"}}})";
}

// The running build 2.3 (118) against a manifest served on loopback.
class SideloadPromptTest : public ::testing::Test {
protected:
    SideloadPromptTest() {
        dispatch::mainExecutor().makeCurrentThreadMain();
        // The store's name is made from the fixture's address, which a later test or run may get
        // again, so an old dismissal could still be there and would keep the sheet from appearing.
        for (auto key : {SideloadUpdateChecker::dismissedReleaseKey, SideloadUpdateChecker::dismissedAtKey})
            defaults.removeObject(key);
        defaults.set(SideloadUpdateChecker::manifestHostKey, server.baseURL());
        bundle.emplace(dir.path(), foundation::Bundle::InfoDictionary{{"CFBundleShortVersionString", "2.3"},
                                                                      {"CFBundleVersion", "118"}});
        // The checker gets plain pointers to these members, so the bundle must be filled in first,
        // and all three are declared before the checker so that they outlast the fixture's hold on
        // it.
        checker =
            std::make_shared<SideloadUpdateChecker>(SideloadUpdateChecker::Services{&session, &defaults, &*bundle});
    }
    void show(const std::string& body) {
        // Set before the host exists, so the first check cannot meet a server without an answer.
        server.setResponse("/sideload/manifest.json", HTTPTestResponse::text(body, 200, "application/json"));
        host = std::make_unique<ui::HeadlessHost>(SideloadUpdatePromptModifier{checker}.apply(ui::Text("Home")),
                                                  ui::HeadlessHost::Options{ui::Size{800, 1000}, ui::EdgeInsets{}});
        host->drain();
    }
    // The check waits for the local server on the main loop.
    bool settled(ui::PresentationInfo::Kind kind) {
        // The host is updated on each pass, so that a result the checker has just published is
        // turned into a presentation before the condition is tested.
        bool ok = dispatch::mainExecutor().runUntil([&] {
            host->update();
            return host->isPresenting(kind);
        });
        host->drain();
        return ok;
    }

    dispatch::ScopedVirtualClock clock;
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true}};
    foundation::TemporaryDirectory dir;
    HTTPTestServer server;
    network::URLSession session;
    foundation::UserDefaults defaults{"test.sideload.prompt." + std::to_string(reinterpret_cast<std::uintptr_t>(this))};
    std::optional<foundation::Bundle> bundle;
    std::shared_ptr<SideloadUpdateChecker> checker;
    std::unique_ptr<ui::HeadlessHost> host;
};

TEST_F(SideloadPromptTest, NewerBuildShowsTheSheetAndLaterPutsItOff) {
    show(manifest("2.0"));
    ASSERT_TRUE(settled(ui::PresentationInfo::Kind::sheet));
    EXPECT_TRUE(host->find("Update Available"));
    // "2.4.0" is the version of the iOS entry, not the "2.4" under "latest". No build is added
    // because the text differs from the running "2.3".
    EXPECT_TRUE(host->find("Orvanix 2.4.0 is ready. You have 2.3."));
    EXPECT_TRUE(host->find("Released Mar 14, 2025"));
    EXPECT_EQ(host->findAll("Fixes").size(), 2u) << "repeated notes are all shown";

    host->tap(host->get("How to Update"));
    host->drain();
    EXPECT_EQ(host->openedURLs(), std::vector<std::string>{"https://orvane.app/download"});
    EXPECT_TRUE(host->isPresenting(ui::PresentationInfo::Kind::sheet)) << "the sheet stays";

    host->tap(host->get("Later"));
    host->drain();
    EXPECT_FALSE(host->isPresenting(ui::PresentationInfo::Kind::sheet));
    // The stored label holds version and build together, so it names this exact build and not just
    // 2.4.0.
    EXPECT_EQ(defaults.string(SideloadUpdateChecker::dismissedReleaseKey), "2.4.0 (130)");
}

TEST_F(SideloadPromptTest, SwipingTheSheetAwayPutsTheReleaseOffToo) {
    show(manifest("2.0"));
    ASSERT_TRUE(settled(ui::PresentationInfo::Kind::sheet));
    // Stands for the user's swipe: it clears the sheet's binding, whose setter puts the release
    // off just as the "Later" button does.
    EXPECT_TRUE(host->dismissSheet());
    host->drain();
    EXPECT_EQ(defaults.string(SideloadUpdateChecker::dismissedReleaseKey), "2.4.0 (130)");
    EXPECT_FALSE(checker->availableUpdate.get());
}

TEST_F(SideloadPromptTest, UnsupportedVersionGetsACoverThatCannotBeDismissed) {
    // The minimum 2.4 is above the running 2.3, so the update is required.
    show(manifest("2.4"));
    ASSERT_TRUE(settled(ui::PresentationInfo::Kind::fullScreenCover));
    EXPECT_FALSE(host->isPresenting(ui::PresentationInfo::Kind::sheet));
    EXPECT_TRUE(host->find("Update Required"));
    EXPECT_TRUE(
        host->find("This version of Orvanix is no longer supported. Install version 2.4.0 to keep using the app."));
    EXPECT_FALSE(host->find("Later"));
    EXPECT_FALSE(host->dismissSheet());
    host->tap(host->get("How to Update"));
    host->drain();
    EXPECT_EQ(host->openedURLs(), std::vector<std::string>{"https://orvane.app/download"});
    EXPECT_TRUE(host->isPresenting(ui::PresentationInfo::Kind::fullScreenCover));
}

TEST_F(SideloadPromptTest, ADownloadPageThatIsNotHttpsIsNeverOpened) {
    show(manifest("2.0", "javascript:alert(1)"));
    // A bad page does not hold the sheet back; the address is judged only when the button is
    // tapped.
    ASSERT_TRUE(settled(ui::PresentationInfo::Kind::sheet));
    host->tap(host->get("How to Update"));
    host->drain();
    EXPECT_TRUE(host->openedURLs().empty());

    struct Case {
        const char* page;
        bool opens;
    };
    // The upper-case scheme must pass, while plain http, a custom scheme, a file address and an
    // install scheme must not.
    const Case cases[] = {
        {"https://orvane.app/download", true}, {"HTTPS://orvane.app/x", true}, {"http://orvane.app/download", false},
        {"orvanix://install", false},          {"file:///etc/passwd", false},  {"itms-services://?action=x", false},
    };
    // Both the return value and the calls to the action are checked, since a refusal that still
    // opened the page would otherwise go unseen.
    for (const auto& c : cases) {
        std::vector<std::string> opened;
        ui::OpenURLAction open{[&](const foundation::URL& u) { opened.push_back(u.string()); }};
        EXPECT_EQ(openSideloadDownloadPage(open, *foundation::URL::fromString(c.page)), c.opens) << c.page;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.page;
    }
}

// The root content with a scene phase the test switches, as the window's scene does.
struct PhasedRoot {
    std::shared_ptr<SideloadUpdateChecker> checker;
    ui::State<ui::ScenePhase> phase{ui::ScenePhase::active};
    ui::AnyView body() const {
        // The buttons write through a copy of the state, which shares its stored value with the
        // original, so a tap changes the phase that body reads next.
        auto p = phase;
        // The phase is set outside the modifier's result, so that the scene phase read inside the
        // modifier sees it.
        return SideloadUpdatePromptModifier{checker}
            .apply(ui::VStack({ui::Button("background", [p] { p = ui::ScenePhase::background; }),
                               ui::Button("activate", [p] { p = ui::ScenePhase::active; })}))
            .environment<ui::ScenePhaseKey>(*phase);
    }
};

TEST_F(SideloadPromptTest, BecomingActiveChecksAgainAtMostOnceADay) {
    server.setResponse("/sideload/manifest.json", HTTPTestResponse::text(manifest("2.0"), 200, "application/json"));
    host = std::make_unique<ui::HeadlessHost>(PhasedRoot{checker},
                                              ui::HeadlessHost::Options{ui::Size{800, 1000}, ui::EdgeInsets{}});
    host->drain();
    ASSERT_TRUE(settled(ui::PresentationInfo::Kind::sheet));
    host->tap(host->get("Later"));
    host->drain();
    // The virtual clock does not move during these three rounds, so each return to active falls
    // within a day of the first check and sends no request.
    for (int i = 0; i < 3; ++i) {
        host->tap(host->get("background"));
        host->drain();
        host->tap(host->get("activate"));
        host->drain();
    }
    EXPECT_EQ(server.requestCount(), 1u);

    // Subscribing may itself deliver the current value, so the count is read after it and the wait
    // below looks for a rise above that figure.
    int published = 0;
    auto counting = checker->availableUpdate.publisher().sink([&](const auto&) { ++published; });
    const int before = published;
    // One second more than a day of 86400 seconds, so the next activation may ask the server again
    // while the three days of the dismissal are still running.
    clock.advance(std::chrono::seconds(86401));
    host->tap(host->get("background"));
    host->drain();
    host->tap(host->get("activate"));
    // The check ends by publishing its answer; it must not outlive the test's server and store.
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return published > before; }));
    host->drain();
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_FALSE(host->isPresenting(ui::PresentationInfo::Kind::sheet)) << "put off for three days";
}

TEST(SideloadDisplayVersionTest, BuildShownOnlyWhenTheVersionTextsAgree) {
    // The decoded manifest is dereferenced without a test, so the JSON given here must be valid.
    auto make = [](const char* json) { return *SideloadUpdateChecker::Manifest::decode(json); };
    SideloadUpdateAvailableView sameText{
        make(R"({"latest":"1.2","downloadPage":"https://a.test","ipas":{"ios":{"version":"1.2","build":"120"}}})"),
        "1.2",
        {}};
    EXPECT_EQ(sameText.displayVersion(), "1.2 (120)");
    // "1.2.0" and "1.2" are the same number but different text, so the build is left out. The iOS
    // entry has no version here, and the one under "latest" is used.
    SideloadUpdateAvailableView sameNumber{
        make(R"({"latest":"1.2.0","downloadPage":"https://a.test","ipas":{"ios":{"build":"120"}}})"), "1.2", {}};
    EXPECT_EQ(sameNumber.displayVersion(), "1.2.0");
    // With no iOS entry there is no build to show.
    SideloadUpdateAvailableView noIOS{make(R"({"latest":"1.10","downloadPage":"https://a.test"})"), "1.9", {}};
    EXPECT_EQ(noIOS.displayVersion(), "1.10");
}

}  // namespace
}  // namespace orvane
