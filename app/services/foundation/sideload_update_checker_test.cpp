/*
 * Exercises the update checker against a local HTTP server and a virtual clock, so the answers and
 * the passing of days are under the tests' control. The first groups feed tables of cases straight
 * to the version comparison and the manifest. The later ones build a Fixture, serve a body, run a
 * check, and then read the published values, the stored defaults or the requests the server saw. A
 * new Fixture has a checker that has not fetched yet, so its first check is not held back by the
 * daily limit.
 */
#include "app/services/foundation/sideload_update_checker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/network/url_session.h"

namespace orvane {
namespace {

using Checker = SideloadUpdateChecker;
using Manifest = SideloadUpdateChecker::Manifest;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A side-loaded build talking to the maker's host, here a local server.
struct Fixture {
    // Members are destroyed in reverse order, so the checker goes before the bundle, defaults and
    // session it points to, and the clock goes last.
    dispatch::ScopedVirtualClock clock;
    foundation::TemporaryDirectory dir;
    HTTPTestServer server;
    network::URLSession session;
    // The object's address keeps the name apart from that of another Fixture alive at the same
    // time.
    foundation::UserDefaults defaults{"test.sideload." + std::to_string(reinterpret_cast<std::uintptr_t>(this))};
    // Optional, because both are built in the constructor body: the bundle needs the directory,
    // and the checker needs the bundle's final address.
    std::optional<foundation::Bundle> bundle;
    std::optional<Checker> checker;

    explicit Fixture(foundation::Bundle::InfoDictionary info = {{"CFBundleShortVersionString", "2.3"},
                                                                {"CFBundleVersion", "118"}}) {
        // A later Fixture can land on the same address and so get the same defaults name; clearing
        // the keys keeps an earlier dismissal from leaking in.
        for (auto key : {Checker::dismissedReleaseKey, Checker::dismissedAtKey}) defaults.removeObject(key);
        // manifestURL reads this at each check, which sends the request to the local server
        // instead of the default host.
        defaults.set(Checker::manifestHostKey, server.baseURL());
        bundle.emplace(dir.path(), std::move(info));
        checker.emplace(Checker::Services{&session, &defaults, &*bundle});
    }
    void serve(std::string body, int status = 200) {
        server.setResponse("/sideload/manifest.json",
                           HTTPTestResponse::text(std::move(body), status, "application/json"));
    }
    // Blocks until the coroutine has finished, so the published values can be read on the next
    // line.
    void check() { dispatch::syncWait(checker->checkForUpdate()); }
    // Writes the same two keys as dismissCurrentUpdate, but with a chosen age.
    void dismissedAgo(const std::string& label, double seconds) {
        defaults.set(Checker::dismissedReleaseKey, label);
        defaults.set(Checker::dismissedAtKey, foundation::Date::fromTimeIntervalSinceReferenceDate(
                                                  clock.wallSecondsSinceReferenceDate() - seconds));
    }
};

// The iOS version "2.4.0" differs in spelling from latest "2.4", so a test can tell which one was
// used. The second platform and the unknown "extra" key have to be tolerated.
constexpr const char* manifest240 = R"({"latest": "2.4", "minimumSupported": "2.0", "notes": "- Faster\n- Fixes",
  "downloadPage": "https://orvane.app/download", "publishedAt": "2025-03-14",
  "ipas": {"ios": {"version": "2.4.0", "build": "130"}, "tvos": {"version": "9"}}, "extra": true})";

TEST(SideloadVersions, Comparison) {
    struct Case {
        const char* a;
        const char* b;
        bool lower;
    };
    // "2b" is not a number and counts as 0, hence below 1. "rc1.5" becomes {0, 5}, equal to "0.5",
    // and the empty parts of "1..2" and ".1." vanish.
    const Case cases[] = {
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.9", "1.10", true},
        {"1.10", "1.9", false},
        {"2b", "1", true},
        {"rc1.5", "0.5", false},
        {"1..2", "1.2", false},
        {".1.", "1", false},
        {"-1", "0", true},
        {"+3", "3", false},
        {"99999999999999999999", "1", true},  // out of range: 0
        {"", "0.0.1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Checker::isVersion(c.a, c.b), c.lower) << c.a << " < " << c.b;
}

TEST(SideloadVersions, NewerThanTheRunningBuild) {
    struct Case {
        const char* version;
        const char* build;
        const char* manifest;
        bool newer;
    };
    // In the first three rows the iOS version equals the running one although latest is "9", so
    // the build decides: 118 is below 120, 120 is not, and "abc" cannot be compared. The fourth
    // row offers no build to compare, and the last two have no iOS entry, so latest is used.
    const Case cases[] = {
        {"2.3", "118", R"({"latest":"9","downloadPage":"https://x/","ipas":{"ios":{"version":"2.3.0","build":"120"}}})",
         true},
        {"2.3", "120", R"({"latest":"9","downloadPage":"https://x/","ipas":{"ios":{"version":"2.3.0","build":"120"}}})",
         false},
        {"2.3", "abc", R"({"latest":"9","downloadPage":"https://x/","ipas":{"ios":{"version":"2.3.0","build":"120"}}})",
         false},
        {"2.3", "118", R"({"latest":"2.4","downloadPage":"https://x/","ipas":{"ios":{"version":"2.3"}}})", false},
        {"2.3", "118", R"({"latest":"2.4","downloadPage":"https://x/"})", true},
        {"2.3", "118", R"({"latest":"2.2.9","downloadPage":"https://x/"})", false},
    };
    for (const auto& c : cases) {
        Fixture f({{"CFBundleShortVersionString", c.version}, {"CFBundleVersion", c.build}});
        auto m = Manifest::decode(c.manifest);
        ASSERT_TRUE(m) << c.manifest;
        EXPECT_EQ(f.checker->isNewer(*m), c.newer) << c.manifest << " build " << c.build;
    }
    // A bundle without version keys must still give a usable checker.
    Fixture bare(foundation::Bundle::InfoDictionary{});
    EXPECT_EQ(bare.checker->currentVersion(), "0");
    EXPECT_EQ(bare.checker->currentBuild(), "0");
}

TEST(SideloadManifest, DecodingAndDerivedValues) {
    auto m = Manifest::decode(manifest240);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->effectiveVersion(), "2.4.0");
    EXPECT_EQ(m->releaseLabel(), "2.4.0 (130)");
    EXPECT_THAT(m->noteLines(), ElementsAre("Faster", "Fixes"));
    // 2025-03-14 00:00 UTC, seconds since 2001 (python3: datetime(2025,3,14,tzinfo=utc) -
    // datetime(2001,1,1,tzinfo=utc)).
    ASSERT_TRUE(m->publishedDate());
    // 8838 days of 86400 seconds each.
    EXPECT_EQ(m->publishedDate()->timeIntervalSinceReferenceDate(), 763603200.0);

    // A date the formatter cannot read must not reject the manifest, since it is stored as text.
    auto noIOS = Manifest::decode(R"({"latest":"3.0","downloadPage":"https://x/","publishedAt":"14 March"})");
    ASSERT_TRUE(noIOS);
    EXPECT_EQ(noIOS->releaseLabel(), "3.0 (-)");
    EXPECT_FALSE(noIOS->publishedDate());
    EXPECT_THAT(noIOS->noteLines(), IsEmpty());

    // In order: no download page, a number for a required text, a number for an optional one,
    // HTML, a JSON array, and a numeric build inside the iOS entry.
    for (const char* bad : {R"({"latest":"3.0"})", R"({"latest":3,"downloadPage":"https://x/"})",
                            R"({"latest":"3","downloadPage":"https://x/","notes":5})", "<html>oops</html>", "[]",
                            R"({"latest":"3","downloadPage":"https://x/","ipas":{"ios":{"build":130}}})"}) {
        EXPECT_FALSE(Manifest::decode(bad)) << bad;
    }
}

TEST(SideloadManifest, NoteLines) {
    struct Case {
        const char* notes;
        std::vector<std::string> lines;
    };
    // The second case runs through each kind of line break, with CR LF counting once. In the
    // first, the lone "- " is trimmed before the marker is looked for, so "-" survives.
    const Case cases[] = {
        {"- First\n  -  Spaced\n- \n\n   \nPlain", {"First", " Spaced", "-", "Plain"}},
        {"a\r\nb\rc\x0b"
         "d\x0c"
         "e\xc2\x85"
         "f\xe2\x80\xa8"
         "g\xe2\x80\xa9h",
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {"\t- tabbed \t", {"tabbed"}},
    };
    for (const auto& c : cases) {
        // Built field by field, in declaration order, so the notes reach noteLines without passing
        // through JSON escapes.
        Manifest m{"1", std::nullopt, c.notes, *foundation::URL::fromString("https://x/"), std::nullopt, std::nullopt};
        EXPECT_EQ(m.noteLines(), c.lines) << c.notes;
    }
}

TEST(SideloadUpdateChecker, OffersANewerBuildFetchedFromTheHostSetting) {
    Fixture f;
    f.serve(manifest240);
    f.check();
    ASSERT_TRUE(f.checker->availableUpdate.get());
    EXPECT_EQ(f.checker->availableUpdate.get()->releaseLabel(), "2.4.0 (130)");
    EXPECT_FALSE(f.checker->isUpdateRequired.get());
    auto requests = f.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/sideload/manifest.json");

    // Within a day nothing is fetched again; after it, it is.
    f.check();
    f.clock.advance(std::chrono::hours(23));
    f.check();
    EXPECT_EQ(f.server.requestCount(), 1u);
    // This completes 24 hours since the first check, and the interval is exclusive at its end.
    f.clock.advance(std::chrono::hours(1));
    f.check();
    EXPECT_EQ(f.server.requestCount(), 2u);
}

TEST(SideloadUpdateChecker, DismissalsHoldThreeDaysForTheSameRelease) {
    struct Case {
        const char* name;
        const char* label;
        double ago;
        bool offered;
    };
    const Case cases[] = {
        {"dismissed two days ago", "2.4.0 (130)", 2 * 86400, false},
        {"dismissed four days ago", "2.4.0 (130)", 4 * 86400, true},
        {"another build was dismissed", "2.4.0 (129)", 3600, true},
    };
    for (const auto& c : cases) {
        // A fresh Fixture for each case; with a shared one the daily limit would stop the second
        // check before it read the dismissal.
        Fixture f;
        f.serve(manifest240);
        f.dismissedAgo(c.label, c.ago);
        f.check();
        EXPECT_EQ(f.checker->availableUpdate.get().has_value(), c.offered) << c.name;
    }

    // The cases above write the defaults by hand; this part confirms that a real dismissal stores
    // the same label and the current time.
    Fixture f;
    f.serve(manifest240);
    f.check();
    f.checker->dismissCurrentUpdate();
    EXPECT_FALSE(f.checker->availableUpdate.get());
    EXPECT_EQ(f.defaults.string(Checker::dismissedReleaseKey), "2.4.0 (130)");
    EXPECT_EQ(f.defaults.date(Checker::dismissedAtKey)->timeIntervalSinceReferenceDate(),
              f.clock.wallSecondsSinceReferenceDate());
}

TEST(SideloadUpdateChecker, ARequiredUpdateIgnoresDismissalsAndCannotBePostponed) {
    // 1.9.9 is below the minimum of 2.0, so the update is required. The manifest has no iOS entry,
    // which makes the label "2.1 (-)", and the hour-old dismissal would hide an optional update.
    Fixture f({{"CFBundleShortVersionString", "1.9.9"}, {"CFBundleVersion", "5"}});
    f.serve(R"({"latest":"2.1","minimumSupported":"2.0","downloadPage":"https://orvane.app/d"})");
    f.dismissedAgo("2.1 (-)", 3600);
    f.check();
    EXPECT_TRUE(f.checker->isUpdateRequired.get());
    ASSERT_TRUE(f.checker->availableUpdate.get());
    f.checker->dismissCurrentUpdate();
    EXPECT_TRUE(f.checker->availableUpdate.get());
    EXPECT_EQ(f.defaults.date(Checker::dismissedAtKey)->timeIntervalSinceReferenceDate(),
              f.clock.wallSecondsSinceReferenceDate() - 3600);  // the old dismissal stays as it was
}

TEST(SideloadUpdateChecker, BadAnswersChangeNothing) {
    Fixture f;
    f.serve(manifest240);
    f.check();
    ASSERT_TRUE(f.checker->availableUpdate.get());
    for (std::string body : {std::string("<html>503</html>"), std::string(R"({"latest":"9"})")}) {
        // More than a day has to pass, or the check would return before sending a request and the
        // test would prove nothing.
        f.clock.advance(std::chrono::hours(25));
        f.serve(body, 503);
        f.check();
        EXPECT_TRUE(f.checker->availableUpdate.get()) << body;
    }
    f.clock.advance(std::chrono::hours(25));
    f.server.stop();  // transport failure
    f.check();
    EXPECT_TRUE(f.checker->availableUpdate.get());
    ASSERT_TRUE(f.checker->lastCheckedAt());
    // The time of the check moves on even though the request failed.
    EXPECT_EQ(f.checker->lastCheckedAt()->timeIntervalSinceReferenceDate(), f.clock.wallSecondsSinceReferenceDate());
}

}  // namespace
}  // namespace orvane
