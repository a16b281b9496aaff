/*
 * Checks the mapping in both directions: centre state to desktop properties, and desktop methods
 * to commands. The tests use their own centres and a virtual clock, so positions come out exact
 * and nothing leaks through the process-wide instances. Setters on the centres drive the recorder
 * synchronously, so a result can be read straight after the call. Command handlers append to a
 * shared log, which the last test compares as a whole.
 */
#include "platform/mediaplayer/mpris_player.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"

namespace mediaplayer {
namespace {

using Status = MPRemoteCommandHandlerStatus;

// Member order matters. The clock comes first so that later members see virtual time, and the
// recorder follows the centres and the player it refers to. Destruction runs in reverse, so the
// recorder unregisters while the centres still exist.
struct MprisFixture : ::testing::Test {
    dispatch::ScopedVirtualClock clock;
    MPNowPlayingInfoCenter info;
    MPRemoteCommandCenter commands;
    MprisPlayer player{info, commands};
    MprisRecorder recorder{player};
    std::vector<std::string> calls;

    // Makes a command usable and logs its calls. The handler receives the base event, so the casts
    // find out whether it carries an interval or a position; std::to_string prints six decimals,
    // hence entries such as "position 25.000000".
    void offer(MPRemoteCommand& command, std::string name) {
        command.addTarget([this, name](const MPRemoteCommandEvent& e) {
            std::string entry = name;
            if (auto* s = dynamic_cast<const MPSkipIntervalCommandEvent*>(&e))
                entry += " " + std::to_string(s->interval);
            if (auto* p = dynamic_cast<const MPChangePlaybackPositionCommandEvent*>(&e))
                entry += " " + std::to_string(p->positionTime);
            calls.push_back(entry);
            return Status::success;
        });
        command.setEnabled(true);
    }
    // Disabling is enough to make a command count as not offered, whatever targets it has.
    void withdrawAll() {
        for (auto* c : commands.allCommands()) c->setEnabled(false);
    }
};

TEST_F(MprisFixture, MetadataAndStatusFollowTheInfoCentre) {
    NowPlayingInfo dict{
        {std::string(MPMediaItemPropertyTitle), std::string("Evening News")},
        {std::string(MPMediaItemPropertyArtist), std::string("BBC One")},
        {std::string(MPMediaItemPropertyAlbumTitle), std::string("BBC One")},
        {std::string(MPMediaItemPropertyGenre), std::string("News")},
        {std::string(MPMediaItemPropertyDiscNumber), std::int64_t(2)},
        {std::string(MPMediaItemPropertyAlbumTrackNumber), std::int64_t(7)},
        // 2019-03-01T00:00:00Z (python3: datetime(2019,3,1).timestamp() in UTC = 1551398400).
        {std::string(MPMediaItemPropertyReleaseDate), foundation::Date::fromTimeIntervalSince1970(1551398400)},
        {std::string(MPMediaItemPropertyPlaybackDuration), 100.0},
        {std::string(MPNowPlayingInfoPropertyElapsedPlaybackTime), 40.0},
        {std::string(MPNowPlayingInfoPropertyPlaybackRate), 1.0},
    };
    info.setNowPlayingInfo(dict);
    // Each setter records one entry, so the state must be set before current() is read; the entry
    // from the line above still has the unknown state.
    info.setPlaybackState(MPNowPlayingPlaybackState::playing);

    // The virtual clock has not moved since the assignment, so the recorded position is exactly
    // the elapsed 40 s.
    auto p = recorder.current();
    EXPECT_EQ(p.playbackStatus, "Playing");
    EXPECT_EQ(std::get<std::string>(p.metadata.at("xesam:title")), "Evening News");
    EXPECT_EQ(std::get<std::vector<std::string>>(p.metadata.at("xesam:artist")), std::vector<std::string>{"BBC One"});
    EXPECT_EQ(std::get<std::string>(p.metadata.at("xesam:album")), "BBC One");
    EXPECT_EQ(std::get<std::vector<std::string>>(p.metadata.at("xesam:genre")), std::vector<std::string>{"News"});
    EXPECT_EQ(std::get<std::int32_t>(p.metadata.at("xesam:discNumber")), 2);
    EXPECT_EQ(std::get<std::int32_t>(p.metadata.at("xesam:trackNumber")), 7);
    EXPECT_EQ(std::get<std::string>(p.metadata.at("xesam:contentCreated")), "2019-03-01T00:00:00Z");
    EXPECT_EQ(std::get<std::int64_t>(p.metadata.at("mpris:length")), 100'000'000);
    EXPECT_EQ(p.position, 40'000'000);
    // rfind from position 0 is a prefix test; the hash digits are deliberately not fixed here.
    EXPECT_EQ(std::get<MprisObjectPath>(p.metadata.at("mpris:trackid")).path.rfind("/org/orvane/Orvane/track/", 0), 0u);

    // The position moves on by the rate while playing, and stops at the duration.
    clock.advance(std::chrono::seconds(5));
    // Asks the player, not the recorder: moving the clock notifies no one, so the recorder's last
    // entry would still say 40 s.
    EXPECT_EQ(player.properties(clock.wallNow()).position, 45'000'000);
    clock.advance(std::chrono::seconds(100));
    // 105 s have passed by now, so 40 + 105 = 145 is capped at the duration of 100.
    EXPECT_EQ(player.properties(clock.wallNow()).position, 100'000'000);

    info.setPlaybackState(MPNowPlayingPlaybackState::paused);
    EXPECT_EQ(recorder.current().playbackStatus, "Paused");
    // Once paused, elapsed time since the assignment no longer counts, so the position returns to
    // the published 40 s.
    EXPECT_EQ(recorder.current().position, 40'000'000);
    EXPECT_EQ(recorder.current().rate, 1.0);  // paused keeps a rate the interface allows

    info.setNowPlayingInfo(std::nullopt);
    info.setPlaybackState(MPNowPlayingPlaybackState::stopped);
    p = recorder.current();
    EXPECT_EQ(p.playbackStatus, "Stopped");
    EXPECT_EQ(std::get<MprisObjectPath>(p.metadata.at("mpris:trackid")).path, kMprisNoTrack);
    // With no info, the track id is the only metadata key, so nothing of the previous track
    // remains.
    EXPECT_EQ(p.metadata.size(), 1u);
    // The five setter calls above add one entry each; the check asks for a minimum, not the exact
    // number.
    EXPECT_GE(recorder.history().size(), 4u);
}

// Runs a table of command setups against the five capability flags, including the two
// half-configured cases where only a target or only the enabled flag is present.
TEST_F(MprisFixture, CapabilitiesAreTheEnabledCommandsWithTargets) {
    auto answer = [](MPRemoteCommand& c) {
        c.addTarget([](const MPRemoteCommandEvent&) { return Status::success; });
        c.setEnabled(true);
    };
    // The flags are positional in the table below, in the order play, pause, next, previous, seek.
    struct Case {
        const char* name;
        std::function<void(MPRemoteCommandCenter&)> setUp;
        bool play, pause, next, previous, seek;
    };
    const Case cases[] = {
        {"nothing offered", [](MPRemoteCommandCenter&) {}, false, false, false, false, false},
        {"toggle alone", [&](MPRemoteCommandCenter& c) { answer(c.togglePlayPauseCommand); }, true, true, false, false,
         false},
        {"live channel steps",
         [&](MPRemoteCommandCenter& c) {
             answer(c.nextTrackCommand);
             answer(c.previousTrackCommand);
         },
         false, false, true, true, false},
        {"skip only", [&](MPRemoteCommandCenter& c) { answer(c.skipBackwardCommand); }, false, false, false, false,
         true},
        {"enabled without a target", [](MPRemoteCommandCenter& c) { c.playCommand.setEnabled(true); }, false, false,
         false, false, false},
        {"target on a disabled command",
         [&](MPRemoteCommandCenter& c) {
             answer(c.pauseCommand);
             // The target stays registered, so this case isolates the enabled flag.
             c.pauseCommand.setEnabled(false);
         },
         false, false, false, false, false},
    };
    // Some info is required: without it properties() returns before reading the commands, and the
    // rows expecting true would fail.
    info.setNowPlayingInfo(NowPlayingInfo{{std::string(MPMediaItemPropertyTitle), std::string("x")}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new centre for each row keeps one row's targets out of the next. The info centre is
        // shared, since the rows do not change it.
        MPRemoteCommandCenter local;
        MprisPlayer localPlayer(info, local);
        c.setUp(local);
        auto p = localPlayer.properties(clock.wallNow());
        EXPECT_EQ(p.canPlay, c.play);
        EXPECT_EQ(p.canPause, c.pause);
        EXPECT_EQ(p.canGoNext, c.next);
        EXPECT_EQ(p.canGoPrevious, c.previous);
        EXPECT_EQ(p.canSeek, c.seek);
    }
}

// Offers commands in stages, and earlier offers stay in place, so each step shows which command
// wins over those already available.
TEST_F(MprisFixture, MethodsReachTheMatchingCommands) {
    withdrawAll();
    // There is no rate and the state is paused, so the position stays at 30 s for the seeks below.
    info.setNowPlayingInfo(NowPlayingInfo{{std::string(MPMediaItemPropertyTitle), std::string("Film")},
                                          {std::string(MPNowPlayingInfoPropertyElapsedPlaybackTime), 30.0},
                                          {std::string(MPMediaItemPropertyPlaybackDuration), 100.0}});
    info.setPlaybackState(MPNowPlayingPlaybackState::paused);

    // Nothing offered: nothing answers.
    EXPECT_EQ(player.play(), std::nullopt);
    EXPECT_EQ(player.seek(10'000'000, clock.wallNow()), std::nullopt);

    offer(commands.togglePlayPauseCommand, "toggle");
    EXPECT_EQ(player.play(), Status::success);  // play falls back on the toggle
    offer(commands.pauseCommand, "pause");
    // The toggle is still offered, so the "pause" entry in the log shows that the dedicated
    // command is preferred.
    EXPECT_EQ(player.pause(), Status::success);
    offer(commands.changePlaybackPositionCommand, "position");
    EXPECT_EQ(player.seek(-5'000'000, clock.wallNow()), Status::success);  // no skips: 30 - 5
    offer(commands.skipForwardCommand, "skipForward");
    offer(commands.skipBackwardCommand, "skipBackward");
    // The position command is still offered too; the skip is chosen over it.
    EXPECT_EQ(player.seek(15'000'000, clock.wallNow()), Status::success);
    // Logged as "skipBackward 10.000000": the interval is positive and the command gives the
    // direction.
    EXPECT_EQ(player.seek(-10'000'000, clock.wallNow()), Status::success);

    // Reading the id back, as a desktop client would, keeps the test independent of how it is
    // hashed.
    auto track = std::get<MprisObjectPath>(player.properties(clock.wallNow()).metadata.at("mpris:trackid")).path;
    EXPECT_EQ(player.setPosition("/org/orvane/Orvane/track/other", 1'000'000, clock.wallNow()), std::nullopt);
    EXPECT_EQ(player.setPosition(track, 12'500'000, clock.wallNow()), Status::success);

    // Comparing the whole log also proves that the calls answered with nullopt reached no handler
    // and that no call reached two.
    EXPECT_EQ(calls, (std::vector<std::string>{"toggle", "pause", "position 25.000000", "skipForward 15.000000",
                                               "skipBackward 10.000000", "position 12.500000"}));
}

}  // namespace
}  // namespace mediaplayer
