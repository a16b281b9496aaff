/*
 * Drives the playback manager against command and info centres of its own and checks what a press
 * or an information update causes. A press is a direct send on a command. The fixture fills each
 * handler with a closure that appends to one list of strings, so a test reads the outcome, and its
 * absence, from that list. Commands are configured for live or on demand before they are sent.
 */
#include "app/services/nowplaying/now_playing_manager.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace mp = mediaplayer;
using Status = mp::MPRemoteCommandHandlerStatus;

struct ManagerFixture : ::testing::Test {
    mp::MPRemoteCommandCenter commands;
    mp::MPNowPlayingInfoCenter info;
    // Declared after both centres because members are built in order and destroyed in reverse: the
    // manager keeps references to them, so they must exist before it and outlast it.
    std::shared_ptr<NowPlayingManager> manager = std::make_shared<NowPlayingManager>(commands, info);
    std::vector<std::string> calls;

    void SetUp() override {
        manager->onPlay = [this] { calls.push_back("play"); };
        manager->onPause = [this] { calls.push_back("pause"); };
        manager->onTogglePlayPause = [this] { calls.push_back("toggle"); };
        manager->onNextChannel = [this] { calls.push_back("next"); };
        manager->onPreviousChannel = [this] { calls.push_back("previous"); };
        // The sign comes through with the value, and the cast to int keeps the text short: -15.0
        // is recorded as "skip -15".
        manager->onSkip = [this](double s) { calls.push_back("skip " + std::to_string(static_cast<int>(s))); };
        manager->onSeek = [this](double s) { calls.push_back("seek " + std::to_string(static_cast<int>(s))); };
    }
};

// Configuring for live twice must leave one target on each command; a second target would make one
// press call its handler twice.
TEST_F(ManagerFixture, LiveAndOnDemandCommandSets) {
    manager->configureForLive();
    manager->configureForLive();
    for (mp::MPRemoteCommand* c :
         {&commands.playCommand, &commands.pauseCommand, &commands.togglePlayPauseCommand, &commands.nextTrackCommand,
          &commands.previousTrackCommand, &commands.changePlaybackPositionCommand,
          static_cast<mp::MPRemoteCommand*>(&commands.skipForwardCommand),
          static_cast<mp::MPRemoteCommand*>(&commands.skipBackwardCommand)})
        EXPECT_EQ(c->targetCount(), 1u) << c->name();  // wired once
    // The manager has no stop handler, so this command must stay without a target.
    EXPECT_EQ(commands.stopCommand.targetCount(), 0u);
    // These commands have a target but are disabled: the mode changes what is enabled, not what is
    // wired.
    EXPECT_FALSE(commands.changePlaybackPositionCommand.isEnabled());
    EXPECT_FALSE(commands.skipForwardCommand.isEnabled());
    EXPECT_TRUE(commands.nextTrackCommand.isEnabled());

    // The same manager is switched over, so flags left from live must be reversed: position goes
    // from off to on, next from on to off.
    manager->configureForVOD();
    EXPECT_TRUE(commands.changePlaybackPositionCommand.isEnabled());
    EXPECT_TRUE(commands.skipBackwardCommand.isEnabled());
    EXPECT_EQ(commands.skipForwardCommand.preferredIntervals(), std::vector<double>{15});
    EXPECT_EQ(commands.skipBackwardCommand.preferredIntervals(), std::vector<double>{15});
    EXPECT_FALSE(commands.nextTrackCommand.isEnabled());
    EXPECT_FALSE(commands.previousTrackCommand.isEnabled());
}

TEST_F(ManagerFixture, CommandsReachTheCurrentHandlers) {
    manager->configureForVOD();
    // One event with a positive interval serves both directions; the command it is sent to decides
    // the sign, giving -15 for back and 15 for forward.
    mp::MPSkipIntervalCommandEvent skip;
    skip.interval = 15;
    mp::MPChangePlaybackPositionCommandEvent position;
    position.positionTime = 120;
    struct Case {
        const char* name;
        std::function<Status()> press;
        Status status;
        std::string call;
    };
    // The previous command still reaches its handler although the on-demand set disables it, so
    // send does not depend on the enabled flag. The last two cases pass an event of the wrong
    // type, which must fail without calling a handler.
    const std::vector<Case> cases = {
        {"play", [&] { return commands.playCommand.send(); }, Status::success, "play"},
        {"toggle", [&] { return commands.togglePlayPauseCommand.send(); }, Status::success, "toggle"},
        {"previous", [&] { return commands.previousTrackCommand.send(); }, Status::success, "previous"},
        {"skip back 15", [&] { return commands.skipBackwardCommand.send(skip); }, Status::success, "skip -15"},
        {"skip forward 15", [&] { return commands.skipForwardCommand.send(skip); }, Status::success, "skip 15"},
        {"position", [&] { return commands.changePlaybackPositionCommand.send(position); }, Status::success,
         "seek 120"},
        {"position with another event", [&] { return commands.changePlaybackPositionCommand.send(skip); },
         Status::commandFailed, ""},
        {"skip with another event", [&] { return commands.skipForwardCommand.send(position); }, Status::commandFailed,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        EXPECT_EQ(c.press(), c.status);
        // An empty call means that nothing was recorded, not that an empty string was.
        EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    }

    manager->onSeek = nullptr;  // no handler: success, nothing happens
    calls.clear();
    // The handler is looked up at the press, so clearing it after wiring takes effect at once.
    EXPECT_EQ(commands.changePlaybackPositionCommand.send(position), Status::success);
    EXPECT_TRUE(calls.empty());
    manager.reset();  // the targets hold the manager weakly
    // A missing manager still answers success, unlike an event of the wrong type.
    EXPECT_EQ(commands.playCommand.send(), Status::success);
}

TEST_F(ManagerFixture, InformationIsReplacedAsAWhole) {
    manager->updateNowPlaying("BBC One", std::string("Evening News"),
                              mp::ArtworkImage{{300, 200}, std::make_shared<int>(7)}, true);
    // A copy, so the later update cannot alter it. Its five entries are the three of the second
    // update plus subtitle and artwork.
    auto first = *info.nowPlayingInfo();
    EXPECT_EQ(first.size(), 5u);
    auto artwork = mp::infoArtwork(first, mp::MPMediaItemPropertyArtwork);
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->bounds(), (mp::ArtworkSize{300, 200}));
    EXPECT_EQ(artwork->imageWithSize({50, 50}).size, (mp::ArtworkSize{300, 200}));  // the same image for any size

    // Absent values must remove their entries; merging into the old information would leave the
    // first subtitle and picture beside the new title.
    manager->updateNowPlaying("ITV", std::nullopt, std::nullopt, false);
    auto second = *info.nowPlayingInfo();
    EXPECT_EQ(second.size(), 3u);  // exactly title, live flag and rate
    EXPECT_EQ(mp::infoString(second, mp::MPMediaItemPropertyTitle), "ITV");
    EXPECT_EQ(mp::infoBool(second, mp::MPNowPlayingInfoPropertyIsLiveStream), true);
    // Not playing is published as rate 0, while the live flag is set by the update itself, as
    // neither configure method ran.
    EXPECT_EQ(mp::infoNumber(second, mp::MPNowPlayingInfoPropertyPlaybackRate), 0.0);
}

}  // namespace
}  // namespace orvane
