/*
 * Checks how a pick in the guide becomes catch-up playback: which picks play, which address is
 * chosen, how an Xtream server's time zone enters it, and what the full-screen cover does with the
 * item. The fixture pins the wall clock, small builders make channels and programmes around that
 * instant, and the tests judge results by the view's state, the model's flags and captured log
 * lines. Some tests call operations on an unhosted view; the cover tests run the screen in a
 * headless host, which must be drained before presentation can be checked. Server zones and the
 * time zone override live in shared state outside the fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/model/vod/vod_content.h"
#include "app/services/playlist/xtream_server_clock.h"
#include "app/views/design/catchup_video_player_view.h"
#include "app/views/livescreen/live_tv_view_test_support.h"
#include "platform/foundation/time_zone.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using network::testing::HTTPTestRequest;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// 2024-05-01T20:00:00Z; the picked programme ran 17:00-17:30Z (Unix 1714582800-1714584600).
constexpr double kNow = 736286400;
// Three hours before the pinned now, so a 30-minute programme from here ended at 17:30Z, well
// inside a two-day window.
constexpr double kStart = kNow - 3 * 3600;
// The query pairs the programme's start with the current time, not with its end: 1714593600 is
// kNow in Unix seconds (736286400 + 978307200), while the programme ended at 1714584600. Moving
// kNow means changing this text and the literal addresses below as well.
constexpr const char* kUTCQuery = "utc=1714582800&lutc=1714593600";

// Scoped change of the current time zone. The destructor runs even when a failed ASSERT leaves the
// test early, so the zone cannot leak into later tests. It clears the override instead of
// restoring an earlier one, so nested uses would not unwind properly.
struct ZoneOverride {
    explicit ZoneOverride(const char* id) {
        foundation::TimeZone::setCurrentOverride(foundation::TimeZone::fromIdentifier(id));
    }
    ~ZoneOverride() { foundation::TimeZone::setCurrentOverride(std::nullopt); }
};

// Builds a channel with a two-day archive. The stream id is left empty by default because its
// presence matters to playCatchup: it asks for the timeshift query form only when there is an id
// and no earlier form gave an address.
Channel archiveChannel(std::string name, std::string url, std::optional<std::int64_t> streamId = std::nullopt) {
    Channel c = testing::makeChannel(std::move(name), "Archive");
    c.streamUrl = std::move(url);
    c.streamId = streamId;
    c.supportsCatchup = true;
    c.catchupDays = 2;
    return c;
}

// Start is in seconds since the reference date, and length is in seconds. The default 1800 is what
// appears as 30 minutes in timeshift paths and as 1800 in a template's {duration}.
EPGProgram programme(std::string title, double start = kStart, double length = 1800) {
    EPGProgram p;
    p.title = std::move(title);
    p.startTime = foundation::Date::fromTimeIntervalSinceReferenceDate(start);
    p.endTime = p.startTime + length;
    return p;
}

// The VOD player the cover asks for: records each request (its item and its back action).
struct RecordingVODPlayerHost final : VODPlayerHost {
    std::vector<VODPlayerRequest> requests;
    ui::AnyView makeVODPlayer(const VODPlayerRequest& request) override {
        requests.push_back(request);
        return ui::Text(request.content ? request.content->title : std::string("none"));
    }
};

// Hosts a screen and hands out a copy of the hosted one: its state is the state on screen, so
// the test can call the screen's operations as the guide would.
struct HostedLiveScreen {
    LiveTVView screen;
    // Shared between the test and the hosted view, and empty until the host has first built the
    // body, so tests drain the host and assert that it is filled before dereferencing it.
    std::shared_ptr<std::optional<LiveTVView>> hosted;
    ui::AnyView body() const {
        // emplace replaces the copy on each build, so the latest hosted screen is the one handed
        // out.
        hosted->emplace(screen);
        return screen.body();
    }
};

class LiveTVViewCatchupTest : public testing::LiveScreenFixture {
protected:
    void SetUp() override {
        LiveScreenFixture::SetUp();
        // handleProgramSelect sorts picks into airing, past and future by the wall clock, so the
        // time has to be fixed for the boundary cases and the literal addresses to hold.
        clock.setWallSecondsSinceReferenceDate(kNow);
    }

    // Every captured line, of every subsystem, from the mark on.
    std::vector<std::string> linesSince(std::size_t mark) const {
        // The mark is the number of lines captured before the action under test. Clamping it to
        // the current size gives an empty result, not an invalid range, should the capture be
        // shorter than the mark.
        auto all = capture.texts();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())),
                                        all.end());
    }
    static bool has(const std::vector<std::string>& lines, const std::string& text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Scans the whole capture from the start of the test and not from a mark, so set-up and
    // background lines count too. The offending line is printed on failure.
    void expectNoLineHolds(const std::string& secret) const {
        for (const auto& l : capture.texts()) EXPECT_EQ(l.find(secret), std::string::npos) << l;
    }
};

// Walks the edges of the archive window using one view for all the cases, which is why the state
// is reset at the top of each pass.
TEST_F(LiveTVViewCatchupTest, APastProgrammeInsideTheWindowPlaysAndEveryOtherPickOnlyClosesTheGuide) {
    Channel noDays = archiveChannel("NoDays", "http://s.example/nodays.ts");
    noDays.catchupDays = 0;
    const Channel archive = archiveChannel("Arch", "http://s.example/arch.ts");
    struct Case {
        const char* name;
        const Channel* channel;
        double start, length;
        bool plays;
    };
    // The window's start is inclusive: with two days, a start at kNow - 172800 plays and one 60
    // seconds earlier does not. A programme ending exactly now is neither airing (its end is not
    // after now) nor past (its end is not before now), so it falls through to the plain close.
    const Case cases[] = {
        {"inside the window", &archive, kStart, 1800, true},
        {"starting exactly at the window's start", &archive, kNow - 2 * 86400, 1800, true},
        {"starting a minute before the window", &archive, kNow - 2 * 86400 - 60, 1800, false},
        {"ending now", &archive, kNow - 1800, 1800, false},
        {"a channel whose window is no days", &noDays, kStart, 1800, false},
    };
    auto view = makeView();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Without this reset, an item left by an earlier playing case would make a rejected pick
        // look as if it had played.
        view.catchupContent.set(nullptr);
        view.showCatchupPlayer.set(false);
        view.isInEPGMode.set(true);
        const auto mark = capture.texts().size();
        view.handleProgramSelect(programme(k.name, k.start, k.length), *k.channel);
        EXPECT_FALSE(view.isInEPGMode.get());
        EXPECT_EQ(static_cast<bool>(view.catchupContent.get()), k.plays);
        EXPECT_EQ(view.showCatchupPlayer.get(), k.plays);
        const auto lines = linesSince(mark);
        EXPECT_EQ(has(lines, "Program is in the past and supports catchup (effectiveCatchupDays: 2)"), k.plays);
        EXPECT_EQ(has(lines, std::string("Playing catchup: ") + k.name + " on " + k.channel->name), k.plays);
        // Rejected picks must be turned away by handleProgramSelect itself. Had one reached
        // playCatchup, the guide would close just the same, but this warning would give it away.
        EXPECT_FALSE(has(lines, "Failed to build"));
    }
    // Still true after the rejected picks, since the two that played set it and closing the guide
    // does not clear it.
    EXPECT_TRUE(model->isCatchupPlaying);
}

// Pins the order in which playCatchup tries its address forms, with one channel for each way the
// choice can fall, and checks that the logged address has its credentials masked.
TEST_F(LiveTVViewCatchupTest, TheAddressIsTheTemplateThenTheTimeshiftPathThenTheUTCQuery) {
    // Recording the zone beforehand means this server needs no lookup, so the pick plays
    // synchronously. Berlin is at UTC+2 in May, which turns the 17:00Z start into 19-00 in the
    // expected path.
    XtreamServerClock::shared().record("Europe/Berlin", std::nullopt, std::nullopt, "http://x.example");

    Channel withTemplate = archiveChannel("Tpl", "http://s.example/tpl.ts");
    withTemplate.catchup =
        CatchupInfo{"default", "http://arch.example/{utc}-{duration}.ts", std::nullopt, std::nullopt};
    withTemplate.httpHeaders = ChannelHTTPHeaders{std::nullopt, "Archive/1.0", std::nullopt};
    const Channel xtream = archiveChannel("Xt", "http://x.example/live/xuser/xsecret/42.ts", 42);
    // Has both a usable Xtream address and a template. The template must win, and it also makes
    // startCatchup skip the zone lookup, since the path form's server time is not needed.
    Channel xtreamTemplate = archiveChannel("XtTpl", "http://x.example/live/xuser/xsecret/43.ts", 43);
    xtreamTemplate.catchup = CatchupInfo{"default", "http://arch.example/x/{utc}.ts", std::nullopt, std::nullopt};
    // A stream id alone does not make an Xtream channel: the timeshift query form is asked, gives
    // nothing, and the UTC query is used.
    const Channel plainWithId = archiveChannel("Id", "http://s.example/7.ts", 7);
    const Channel plain = archiveChannel("Plain", "http://s.example/plain.ts?token=abc");
    // Marked as an Xtream archive, but its address is no Xtream live address: no lookup, played at once.
    Channel unmatched = archiveChannel("Odd", "http://y.example/play/9.php?id=9", 9);
    unmatched.catchup = CatchupInfo{"xc", std::nullopt, std::nullopt, std::nullopt};

    // The played address and the logged one are kept apart because they differ wherever redaction
    // applies, as with the user and password path segments or the token value.
    struct Case {
        const Channel* channel;
        std::string address;
        std::string logged;  // the address as the log line shows it
        bool timeshiftQueryAsked;
        bool headers;
    };
    const std::vector<Case> cases = {
        {&withTemplate, "http://arch.example/1714582800-1800.ts", "http://arch.example/1714582800-1800.ts", false,
         true},
        {&xtream, "http://x.example/timeshift/xuser/xsecret/30/2024-05-01:19-00/42.ts",
         "http://x.example/timeshift/••••/••••/30/2024-05-01:19-00/42.ts", false, false},
        {&xtreamTemplate, "http://arch.example/x/1714582800.ts", "http://arch.example/x/1714582800.ts", false, false},
        {&plainWithId, std::string("http://s.example/7.ts?") + kUTCQuery,
         std::string("http://s.example/7.ts?") + kUTCQuery, true, false},
        {&plain, std::string("http://s.example/plain.ts?token=abc&") + kUTCQuery,
         std::string("http://s.example/plain.ts?token=<redacted>&") + kUTCQuery, false, false},
        {&unmatched, std::string("http://y.example/play/9.php?id=9&") + kUTCQuery,
         std::string("http://y.example/play/9.php?id=9&") + kUTCQuery, true, false},
    };
    auto view = makeView();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.channel->name);
        view.isInEPGMode.set(true);
        const auto mark = capture.texts().size();
        view.handleProgramSelect(programme("Show"), *k.channel);
        // Played at once: no lookup is waited for.
        const auto item = view.catchupContent.get();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->streamUrl, k.address);
        EXPECT_EQ(item->title, "Show");
        EXPECT_EQ(item->catchUp, true);
        EXPECT_EQ(item->xtreamId, k.channel->streamId);
        EXPECT_TRUE(view.showCatchupPlayer.get());
        EXPECT_FALSE(view.isInEPGMode.get());
        const auto lines = linesSince(mark);
        EXPECT_TRUE(has(lines, "🔍 Catchup URL: " + k.logged));
        EXPECT_TRUE(has(lines, "Catchup URL: " + k.logged));
        // Expected in every case, even with a template, because these parameters come from the
        // channel copy that catchupChannel builds before an address is chosen. playCatchup clears
        // them on the playable channel afterwards.
        EXPECT_TRUE(has(lines, "🔍 EPG Params: ?" + std::string(kUTCQuery)));
        EXPECT_TRUE(has(lines, "Playing catchup: Show on " + k.channel->name));
        // This line stands as evidence that the timeshift query form was tried. The Xtream channel
        // has an id too, but its path form already succeeded, so the line must be absent there.
        EXPECT_EQ(has(lines, "Catchup not supported: hasCatchupSupport=true"), k.timeshiftQueryAsked)
            << "the timeshift.php form is asked only of a channel with a stream id";
        EXPECT_EQ(has(lines, "Using custom HTTP headers from M3U"), k.headers);
        EXPECT_EQ(item->httpHeaders.has_value(), k.headers);
        if (k.headers) EXPECT_EQ(item->httpHeaders->headerFields().at("User-Agent"), "Archive/1.0");
    }
    // The timeshift path is also logged as the alternative for the Xtream channels.
    EXPECT_TRUE(
        generalLogged("🔍 Alternative catchup URL: http://x.example/timeshift/••••/••••/30/2024-05-01:19-00/42.ts"));
    expectNoLineHolds("xsecret");
    expectNoLineHolds("xuser");
}

// Holds the server's answer back so that a second pick can overtake the first, then releases it
// and checks that the late flow replaces the item.
TEST_F(LiveTVViewCatchupTest, AnXtreamServerIsAskedForItsZoneFirstAndTheLastFlowToFinishPlays) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    HTTPTestServer portal;
    portal.setHandler([released](const HTTPTestRequest& request) -> std::optional<HTTPTestResponse> {
        if (request.path != "/player_api.php") return std::nullopt;
        // The wait is bounded so that a test that never releases the answer cannot hang the server
        // for good.
        released.wait_for(std::chrono::seconds(20));
        return HTTPTestResponse::text(R"({"user_info":{},"server_info":{"timezone":"America/New_York"}})", 200,
                                      "application/json");
    });
    // Lets the held request go exactly once. The flag is needed because setting a promise twice
    // throws, and both the explicit call and the destructor come through here. Being declared
    // after the portal, it is destroyed first, so an early exit frees the waiting handler before
    // the server shuts down.
    struct Release {
        std::promise<void>& p;
        bool done = false;
        void operator()() {
            if (!done) p.set_value();
            done = true;
        }
        ~Release() { (*this)(); }
    } releaseOnExit{release};

    const Channel xtream = archiveChannel("Portal", portal.baseURL() + "/live/xuser/xsecret/42.ts", 42);
    const Channel plain = archiveChannel("Plain", "http://s.example/plain.ts");
    auto view = makeView();
    view.isInEPGMode.set(true);
    view.handleProgramSelect(programme("First"), xtream);
    // Gives the spawned task a chance to run, so the checks below show a flow really waiting on
    // the server and not one that has yet to start.
    settle();
    EXPECT_TRUE(view.isInEPGMode.get()) << "the guide stays open while the server answers";
    EXPECT_FALSE(view.catchupContent.get());
    EXPECT_FALSE(view.showCatchupPlayer.get());
    ASSERT_TRUE(portal.waitForRequests(1));
    const auto asked = portal.requests().front();
    // The lookup's credentials are taken from the path of the channel's live address.
    EXPECT_NE(asked.target.find("username=xuser"), std::string::npos) << asked.target;
    EXPECT_NE(asked.target.find("password=xsecret"), std::string::npos);

    // A second pick while the first waits plays at once...
    view.handleProgramSelect(programme("Second"), plain);
    ASSERT_TRUE(view.catchupContent.get());
    EXPECT_EQ(view.catchupContent.get()->title, "Second");

    // ...and the first, finishing later, is what plays in the end.
    releaseOnExit();
    // Reading the title without a null check is fine here, as the second pick has already stored
    // an item. New York is at UTC-4 in May, so 17:00Z becomes 13-00 in the address below.
    ASSERT_TRUE(settleUntil([&] { return view.catchupContent.get()->title == "First"; }));
    EXPECT_EQ(view.catchupContent.get()->streamUrl,
              portal.baseURL() + "/timeshift/xuser/xsecret/30/2024-05-01:13-00/42.ts");
    EXPECT_TRUE(view.showCatchupPlayer.get());
    EXPECT_FALSE(view.isInEPGMode.get());
    EXPECT_EQ(portal.requestCount(), 1u);
    EXPECT_EQ(generalCount("Playing catchup: "), 2u);
    expectNoLineHolds("xsecret");

    // Known now: the next pick on that server plays at once.
    view.handleProgramSelect(programme("Third"), xtream);
    // Checked without settling: the zone learnt by the first pick is reused, so playback starts
    // within the call and the request count stays at one.
    EXPECT_EQ(view.catchupContent.get()->title, "Third");
    EXPECT_EQ(portal.requestCount(), 1u);
}

// A server error must not block catch-up. Tokyo is at UTC+9, so the 17:00Z start falls on the next
// day, 2024-05-02 at 02-00; a date unlike the UTC one shows that the device zone was applied.
TEST_F(LiveTVViewCatchupTest, AFailedZoneLookupStillPlaysInTheDeviceTimeZone) {
    ZoneOverride tokyo("Asia/Tokyo");
    HTTPTestServer portal;
    portal.setResponse("/player_api.php", HTTPTestResponse::text("oops", 500));
    const Channel xtream = archiveChannel("Portal", portal.baseURL() + "/live/xuser/xsecret/42.ts", 42);
    auto view = makeView();
    view.isInEPGMode.set(true);
    view.handleProgramSelect(programme("Show"), xtream);
    ASSERT_TRUE(settleUntil([&] { return static_cast<bool>(view.catchupContent.get()); }));
    EXPECT_TRUE(generalLogged("Xtream server time zone lookup failed; catchup uses the device time zone"));
    EXPECT_EQ(view.catchupContent.get()->streamUrl,
              portal.baseURL() + "/timeshift/xuser/xsecret/30/2024-05-02:02-00/42.ts");
    EXPECT_FALSE(view.isInEPGMode.get());
    expectNoLineHolds("xsecret");
}

// Calls playCatchup directly, since handleProgramSelect would reject this programme first. The
// state can arise for real when a programme slips out of the window while the zone lookup is
// pending.
TEST_F(LiveTVViewCatchupTest, AProgrammeThatLeftTheWindowLogsTheFailureAndOnlyClosesTheGuide) {
    const Channel archive = archiveChannel("Arch", "http://s.example/arch.ts");
    auto view = makeView();
    // A marker item, compared by pointer below, so that even replacing it with an equal one would
    // be noticed.
    auto earlier = std::make_shared<const VODContent>();
    view.catchupContent.set(earlier);
    view.showCatchupPlayer.set(false);
    view.isInEPGMode.set(true);
    view.playCatchup(programme("Gone", kNow - 3 * 86400), archive);
    EXPECT_FALSE(view.isInEPGMode.get());
    EXPECT_EQ(view.catchupContent.get(), earlier) << "what was there stays";
    EXPECT_FALSE(view.showCatchupPlayer.get());
    EXPECT_FALSE(model->isCatchupPlaying);
    // Reads full entries and not just texts because the level matters too: the logger's warning is
    // expected to reach the system log at error level.
    const auto errors = capture.lines("com.Orvane.iptv", "General");
    bool found = false;
    for (const auto& l : errors)
        if (l.text == "⚠️ Failed to build catchup channel for Gone on Arch") found = l.level == oslog::Level::error;
    EXPECT_TRUE(found);
    EXPECT_EQ(generalCount("Playing catchup"), 0u);
}

// Follows the whole round trip on a hosted screen: live playback, a pick, the cover with the live
// stream ended, then Close, which must clear the item and the playing flag.
TEST_F(LiveTVViewCatchupTest, TheCoverPlaysTheItemWithTheLiveStreamStoppedAndGoesOnBack) {
    selectNow(b);
    ASSERT_TRUE(model->selectedChannel.get());
    Channel archive = archiveChannel("Arch", "http://s.example/arch.ts");
    archive.httpHeaders = ChannelHTTPHeaders{"http://ref.example/", std::nullopt, std::nullopt};
    auto onScreen = std::make_shared<std::optional<LiveTVView>>();
    ui::HeadlessHost host(ui::AnyView(HostedLiveScreen{makeView(), onScreen}), {ui::Size{1280, 800}, {}});
    host.drain();
    EXPECT_FALSE(host.isPresenting(ui::PresentationInfo::Kind::fullScreenCover));
    ASSERT_TRUE(*onScreen);
    // A copy is enough to drive the screen, as it shares the hosted view's state storage: what it
    // sets shows after the next drain, and what the screen changes can be read back through it.
    const LiveTVView view = **onScreen;

    view.isInEPGMode.set(true);
    view.handleProgramSelect(programme("Earlier"), archive);
    host.drain();
    EXPECT_TRUE(host.isPresenting(ui::PresentationInfo::Kind::fullScreenCover));
    EXPECT_TRUE(host.findById("liveTV.catchupPlayer"));
    // The app's VOD player, which has no engine for recordings yet.
    EXPECT_TRUE(host.find("Player Unavailable")) << host.dump();
    const auto item = view.catchupContent.get();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->streamUrl, std::string("http://s.example/arch.ts?") + kUTCQuery);
    ASSERT_TRUE(item->httpHeaders);
    // Header fields the channel leaves unset are omitted, not sent empty, so the referrer stands
    // alone.
    EXPECT_EQ(item->httpHeaders->headerFields(),
              (std::unordered_map<std::string, std::string>{{"Referer", "http://ref.example/"}}));
    EXPECT_TRUE(model->isCatchupPlaying);
    EXPECT_FALSE(model->selectedChannel.get()) << "the live stream stops while catch-up plays";
    EXPECT_EQ(sessionCalls,
              (std::vector<std::string>{"orvanix end orvanix.live.primary", "veyra end orvanix.live.primary"}));
    EXPECT_TRUE(generalLogged("Paused live stream playback for catchup player"));

    host.tap(host.get("Close"));
    host.drain();
    EXPECT_FALSE(host.isPresenting(ui::PresentationInfo::Kind::fullScreenCover));
    EXPECT_FALSE(view.showCatchupPlayer.get());
    EXPECT_FALSE(view.catchupContent.get());
    EXPECT_FALSE(model->isCatchupPlaying);
}

// A player host placed in the environment takes the place of the default one, and it must receive
// the stored item itself along with a back action that closes the cover.
TEST_F(LiveTVViewCatchupTest, TheCoverUsesTheVODPlayerHostOfItsEnvironment) {
    auto players = std::make_shared<RecordingVODPlayerHost>();
    auto onScreen = std::make_shared<std::optional<LiveTVView>>();
    ui::HeadlessHost host(ui::AnyView(HostedLiveScreen{makeView(), onScreen}).environment<VODPlayerHostKey>(players),
                          {ui::Size{1280, 800}, {}});
    host.drain();
    ASSERT_TRUE(*onScreen);
    const LiveTVView view = **onScreen;
    view.handleProgramSelect(programme("Earlier"), archiveChannel("Arch", "http://s.example/arch.ts"));
    host.drain();
    ASSERT_FALSE(players->requests.empty());
    // Taken by value because draining the host can render the cover again and append to the
    // vector, which could invalidate a reference into it.
    const auto request = players->requests.back();
    EXPECT_EQ(request.content, view.catchupContent.get());
    // A recording starts from its beginning and does not resume from saved progress.
    EXPECT_FALSE(request.resumeFromProgress);
    ASSERT_TRUE(request.onBack);
    request.onBack();
    host.drain();
    EXPECT_FALSE(host.isPresenting(ui::PresentationInfo::Kind::fullScreenCover));
    players->requests.clear();  // their back actions hold the screen, which holds this host
}

}  // namespace
}  // namespace orvane
