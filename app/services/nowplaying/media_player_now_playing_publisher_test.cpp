/*
 * Runs one publisher against its own info and command centres and a cache fed from a map of
 * pictures, so neither the network nor the system's centres take part. Each test opens a session
 * with begin, changes it with update or a remote command, and reads the result back from the
 * published dictionary, the commands' enabled flags or the list of recorded handler calls. Time
 * stands still unless a test moves the test clock, and artwork loads and scan steps need the clock
 * to be run before their effects can be checked.
 */
#include "app/services/nowplaying/media_player_now_playing_publisher.h"

#include <gtest/gtest.h>

#include "app/services/nowplaying/now_playing_artwork_cache.h"
#include "platform/dispatch/test_clock.h"
#include "platform/mediaplayer/mpris_player.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

namespace mp = mediaplayer;
using Status = mp::MPRemoteCommandHandlerStatus;
using State = NowPlayingPlayback::State;

// 2x1 and 1x1 PNGs (python3 zlib/struct).
const char* kWidePNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";
const char* kDotPNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNg+M8AAAICAQB7CYF4AAAAAElFTkSuQmCC";

foundation::URL url(const std::string& text) { return *foundation::URL::fromString(text); }

// Member order matters: the publisher keeps references to info and commands, so they are declared
// before it and outlive it when the fixture is torn down in reverse order.
struct PublisherFixture : ::testing::Test {
    dispatch::TestClock clock;
    mp::MPNowPlayingInfoCenter info;
    mp::MPRemoteCommandCenter commands;
    // An address in this map downloads successfully whatever its bytes are, so broken.png gets as
    // far as the decoder, while an address that is not listed fails in the download itself.
    std::map<std::string, std::string> pictures{{"https://img.test/wide.png", kWidePNG},
                                                {"https://img.test/dot.png", kDotPNG},
                                                {"https://img.test/broken.png", "bm90IGEgcGljdHVyZQ=="}};
    std::shared_ptr<NowPlayingArtworkCache> cache =
        NowPlayingArtworkCache::make([this](foundation::URL u) -> dispatch::Task<std::optional<foundation::Data>> {
            auto it = pictures.find(u.absoluteString());
            if (it == pictures.end()) co_return std::nullopt;
            co_return foundation::Data::fromBase64(it->second);
        });
    std::shared_ptr<MediaPlayerNowPlayingPublisher> publisher =
        std::make_shared<MediaPlayerNowPlayingPublisher>(info, commands, cache);
    std::vector<std::string> calls;

    foundation::Date now() const { return clock.wallNow(); }
    // A duration of 0 or less leaves the field unset instead of storing 0, which is how the table
    // below gets an item without a length.
    NowPlayingItem vod(double duration = 100) {
        NowPlayingItem item;
        item.id = "orvane.vod.1";
        item.kind = NowPlayingItem::Kind::movie();
        item.title = "Film";
        if (duration > 0) item.duration = duration;
        return item;
    }
    // Sets only the handlers that are named, because the presence of a handler is what the
    // publisher reacts to. A name that matches none of the tests below is ignored, so a
    // misspelling shows up as a missing handler.
    NowPlayingCommands recording(const std::vector<std::string>& which) {
        NowPlayingCommands c;
        for (const auto& w : which) {
            // The name is captured by value because the handlers live on in the publisher after
            // the list passed in has gone.
            auto log = [this, w] { calls.push_back(w); };
            // Value handlers record the name and the number together, so a skip of -15 is recorded
            // as "skip -15.0" and the sign can be checked.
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
    // With nothing published this gives an empty dictionary, so it cannot tell a withdrawn entry
    // from an empty one. Read info directly where that difference matters.
    mp::NowPlayingInfo published() const { return info.nowPlayingInfo().value_or(mp::NowPlayingInfo{}); }
    std::optional<double> number(std::string_view key) const { return mp::infoNumber(published(), key); }
};

TEST_F(PublisherFixture, PositionRateAndStateTable) {
    struct Case {
        const char* name;
        NowPlayingItem item;
        State state;
        std::optional<double> elapsed;
        double sampledSecondsAgo;
        // An empty expectation means that the key must be absent from the dictionary, not that it
        // is 0.
        std::optional<double> expectElapsed, expectProgress, expectDuration;
        double expectRate;
        mp::MPNowPlayingPlaybackState expectState;
    };
    auto live = vod(0);
    live.isLive = true;
    // The expected position is elapsed plus the seconds since the sample times the rate, held
    // between 0 and the duration. Double speed gives 10 + 5 * 2 = 20, progress 20 / 100 = 0.2; the
    // 42 second film would reach 45 and is held at 42, progress 1. Paused and buffering have rate
    // 0, so both stay at 40.
    const std::vector<Case> cases = {
        {"paused ignores the time passed", vod(100), State::paused(), 40, 30, 40, 0.4, 100, 0,
         mp::MPNowPlayingPlaybackState::paused},
        {"playing moves on", vod(100), State::playing(1.0), 40, 5, 45, 0.45, 100, 1.0,
         mp::MPNowPlayingPlaybackState::playing},
        {"clamped at the duration", vod(42), State::playing(1.0), 40, 5, 42, 1.0, 42, 1.0,
         mp::MPNowPlayingPlaybackState::playing},
        {"negative becomes 0", vod(100), State::playing(1.0), -3, 0, 0, 0, 100, 1.0,
         mp::MPNowPlayingPlaybackState::playing},
        {"double speed", vod(100), State::playing(2.0), 10, 5, 20, 0.2, 100, 2.0,
         mp::MPNowPlayingPlaybackState::playing},
        {"no duration: unclamped above", live, State::playing(1.0), 500, 10, 510, std::nullopt, std::nullopt, 1.0,
         mp::MPNowPlayingPlaybackState::playing},
        {"buffering: rate 0, shown as playing", vod(100), State::buffering(), 40, 5, 40, 0.4, 100, 0,
         mp::MPNowPlayingPlaybackState::playing},
        {"stopped", vod(100), State::stopped(), std::nullopt, 0, std::nullopt, std::nullopt, 100, 0,
         mp::MPNowPlayingPlaybackState::stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sample is dated in the past instead of moving the clock forward, so now() is the
        // same when the case is built and when it is published, and the elapsed time can be
        // compared exactly.
        NowPlayingPlayback playback{c.state, c.elapsed, now() - c.sampledSecondsAgo, std::nullopt};
        publisher->begin(c.item, playback, NowPlayingCommands());
        EXPECT_EQ(number(mp::MPNowPlayingInfoPropertyElapsedPlaybackTime), c.expectElapsed);
        auto progress = number(mp::MPNowPlayingInfoPropertyPlaybackProgress);
        // Stops here if only one side has a value, because the next step dereferences both.
        // Progress is a quotient and so is compared with a tolerance.
        ASSERT_EQ(progress.has_value(), c.expectProgress.has_value());
        if (progress) {
            EXPECT_NEAR(*progress, *c.expectProgress, 1e-6);
        }
        EXPECT_EQ(number(mp::MPMediaItemPropertyPlaybackDuration), c.expectDuration);
        EXPECT_EQ(number(mp::MPNowPlayingInfoPropertyPlaybackRate), c.expectRate);
        // The default rate stays 1.0 in every case, also when paused or at double speed; only the
        // current rate follows the state.
        EXPECT_EQ(number(mp::MPNowPlayingInfoPropertyDefaultPlaybackRate), 1.0);
        EXPECT_EQ(number(mp::MPNowPlayingInfoPropertyMediaType), 2.0);
        EXPECT_EQ(info.playbackState(), c.expectState);
        // Closes the session so that the next case starts without an item, a playback state or
        // targets left over from this one.
        publisher->end();
    }
}

TEST_F(PublisherFixture, ItemKeysAndTheLivePlaybackDate) {
    NowPlayingItem item;
    item.id = "orvanix.channel.X";
    item.kind = NowPlayingItem::Kind::channel("BBC One");
    item.title = "Evening News";
    item.subtitle = "BBC One";
    item.isLive = true;
    item.genre = "News";
    item.seasonNumber = 3;
    item.episodeNumber = 9;
    item.externalContentID = "tt123";
    item.collectionID = "bbc1.uk";
    item.serviceName = "UK";
    auto sampled = now() - 4;
    auto date = foundation::Date::fromTimeIntervalSinceReferenceDate(700'000'000);
    // The elapsed position is left empty and a playback date is given instead, as for a channel
    // that has a place in broadcast time but no offset from a start.
    publisher->begin(item, {State::playing(1.0), std::nullopt, sampled, date}, NowPlayingCommands());
    auto dict = published();
    EXPECT_EQ(mp::infoString(dict, mp::MPMediaItemPropertyTitle), "Evening News");
    EXPECT_EQ(mp::infoString(dict, mp::MPMediaItemPropertyArtist), "BBC One");
    EXPECT_EQ(mp::infoString(dict, mp::MPMediaItemPropertyAlbumTitle), "BBC One");
    EXPECT_EQ(mp::infoString(dict, mp::MPMediaItemPropertyAlbumArtist), "BBC One");
    EXPECT_EQ(mp::infoString(dict, mp::MPMediaItemPropertyGenre), "News");
    // Season and episode have no keys of their own in the dictionary: the season goes out as the
    // disc number and the episode as the album track number.
    EXPECT_EQ(mp::infoNumber(dict, mp::MPMediaItemPropertyDiscNumber), 3);
    EXPECT_EQ(mp::infoNumber(dict, mp::MPMediaItemPropertyAlbumTrackNumber), 9);
    EXPECT_EQ(mp::infoString(dict, mp::MPNowPlayingInfoPropertyExternalContentIdentifier), "tt123");
    EXPECT_EQ(mp::infoString(dict, mp::MPNowPlayingInfoCollectionIdentifier), "bbc1.uk");
    EXPECT_EQ(mp::infoString(dict, mp::MPNowPlayingInfoPropertyServiceIdentifier), "UK");
    EXPECT_EQ(mp::infoBool(dict, mp::MPNowPlayingInfoPropertyIsLiveStream), true);
    // The date moves on from its sample just as a position does: 4 seconds at rate 1.0 turn
    // 700,000,000 into 700,000,004.
    EXPECT_EQ(mp::infoDate(dict, mp::MPNowPlayingInfoPropertyCurrentPlaybackDate), date + 4);
    EXPECT_FALSE(dict.count(std::string(mp::MPNowPlayingInfoPropertyElapsedPlaybackTime)));
    EXPECT_FALSE(dict.count(std::string(mp::MPMediaItemPropertyArtwork)));

    // The desktop sees the same entry.
    mp::MprisPlayer mpris(info, commands);
    auto props = mpris.properties(now());
    EXPECT_EQ(std::get<std::string>(props.metadata.at("xesam:title")), "Evening News");
    EXPECT_EQ(std::get<std::string>(props.metadata.at("xesam:album")), "BBC One");
    EXPECT_EQ(props.playbackStatus, "Playing");

    // A movie has no album keys.
    publisher->update(vod());
    // An item update rebuilds the dictionary instead of merging into it; otherwise the channel's
    // album title would still be there.
    EXPECT_FALSE(published().count(std::string(mp::MPMediaItemPropertyAlbumTitle)));
}

// A command can be enabled by a handler other than its own: toggle alone also enables play and
// pause, and play alone also enables the toggle. The single skip handler enables four commands,
// the two skips and the two seeks.
TEST_F(PublisherFixture, EnabledCommandsFollowTheHandlers) {
    struct Case {
        const char* name;
        std::vector<std::string> handlers;
        std::vector<std::string> enabled;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"toggle alone", {"toggle"}, {"play", "pause", "togglePlayPause"}},
        {"play alone", {"play"}, {"play", "togglePlayPause"}},
        {"live steps", {"next", "previous"}, {"nextTrack", "previousTrack"}},
        {"vod",
         {"play", "pause", "toggle", "seek", "skip"},
         {"play", "pause", "togglePlayPause", "changePlaybackPosition", "skipForward", "skipBackward", "seekForward",
          "seekBackward"}},
        {"stop", {"stop"}, {"stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cmds = recording(c.handlers);
        cmds.forwardIntervals = {30, 60};
        cmds.backwardIntervals = {15};
        publisher->begin(vod(), {State::playing(), 0.0, now(), std::nullopt}, cmds);
        std::vector<std::string> enabled;
        // The names are collected in the order of allCommands, and the comparison below is
        // ordered, so the lists in the table must keep that order too.
        for (auto* command : commands.allCommands())
            if (command->isEnabled()) enabled.push_back(command->name());
        EXPECT_EQ(enabled, c.enabled);
        // Intervals are set whether or not skips are offered.
        EXPECT_EQ(commands.skipForwardCommand.preferredIntervals(), (std::vector<double>{30, 60}));
        EXPECT_EQ(commands.skipBackwardCommand.preferredIntervals(), (std::vector<double>{15}));
        // All eleven targets are installed even when no handler is given. What changes with the
        // handlers is the enabled flag, so a later update can offer a command without installing
        // anything.
        EXPECT_EQ(publisher->installedTargetCount(), 11u);
        publisher->end();
    }
}

TEST_F(PublisherFixture, RemoteCommandStatusTable) {
    // Inside the lambda the event is a named object, which lets a case build a temporary one and
    // still pass it to send.
    auto send = [&](mp::MPRemoteCommand& command, mp::MPRemoteCommandEvent&& event) { return command.send(event); };
    auto skipEvent = [](double interval) {
        mp::MPSkipIntervalCommandEvent e;
        e.interval = interval;
        return e;
    };
    auto positionEvent = [](double position) {
        mp::MPChangePlaybackPositionCommandEvent e;
        e.positionTime = position;
        return e;
    };
    struct Case {
        const char* name;
        std::vector<std::string> handlers;
        State state;
        // The press is stored as a function because it has to happen after begin has installed
        // this case's handlers, not while the table is being built.
        std::function<Status()> press;
        Status status;
        std::vector<std::string> calls;
    };
    // A plain command with no usable handler answers noSuchContent, while one that carries an
    // event answers commandFailed, both for a missing handler and for an event of the wrong type.
    // Toggle without its own handler picks by state: playing calls pause, buffering calls play.
    // The skip event's interval is positive both ways, so backward turns 15 into -15.
    const std::vector<Case> cases = {
        {"play falls back on the toggle",
         {"toggle"},
         State::paused(),
         [&] { return commands.playCommand.send(); },
         Status::success,
         {"toggle"}},
        {"pause prefers pause",
         {"pause", "toggle"},
         State::playing(),
         [&] { return commands.pauseCommand.send(); },
         Status::success,
         {"pause"}},
        {"toggle while playing pauses",
         {"play", "pause"},
         State::playing(),
         [&] { return commands.togglePlayPauseCommand.send(); },
         Status::success,
         {"pause"}},
        {"toggle while buffering plays",
         {"play", "pause"},
         State::buffering(),
         [&] { return commands.togglePlayPauseCommand.send(); },
         Status::success,
         {"play"}},
        {"play without handlers",
         {},
         State::paused(),
         [&] { return commands.playCommand.send(); },
         Status::noSuchContent,
         {}},
        {"stop without handler",
         {"play"},
         State::paused(),
         [&] { return commands.stopCommand.send(); },
         Status::noSuchContent,
         {}},
        {"next",
         {"next"},
         State::playing(),
         [&] { return commands.nextTrackCommand.send(); },
         Status::success,
         {"next"}},
        {"position",
         {"seek"},
         State::playing(),
         [&] { return send(commands.changePlaybackPositionCommand, positionEvent(12.5)); },
         Status::success,
         {"seek 12.5"}},
        {"position with the wrong event",
         {"seek"},
         State::playing(),
         [&] { return send(commands.changePlaybackPositionCommand, skipEvent(3)); },
         Status::commandFailed,
         {}},
        {"position without seek",
         {"skip"},
         State::playing(),
         [&] { return send(commands.changePlaybackPositionCommand, positionEvent(3)); },
         Status::commandFailed,
         {}},
        {"skip backward is negative",
         {"skip"},
         State::playing(),
         [&] { return send(commands.skipBackwardCommand, skipEvent(15)); },
         Status::success,
         {"skip -15.0"}},
        {"skip forward",
         {"skip"},
         State::playing(),
         [&] { return send(commands.skipForwardCommand, skipEvent(30)); },
         Status::success,
         {"skip 30.0"}},
        {"seek event without skip",
         {"seek"},
         State::playing(),
         [&] { return send(commands.seekForwardCommand, mp::MPSeekCommandEvent()); },
         Status::commandFailed,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls are cleared for each case, so an empty expected list proves that a refused command
        // reached no handler.
        calls.clear();
        publisher->begin(vod(), {c.state, 0.0, now(), std::nullopt}, recording(c.handlers));
        EXPECT_EQ(c.press(), c.status);
        EXPECT_EQ(calls, c.calls);
        publisher->end();
    }

    // A command that arrives after the publisher has gone.
    publisher->begin(vod(), {State::paused(), 0.0, now(), std::nullopt}, recording({"play", "seek"}));
    // The fixture holds the lasting reference, so this destroys the publisher with its session
    // still open. The answers are then the same as for missing handlers, although play and seek
    // were both set.
    publisher.reset();
    EXPECT_EQ(commands.playCommand.send(), Status::noSuchContent);
    EXPECT_EQ(send(commands.changePlaybackPositionCommand, positionEvent(1)), Status::commandFailed);
}

TEST_F(PublisherFixture, HoldingSeekScansUntilReleasedOrSkipsAreWithdrawn) {
    publisher->begin(vod(), {State::playing(), 0.0, now(), std::nullopt}, recording({"skip"}));
    mp::MPSeekCommandEvent press;
    press.type = mp::MPSeekCommandEventType::beginSeeking;
    // The press is accepted at once, but the skips come from a task, so nothing is recorded until
    // the clock runs.
    EXPECT_EQ(commands.seekForwardCommand.send(press), Status::success);
    clock.runUntilIdle();
    EXPECT_EQ(calls, std::vector<std::string>{"skip 15.0"});
    clock.advance(std::chrono::milliseconds(400));
    clock.advance(std::chrono::milliseconds(400));
    // One step at the press and one for each 400 ms advance make three.
    EXPECT_EQ(calls.size(), 3u);
    mp::MPSeekCommandEvent release;
    release.type = mp::MPSeekCommandEventType::endSeeking;
    commands.seekForwardCommand.send(release);
    // Two seconds would hold several more steps, so an unchanged count shows that the release
    // ended the scan.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(calls.size(), 3u);

    calls.clear();
    commands.seekBackwardCommand.send(press);
    clock.runUntilIdle();
    EXPECT_EQ(calls, std::vector<std::string>{"skip -15.0"});
    // No release is sent this time: losing the skip handler has to end the scan by itself, or it
    // would go on with no handler to call.
    publisher->update(recording({"play"}));  // skip withdrawn: the scan stops
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(commands.seekBackwardCommand.isEnabled());
}

TEST_F(PublisherFixture, ArtworkLoadsAndKeepsThePreviousPictureUntilTheNextIsReady) {
    auto item = vod();
    item.artwork = NowPlayingArtwork{"wide", url("https://img.test/wide.png")};
    publisher->begin(item, {State::playing(), 0.0, now(), std::nullopt}, NowPlayingCommands());
    EXPECT_EQ(mp::infoArtwork(published(), mp::MPMediaItemPropertyArtwork), nullptr);  // not decoded yet
    clock.runUntilIdle();
    auto first = mp::infoArtwork(published(), mp::MPMediaItemPropertyArtwork);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bounds(), (mp::ArtworkSize{2, 1}));
    // The picture is 2 by 1, but a usable request is answered in exactly the size asked for. A
    // request with a zero side falls back on the picture's own size.
    EXPECT_EQ(first->imageWithSize({4, 4}).size, (mp::ArtworkSize{4, 4}));
    EXPECT_EQ(first->imageWithSize({0, 4}).size, (mp::ArtworkSize{2, 1}));

    // Same id, another address: the picture stays, nothing is fetched.
    auto sameId = item;
    sameId.artwork->url = url("https://img.test/dot.png");
    auto before = info.assignmentCount();
    publisher->update(sameId);
    publisher->update(sameId);  // equal items publish once
    clock.runUntilIdle();
    // The first update has a new address and publishes once; the second equals it and publishes
    // nothing. Loading goes by id, so the finished run adds no further assignment.
    EXPECT_EQ(info.assignmentCount(), before + 1);
    // Compares pointers, so a second decode of the same picture would fail here.
    EXPECT_EQ(mp::infoArtwork(published(), mp::MPMediaItemPropertyArtwork), first);

    // A new id publishes at once with the old picture, then with the new one.
    auto dot = item;
    dot.artwork = NowPlayingArtwork{"dot", url("https://img.test/dot.png")};
    publisher->update(dot);
    EXPECT_EQ(mp::infoArtwork(published(), mp::MPMediaItemPropertyArtwork), first);
    clock.runUntilIdle();
    auto second = mp::infoArtwork(published(), mp::MPMediaItemPropertyArtwork);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->bounds(), (mp::ArtworkSize{1, 1}));

    // Undecodable or missing pictures leave the previous one.
    for (const char* address : {"https://img.test/broken.png", "https://img.test/missing.png"}) {
        auto bad = item;
        bad.artwork = NowPlayingArtwork{address, url(address)};
        publisher->update(bad);
        clock.runUntilIdle();
        EXPECT_EQ(mp::infoArtwork(published(), mp::MPMediaItemPropertyArtwork), second);
    }

    // A new session never shows a picture from before.
    publisher->begin(vod(), {State::playing(), 0.0, now(), std::nullopt}, NowPlayingCommands());
    EXPECT_EQ(publisher->artwork(), nullptr);
    EXPECT_EQ(mp::infoArtwork(published(), mp::MPMediaItemPropertyArtwork), nullptr);
}

TEST_F(PublisherFixture, EndWithdrawsEverything) {
    // Has to exist before begin, since the opening message is checked as well.
    oslog::CaptureScope capture;
    auto item = vod();
    item.artwork = NowPlayingArtwork{"wide", url("https://img.test/wide.png")};
    publisher->begin(item, {State::playing(), 0.0, now(), std::nullopt},
                     recording({"play", "pause", "toggle", "stop", "next", "previous", "seek", "skip"}));
    // Ends before the clock has run, so the artwork load begun above is still pending.
    publisher->end();
    clock.runUntilIdle();  // the artwork load was cancelled: nothing comes back
    // Asks the centre directly because the entry must be gone, not just empty.
    EXPECT_EQ(info.nowPlayingInfo(), std::nullopt);
    EXPECT_EQ(info.playbackState(), mp::MPNowPlayingPlaybackState::stopped);
    EXPECT_EQ(publisher->installedTargetCount(), 0u);
    // Both are checked because they are separate: a command without targets could still be shown
    // as enabled, and a disabled one could still hold a target.
    for (auto* command : commands.allCommands()) {
        EXPECT_EQ(command->targetCount(), 0u) << command->name();
        EXPECT_FALSE(command->isEnabled()) << command->name();
    }
    EXPECT_TRUE(capture.contains("Now Playing session opened for Film"));
    EXPECT_TRUE(capture.contains("Now Playing session closed"));
}

}  // namespace
}  // namespace orvane
