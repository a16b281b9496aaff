#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/mediaplayer/now_playing_info_center.h"
#include "platform/mediaplayer/remote_command_center.h"

namespace mediaplayer {

// The desktop's view of the Now Playing entry: the org.mpris.MediaPlayer2.Player interface, as
// values. The info and command centres are the truth; this reads them and forwards the desktop's
// controls to the commands, so the same mapping serves the session bus and the tests.

struct MprisObjectPath {
    std::string path;
    bool operator==(const MprisObjectPath&) const = default;
};

// D-Bus types: s, b, d, x, i, as, o.
using MprisValue =
    std::variant<std::string, bool, double, std::int64_t, std::int32_t, std::vector<std::string>, MprisObjectPath>;
using MprisMetadata = std::map<std::string, MprisValue>;

inline constexpr std::string_view kMprisNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

struct MprisPlayerProperties {
    std::string playbackStatus = "Stopped";  // "Playing", "Paused" or "Stopped"
    double rate = 1.0;
    MprisMetadata metadata;
    std::int64_t position = 0;  // microseconds
    double minimumRate = 1.0;
    double maximumRate = 1.0;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
    bool canControl = true;
    bool operator==(const MprisPlayerProperties&) const = default;
};

class MprisPlayer {
public:
    MprisPlayer(MPNowPlayingInfoCenter& info, MPRemoteCommandCenter& commands) : info_(info), commands_(commands) {}
    // Over the process's centres.
    static MprisPlayer& shared();

    MPNowPlayingInfoCenter& infoCentre() const { return info_; }
    MPRemoteCommandCenter& commandCentre() const { return commands_; }

    // The properties as of `now` (the position moves on by the rate since the info was assigned).
    // Safe from any thread.
    MprisPlayerProperties properties(foundation::Date now) const;

    // The interface's methods; call them where the commands' handlers expect to run (the main
    // thread). Each returns the command's status, or nullopt when no enabled command answers it.
    using Status = std::optional<MPRemoteCommandHandlerStatus>;
    Status play();
    Status pause();
    Status playPause();
    Status stop();
    Status next();
    Status previous();
    // Relative move in microseconds: a skip when skips are offered, else a position change.
    Status seek(std::int64_t offsetMicroseconds, foundation::Date now);
    // Absolute move; ignored unless `trackId` is the current track.
    Status setPosition(const std::string& trackId, std::int64_t positionMicroseconds, foundation::Date now);

private:
    static Status sendIfEnabled(MPRemoteCommand& command);
    MPNowPlayingInfoCenter& info_;
    MPRemoteCommandCenter& commands_;
};

// Keeps every state the desktop would be shown, one entry after each change of either centre: the
// in-process observer that tests read instead of a bus.
class MprisRecorder {
public:
    explicit MprisRecorder(MprisPlayer& player);
    ~MprisRecorder();
    MprisRecorder(const MprisRecorder&) = delete;
    MprisRecorder& operator=(const MprisRecorder&) = delete;

    std::vector<MprisPlayerProperties> history() const;
    // The latest entry, or the current properties when nothing changed yet.
    MprisPlayerProperties current() const;
    void clear();

private:
    void record();
    MprisPlayer& player_;
    MPNowPlayingInfoCenter::ObserverId infoObserver_ = 0;
    MPRemoteCommandCenter::ObserverId commandObserver_ = 0;
    mutable std::mutex mutex_;
    std::vector<MprisPlayerProperties> history_;
};

}  // namespace mediaplayer
