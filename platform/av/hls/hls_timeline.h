#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/hls/hls_playlist.h"

namespace av::hls {

// The item's time axis for one media playlist, in seconds.
//
// The model: a segment's position is the sum of the EXTINF durations of the segments before it.
// The first segment of the first playlist read sits at 0; segments keep their positions across
// reloads (by media sequence number), so a sliding live window moves along the axis and new
// segments extend it. A reload that shares no segment with the one before continues the axis at
// its end, a target duration per skipped sequence number.
//
// The segments fetched since the last seek or discontinuity form a run. A run anchored on the
// playlist spans its segments' positions; one anchored on media time starts at its first
// segment's position and lasts as long as the media timestamps in it say. Loaded ranges are the
// runs, merged where they touch.
//
// Hooks (for tests of code that copes with players that do not follow the model exactly): a run
// placed slightly off, an axis snapped to whole seconds, a segment never placed in a run.
struct TimelineFaults {
    double runOffset = 0;
    bool snapAxis = false;
    std::optional<std::int64_t> unplacedSequence;
};

struct TimeSpan {
    double start = 0;
    double end = 0;
    double duration() const { return end - start; }
    bool contains(double t) const { return t >= start && t < end; }
    bool operator==(const TimeSpan&) const = default;
};

enum class RunAnchor { playlist, mediaTime };

class Timeline {
public:
    explicit Timeline(TimelineFaults faults = {}) : faults_(faults) {}

    // Places the playlist's segments on the axis. Returns false when nothing changed (no new
    // segment, same window).
    bool update(const MediaPlaylist& playlist);

    std::optional<double> position(std::int64_t sequence) const;
    // The listed window: first listed segment's position to the end of the last.
    TimeSpan window() const { return window_; }
    // The segment whose span holds `t` (the last one for t at or past the end; the first for t
    // before the window); nullopt with no segments.
    std::optional<std::int64_t> sequenceAt(double t) const;

    // Runs. `beginRun` after a seek or a discontinuity; `addSegment` for each segment handed to
    // the demuxer, in order, with the media timestamps it held (start and end, seconds) when known.
    void beginRun(RunAnchor anchor);
    void addSegment(std::int64_t sequence, std::optional<TimeSpan> mediaSpan = std::nullopt);
    // Drops what lies before `t` (played out data the buffer no longer holds).
    void trimBefore(double t);
    void clearRuns();
    std::vector<TimeSpan> loadedRanges() const;

    const TimelineFaults& faults() const { return faults_; }

private:
    struct Placed {
        double position;
        double duration;
    };
    struct Run {
        RunAnchor anchor;
        std::optional<TimeSpan> span;
        std::optional<double> mediaStart;
    };
    double snap(double t) const;

    TimelineFaults faults_;
    std::map<std::int64_t, Placed> placed_;
    TimeSpan window_;
    std::int64_t firstListed_ = 0;
    std::int64_t lastListed_ = -1;
    double targetDuration_ = 0;
    std::vector<Run> runs_;
};

// Where playback starts in a media playlist: the segment and the time on the axis of a Timeline
// updated with it.
struct StartPosition {
    std::int64_t sequence = 0;
    double time = 0;
    bool operator==(const StartPosition&) const = default;
};

// The live edge rule: a live playlist starts max(HOLD-BACK, 3 x TARGETDURATION) from its end, at
// the start of the segment holding that point; EXT-X-START (the media playlist's, else the
// master's) overrides it, on live and on demand alike: a negative offset counts from the end, the
// offset is clamped to the playlist, and PRECISE starts at the offset itself, not at the segment
// start. Playlists on demand start at 0.
double liveEdgeDistance(const MediaPlaylist& playlist);
StartPosition startPosition(const MediaPlaylist& playlist, const Timeline& timeline,
                            const std::optional<StartPoint>& masterStart = std::nullopt);

// When and how a live playlist is reloaded.
//
// While the server offers CAN-BLOCK-RELOAD the next reload goes out at once and asks for the next
// sequence number (_HLS_msn=<last + 1>), the server holding the answer until it has it. Otherwise
// it polls: one target duration after a reload that changed the playlist, half of one after a
// reload that did not. The give-up rule: a live playlist that has not changed for 6 target
// durations (measured from the last change, on the dispatch clock) is stale; the player then
// plays out what it has and fails. After ENDLIST there is no reload and the listed runway plays out.
class ReloadSchedule {
public:
    static constexpr double staleTargetDurations = 6;

    enum class Action { none, blocking, poll, stale };
    struct Next {
        Action action = Action::none;
        double delay = 0;                    // seconds from now
        std::optional<foundation::URL> url;  // the request to make
        bool operator==(const Next&) const = default;
    };

    // After reading `playlist` (from `url`) at `now` (seconds on any monotonic axis).
    Next afterReload(const MediaPlaylist& playlist, const foundation::URL& url, bool changed, double now);

    // `url` with _HLS_msn=<sequence> added to its query.
    static foundation::URL blockingURL(const foundation::URL& url, std::int64_t sequence);

private:
    std::optional<double> lastChange_;
};

}  // namespace av::hls
