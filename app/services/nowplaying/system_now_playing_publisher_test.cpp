/*
 * Drives SystemNowPlayingPublisher through its public calls and checks what its model and session
 * then show: content, playback snapshots, commands, artwork and activation requests. Handlers
 * built by the fixture append strings to one call log, so a test runs a command's action and then
 * reads the log. Scans and activations run as tasks, so a test has to drive the clock before it
 * can check their effects. Refusals and request counts are static on MediaSession and are reset
 * around each test.
 */
#include "app/services/nowplaying/system_now_playing_publisher.h"

#include <gtest/gtest.h>

#include "app/services/nowplaying/now_playing_artwork_cache.h"
#include "platform/dispatch/test_clock.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

namespace mp = mediaplayer;
using State = NowPlayingPlayback::State;
using Kind = NowPlayingItem::Kind;

// The artwork test expects this picture to decode to a size of 2 by 1.
const char* kWidePNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";

// The cache is declared before the publisher because members are built in order and the
// publisher's initializer takes it.
struct SystemFixture : ::testing::Test {
    dispatch::TestClock clock;
    std::shared_ptr<NowPlayingArtworkCache> cache =
        NowPlayingArtworkCache::make([](foundation::URL u) -> dispatch::Task<std::optional<foundation::Data>> {
            if (u.absoluteString() == "https://img.test/wide.png") co_return foundation::Data::fromBase64(kWidePNG);
            // For other addresses the loader has no data, which the artwork test turns into a
            // SystemNowPlayingError.
            co_return std::nullopt;
        });
    SystemNowPlayingPublisher publisher{cache};
    std::vector<std::string> calls;

    // These settings are static, so a refusal set by one test would otherwise reach the next one
    // in the same process.
    void SetUp() override {
        mp::MediaSession::setSystemPrimaryRefusal(std::nullopt);
        mp::MediaSession::setApplicationPrimaryRefusal(std::nullopt);
        mp::MediaSession::resetRequestCounts();
    }
    void TearDown() override { SetUp(); }

    // The id is the same for items built here, so two calls with equal arguments give equal items;
    // a test that needs another id sets it afterwards.
    NowPlayingItem item(Kind kind, std::string title, std::optional<double> duration = std::nullopt,
                        bool live = false) {
        NowPlayingItem i;
        i.id = "item-1";
        i.kind = std::move(kind);
        i.title = std::move(title);
        i.duration = duration;
        i.isLive = live;
        i.genre = "Drama";
        return i;
    }
    NowPlayingPlayback playing(double rate = 1.0) {
        return {State::playing(rate), 10.0, clock.wallNow(), std::nullopt};
    }
    // Sets just the named handlers and leaves the rest empty; the order of the names has no
    // effect. Handlers with a value log it after the name, so a skip by -15 is recorded as "skip
    // -15.0".
    NowPlayingCommands handlers(const std::vector<std::string>& which) {
        NowPlayingCommands c;
        for (const auto& w : which) {
            auto log = [this, w] { calls.push_back(w); };
            auto logValue = [this, w](double v) { calls.push_back(w + " " + oslog::describe(v)); };
            if (w == "play") c.play = log;
            if (w == "pause") c.pause = log;
            if (w == "toggle") c.togglePlayPause = log;
            if (w == "stop") c.stop = log;
            if (w == "next") c.next = log;
            if (w == "previous") c.previous = log;
            if (w == "seek") c.seek = logValue;
            if (w == "skip") c.skip = logValue;
        }
        return c;
    }
    // Blocks until the task is done, so a command's effect on the call log can be checked on the
    // next line.
    void run(dispatch::Task<void> task) { dispatch::spawn(dispatch::mainExecutor(), std::move(task)).wait(); }
};

TEST_F(SystemFixture, ContentByKindAndDuration) {
    struct Case {
        const char* name;
        NowPlayingItem item;
        std::function<void(const mp::MediaContent&)> check;
    };
    const std::vector<Case> cases = {
        {"channel titled as the channel", item(Kind::channel("BBC One"), "BBC One", std::nullopt, true),
         [](const mp::MediaContent& c) {
             auto& r = std::get<mp::RadioContent>(c);
             EXPECT_EQ(r.stationName, "BBC One");
             // The title equals the station name, so it is not repeated as a programme; the next
             // case, titled "News", does get one.
             EXPECT_EQ(r.programName, std::nullopt);
             EXPECT_EQ(r.duration, mp::MediaDuration::live());
             EXPECT_EQ(r.genre, "Drama");
         }},
        {"channel with a programme", item(Kind::channel("BBC One"), "News", 0.0, true),
         [](const mp::MediaContent& c) { EXPECT_EQ(std::get<mp::RadioContent>(c).programName, "News"); }},
        {"episode", item(Kind::episode("The Show"), "Pilot", 5400.0, true),
         [](const mp::MediaContent& c) {
             auto& t = std::get<mp::TVShowContent>(c);
             EXPECT_EQ(t.episodeTitle, "Pilot");
             EXPECT_EQ(t.showName, "The Show");
             // A positive duration wins over the live flag: this item has both, and 5400.0 gives a
             // finite length.
             EXPECT_EQ(t.duration, mp::MediaDuration::finite(5400));
         }},
        {"movie with a negative duration", item(Kind::movie(), "Film", -3.0),
         [](const mp::MediaContent& c) {
             // A length of -3.0 counts as no length, and the item is not live, so the result
             // matches that of the last case, which has no duration.
             EXPECT_EQ(std::get<mp::MovieContent>(c).duration, mp::MediaDuration::continuous());
         }},
        {"other keeps its subtitle",
         [&] {
             auto i = item(Kind::other(), "Clip");
             i.subtitle = "Extra";
             return i;
         }(),
         [](const mp::MediaContent& c) {
             auto& g = std::get<mp::GenericContent>(c);
             EXPECT_EQ(g.subtitle, "Extra");
             EXPECT_EQ(g.duration, mp::MediaDuration::continuous());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Beginning again without end() in between is allowed, and the model then presents the new
        // item.
        publisher.begin(c.item, playing(), NowPlayingCommands());
        auto content = publisher.model()->content();
        ASSERT_TRUE(content);
        c.check(*content);
    }
}

TEST_F(SystemFixture, SnapshotsAndCommandTables) {
    publisher.begin(item(Kind::movie(), "Film", 100.0), playing(1.5), NowPlayingCommands());
    // This is a copy, so it has to be read again after the update below.
    auto snapshot = *publisher.model()->playbackSnapshot();
    EXPECT_EQ(snapshot.state, mp::MediaPlaybackSnapshot::PlaybackState::playing);
    EXPECT_EQ(snapshot.rate, 1.5f);
    // The default rate stays 1 while the current rate is 1.5; the two are separate values in the
    // snapshot.
    EXPECT_EQ(snapshot.defaultPlaybackRate, 1.0f);
    EXPECT_EQ(snapshot.elapsedTime, 10.0);
    // Without a known position the snapshot must leave the elapsed time empty instead of keeping
    // the earlier 10.0.
    publisher.update(NowPlayingPlayback{State::buffering(), std::nullopt, clock.wallNow(), std::nullopt});
    snapshot = *publisher.model()->playbackSnapshot();
    EXPECT_EQ(snapshot.state, mp::MediaPlaybackSnapshot::PlaybackState::buffering);
    EXPECT_EQ(snapshot.elapsedTime, std::nullopt);

    using K = mp::MediaCommand::Kind;
    struct Case {
        const char* name;
        std::vector<std::string> handlers;
        std::vector<K> kinds;
    };
    const std::vector<Case> cases = {
        {"toggle alone", {"toggle"}, {K::play, K::pause, K::togglePlayPause}},
        {"seek without skip", {"seek"}, {K::seekToPosition}},
        {"everything",
         {"skip", "seek", "previous", "next", "stop", "toggle", "pause", "play"},
         {K::play, K::pause, K::togglePlayPause, K::stop, K::next, K::previous, K::seekToPosition, K::skipForward,
          K::skipBackward, K::seekForward, K::seekBackward}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An update replaces the whole handler set, so no case inherits commands from the one
        // before it.
        publisher.update(handlers(c.handlers));
        std::vector<K> kinds;
        for (const auto& command : publisher.model()->commands()) kinds.push_back(command.kind);
        // Order counts in this comparison. The "everything" case names its handlers in reverse,
        // yet the commands must come out in the model's own order.
        EXPECT_EQ(kinds, c.kinds);
    }

    // Toggle alone: play and pause both call it; a skip backward of 15 is -15.
    calls.clear();
    publisher.update(handlers({"toggle", "skip"}));
    auto commands = publisher.model()->commands();
    // With a toggle handler the table opens with play and pause, as the first case above shows, so
    // indexes 0 and 1 are those two.
    run(commands[0].action());
    run(commands[1].action());
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle", "toggle"}));
    calls.clear();
    auto back = std::find_if(commands.begin(), commands.end(), [](auto& c) { return c.kind == K::skipBackward; });
    EXPECT_EQ(back->preferredIntervals, std::vector<double>{10});
    // The preferred interval is 10, but 15 is passed here: the handler must get the interval from
    // the call, negated for the backward direction.
    run(back->valueAction(15));
    EXPECT_EQ(calls, std::vector<std::string>{"skip -15.0"});
}

TEST_F(SystemFixture, ScansAndTheirReplacement) {
    publisher.begin(item(Kind::movie(), "Film"), playing(), handlers({"skip"}));
    auto commands = publisher.model()->commands();
    using K = mp::MediaCommand::Kind;
    auto find = [&](K k) {
        return *std::find_if(commands.begin(), commands.end(), [k](auto& c) { return c.kind == k; });
    };
    // The action returns once the scan has been started; the repeated skips come from a separate
    // task that needs the clock.
    run(find(K::seekBackward).beginAction());
    clock.runUntilIdle();
    // The first skip comes without any time passing, and 400 ms bring exactly one more, which
    // makes the two calls expected here.
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(calls, (std::vector<std::string>{"skip -15.0", "skip -15.0"}));
    // Emptying the log here means a leftover step of the backward loop would show up as "skip
    // -15.0" in the next comparison.
    calls.clear();
    run(find(K::seekForward).beginAction());  // replaces the backward loop
    clock.runUntilIdle();
    EXPECT_EQ(calls, std::vector<std::string>{"skip 15.0"});
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(calls, (std::vector<std::string>{"skip 15.0", "skip 15.0"}));
    publisher.update(handlers({"play"}));  // no skip: the loop ends at its next step
    // Two seconds would be enough for several more steps, so an unchanged count of 2 shows that
    // the loop has ended.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(SystemFixture, ArtworkIsDecodedAtTheRequestedSize) {
    auto withArt = item(Kind::movie(), "Film");
    withArt.artwork = NowPlayingArtwork{"wide", *foundation::URL::fromString("https://img.test/wide.png")};
    publisher.begin(withArt, playing(), NowPlayingCommands());
    auto content = publisher.model()->content();
    auto artwork = *std::get<mp::MovieContent>(*content).artwork;
    EXPECT_EQ(artwork.id, "wide");
    // The requested 10 by 20 is larger than the picture in both directions, so the picture must
    // keep its own size.
    auto h = dispatch::spawn(dispatch::mainExecutor(), artwork.artworkProvider({10, 20}));
    auto representation = h.wait();
    EXPECT_EQ(representation.image.size, (mp::ArtworkSize{2, 1}));  // never enlarged

    auto missing = withArt;
    missing.artwork = NowPlayingArtwork{"gone", *foundation::URL::fromString("https://img.test/gone.png")};
    publisher.update(missing);
    // The provider is copied out of a temporary content value, so it can still be called after
    // that value is gone.
    auto provider = std::get<mp::MovieContent>(*publisher.model()->content()).artwork->artworkProvider;
    auto failed = dispatch::spawn(dispatch::mainExecutor(), provider({600, 300}));
    // The exception is thrown inside the provider's task and reaches the test through wait().
    EXPECT_THROW(failed.wait(), SystemNowPlayingError);
    EXPECT_EQ(publisher.model()->id(), "item-1");  // the id stays the first item's
}

TEST_F(SystemFixture, UpdatesNotifyOnlyForChanges) {
    publisher.update(item(Kind::movie(), "Early"));  // before begin: nothing
    publisher.end();                                 // closed: nothing
    publisher.begin(item(Kind::movie(), "Film"), playing(), NowPlayingCommands());
    // The registrar belongs to the model. The reference stays valid because the updates below
    // change that model in place and begin() is not called again.
    auto& registrar = publisher.model()->observationRegistrar();
    publisher.update(item(Kind::movie(), "Film"));
    EXPECT_EQ(registrar.mutationCount("item"), 0u);
    auto renamed = item(Kind::movie(), "Film 2");
    renamed.id = "item-2";
    publisher.update(renamed);
    EXPECT_EQ(registrar.mutationCount("item"), 1u);
    // The item now has the id "item-2", but the model's id is a constant set at construction.
    EXPECT_EQ(publisher.model()->id(), "item-1");
    auto p = publisher.model()->playback();
    publisher.update(p);
    EXPECT_EQ(registrar.mutationCount("playback"), 0u);
    publisher.update(NowPlayingCommands());
    publisher.update(NowPlayingCommands());
    EXPECT_EQ(registrar.mutationCount("handlers"), 2u);  // closures have no equality
    // One item change, no playback change and two handler changes add up to 3.
    EXPECT_EQ(publisher.session()->changeCount(), 3u);
}

TEST_F(SystemFixture, ActivationFallsBackAndReportsOneRefusal) {
    // The capture has to exist before begin(), which logs the opening line at once.
    oslog::CaptureScope capture;
    publisher.begin(item(Kind::movie(), "Film"), playing(), NowPlayingCommands());
    EXPECT_TRUE(capture.contains("Now Playing session opened for Film"));
    // The request to become primary is made in a task, so nothing is counted until the clock runs.
    clock.runUntilIdle();
    EXPECT_EQ(mp::MediaSession::systemPrimaryRequests(), 1u);
    // The application-level request is a fallback, so it must not be made when the system-level
    // one succeeds.
    EXPECT_EQ(mp::MediaSession::applicationPrimaryRequests(), 0u);

    mp::MediaSession::setSystemPrimaryRefusal("system busy");
    mp::MediaSession::setApplicationPrimaryRefusal("not allowed");
    publisher.begin(item(Kind::movie(), "Second"), playing(), NowPlayingCommands());
    clock.runUntilIdle();
    EXPECT_EQ(mp::MediaSession::applicationPrimaryRequests(), 1u);
    auto lines = capture.lines("com.Orvane.player", "NowPlaying");
    auto refusals = std::count_if(lines.begin(), lines.end(),
                                  [](auto& l) { return l.text.rfind("Now Playing session refused: ", 0) == 0; });
    // Both requests are refused, yet one line is logged, and it carries the reason of the second
    // refusal.
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(capture.contains("Now Playing session refused: not allowed"));
    EXPECT_TRUE(publisher.session());  // a refused session stays open

    // A second begin cancels the first activation before it runs.
    mp::MediaSession::resetRequestCounts();
    mp::MediaSession::setSystemPrimaryRefusal(std::nullopt);
    publisher.begin(item(Kind::movie(), "A"), playing(), NowPlayingCommands());
    // The handle is copied because the next begin() puts its own activation in the publisher.
    auto first = *publisher.activation();
    publisher.begin(item(Kind::movie(), "B"), playing(), NowPlayingCommands());
    EXPECT_TRUE(first.isCancelled());

    publisher.end();
    EXPECT_FALSE(publisher.model());
    EXPECT_FALSE(publisher.session());
}

}  // namespace
}  // namespace orvane
