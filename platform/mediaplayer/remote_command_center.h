#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mediaplayer {

enum class MPRemoteCommandHandlerStatus : std::int64_t {
    success = 0,
    noSuchContent = 100,
    noActionableNowPlayingItem = 110,
    deviceNotFound = 120,
    commandFailed = 200,
};

class MPRemoteCommand;

// What the system sends with a command. Handlers tell the kinds apart with dynamic_cast, as the
// platform's handlers test the event's class.
struct MPRemoteCommandEvent {
    virtual ~MPRemoteCommandEvent() = default;
    const MPRemoteCommand* command = nullptr;
};
struct MPSkipIntervalCommandEvent : MPRemoteCommandEvent {
    double interval = 0;
};
struct MPChangePlaybackPositionCommandEvent : MPRemoteCommandEvent {
    double positionTime = 0;
};
enum class MPSeekCommandEventType : std::uint64_t { beginSeeking = 0, endSeeking = 1 };
struct MPSeekCommandEvent : MPRemoteCommandEvent {
    MPSeekCommandEventType type = MPSeekCommandEventType::beginSeeking;
};

// One remote command: its targets and whether it is offered. Touched on the main thread; the
// enabled flag and intervals may be read from any thread.
class MPRemoteCommand {
public:
    using Handler = std::function<MPRemoteCommandHandlerStatus(const MPRemoteCommandEvent&)>;
    using Target = std::uint64_t;  // the token addTarget returns; 0 is never one

    explicit MPRemoteCommand(std::string name) : name_(std::move(name)) {}
    virtual ~MPRemoteCommand() = default;
    MPRemoteCommand(const MPRemoteCommand&) = delete;
    MPRemoteCommand& operator=(const MPRemoteCommand&) = delete;

    const std::string& name() const { return name_; }

    Target addTarget(Handler handler);
    void removeTarget(Target target);
    std::size_t targetCount() const;

    bool isEnabled() const;
    void setEnabled(bool enabled);

    // Delivers an event as the system does when the user presses the control: every target in the
    // order added; the status is the last target's (noActionableNowPlayingItem without targets).
    // The system sends only enabled commands; callers standing in for it check isEnabled().
    MPRemoteCommandHandlerStatus send(MPRemoteCommandEvent& event);
    MPRemoteCommandHandlerStatus send();

    void setChangeObserver(std::function<void()> observer);

protected:
    void changed();
    mutable std::mutex mutex_;

private:
    std::string name_;
    bool enabled_ = true;
    Target nextTarget_ = 1;
    std::vector<std::pair<Target, std::shared_ptr<Handler>>> targets_;
    std::function<void()> observer_;
};

class MPSkipIntervalCommand : public MPRemoteCommand {
public:
    using MPRemoteCommand::MPRemoteCommand;
    std::vector<double> preferredIntervals() const;
    void setPreferredIntervals(std::vector<double> intervals);

private:
    std::vector<double> intervals_;
};

// The process's remote commands. Observers hear every change of an enabled flag, interval or
// target list (on the changing thread).
class MPRemoteCommandCenter {
public:
    static MPRemoteCommandCenter& shared();
    // A separate centre for tests of this class.
    MPRemoteCommandCenter();
    MPRemoteCommandCenter(const MPRemoteCommandCenter&) = delete;
    MPRemoteCommandCenter& operator=(const MPRemoteCommandCenter&) = delete;

    MPRemoteCommand playCommand{"play"};
    MPRemoteCommand pauseCommand{"pause"};
    MPRemoteCommand togglePlayPauseCommand{"togglePlayPause"};
    MPRemoteCommand stopCommand{"stop"};
    MPRemoteCommand nextTrackCommand{"nextTrack"};
    MPRemoteCommand previousTrackCommand{"previousTrack"};
    MPRemoteCommand changePlaybackPositionCommand{"changePlaybackPosition"};
    MPSkipIntervalCommand skipForwardCommand{"skipForward"};
    MPSkipIntervalCommand skipBackwardCommand{"skipBackward"};
    MPRemoteCommand seekForwardCommand{"seekForward"};
    MPRemoteCommand seekBackwardCommand{"seekBackward"};
    MPRemoteCommand changePlaybackRateCommand{"changePlaybackRate"};
    MPRemoteCommand changeRepeatModeCommand{"changeRepeatMode"};
    MPRemoteCommand changeShuffleModeCommand{"changeShuffleMode"};
    MPRemoteCommand likeCommand{"like"};
    MPRemoteCommand dislikeCommand{"dislike"};
    MPRemoteCommand bookmarkCommand{"bookmark"};
    MPRemoteCommand ratingCommand{"rating"};

    std::vector<MPRemoteCommand*> allCommands();

    using ObserverId = std::uint64_t;
    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

private:
    void notify();
    std::mutex mutex_;
    ObserverId nextObserver_ = 1;
    std::vector<std::pair<ObserverId, std::shared_ptr<std::function<void()>>>> observers_;
};

}  // namespace mediaplayer
