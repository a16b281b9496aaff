#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/dispatch/task.h"
#include "platform/foundation/date.h"
#include "platform/mediaplayer/now_playing_info_center.h"

namespace mediaplayer {

// Media sessions: an observable model presents what plays (content, a playback snapshot and the
// commands it answers) and the system reads it again whenever the model says it changed. Linux has
// no such service; this stand-in keeps the session, answers its activation requests (refusable for
// tests) and lets tests read the model and press its commands as the system would.

// Records reads and wraps writes of an observable model's properties, by name.
class ObservationRegistrar {
public:
    using ObserverId = std::uint64_t;
    void access(std::string_view property) const;
    // Runs `change` and then tells every observer which property changed.
    void withMutation(std::string_view property, const std::function<void()>& change);
    ObserverId observe(std::function<void(std::string_view property)> observer);
    void removeObserver(ObserverId id);
    std::size_t accessCount(std::string_view property) const;
    std::size_t mutationCount(std::string_view property) const;

private:
    mutable std::map<std::string, std::size_t, std::less<>> accesses_;
    std::map<std::string, std::size_t, std::less<>> mutations_;
    ObserverId next_ = 1;
    std::vector<std::pair<ObserverId, std::function<void(std::string_view)>>> observers_;
};

enum class MediaType { video };

struct MediaDuration {
    enum class Kind { finite, live, continuous };
    Kind kind = Kind::continuous;
    double seconds = 0;
    static MediaDuration finite(double seconds) { return {Kind::finite, seconds}; }
    static MediaDuration live() { return {Kind::live, 0}; }
    static MediaDuration continuous() { return {Kind::continuous, 0}; }
    bool operator==(const MediaDuration&) const = default;
};

struct ArtworkRepresentation {
    ArtworkImage image;
    // Throws std::invalid_argument for an image without pixels, as the platform refuses one.
    static ArtworkRepresentation fromImage(ArtworkImage image);
};

// A picture the system asks for at the size it shows; the provider may throw.
struct Artwork {
    std::string id;
    std::function<dispatch::Task<ArtworkRepresentation>(ArtworkSize)> artworkProvider;
};

struct TVShowContent {
    std::string id;
    std::string episodeTitle;
    std::string showName;
    MediaDuration duration;
    std::optional<Artwork> artwork;
    std::optional<std::string> genre;
};
struct RadioContent {
    std::string id;
    std::string stationName;
    std::optional<std::string> programName;
    MediaType type = MediaType::video;
    MediaDuration duration;
    std::optional<Artwork> artwork;
    std::optional<std::string> genre;
};
struct MovieContent {
    std::string id;
    std::string title;
    MediaDuration duration;
    std::optional<Artwork> artwork;
    std::optional<std::string> genre;
};
struct GenericContent {
    std::string id;
    std::string title;
    std::optional<std::string> subtitle;
    MediaType type = MediaType::video;
    MediaDuration duration;
    std::optional<Artwork> artwork;
    std::optional<std::string> genre;
};
using MediaContent = std::variant<TVShowContent, RadioContent, MovieContent, GenericContent>;

struct MediaPlaybackSnapshot {
    enum class PlaybackState { playing, paused, buffering, stopped };
    PlaybackState state = PlaybackState::stopped;
    float rate = 0;  // of a playing state
    float defaultPlaybackRate = 1;
    std::optional<double> elapsedTime;
    std::optional<foundation::Date> timestamp;
};

// One command a session offers, with what it runs when the system sends it.
struct MediaCommand {
    enum class Kind {
        play,
        pause,
        togglePlayPause,
        stop,
        next,
        previous,
        seekToPosition,
        skipForward,
        skipBackward,
        seekForward,
        seekBackward,
    };
    using Action = std::function<dispatch::Task<void>()>;
    using ValueAction = std::function<dispatch::Task<void>(double)>;

    Kind kind;
    std::vector<double> preferredIntervals;  // skips
    Action action;                           // play ... previous
    ValueAction valueAction;                 // position or interval
    Action beginAction, endAction;           // seek forward and backward

    static MediaCommand play(Action a) { return {Kind::play, {}, std::move(a), {}, {}, {}}; }
    static MediaCommand pause(Action a) { return {Kind::pause, {}, std::move(a), {}, {}, {}}; }
    static MediaCommand togglePlayPause(Action a) { return {Kind::togglePlayPause, {}, std::move(a), {}, {}, {}}; }
    static MediaCommand stop(Action a) { return {Kind::stop, {}, std::move(a), {}, {}, {}}; }
    static MediaCommand next(Action a) { return {Kind::next, {}, std::move(a), {}, {}, {}}; }
    static MediaCommand previous(Action a) { return {Kind::previous, {}, std::move(a), {}, {}, {}}; }
    static MediaCommand seekToPosition(ValueAction a) { return {Kind::seekToPosition, {}, {}, std::move(a), {}, {}}; }
    static MediaCommand skipForward(std::vector<double> intervals, ValueAction a) {
        return {Kind::skipForward, std::move(intervals), {}, std::move(a), {}, {}};
    }
    static MediaCommand skipBackward(std::vector<double> intervals, ValueAction a) {
        return {Kind::skipBackward, std::move(intervals), {}, std::move(a), {}, {}};
    }
    static MediaCommand seekForward(Action begin, Action end) {
        return {Kind::seekForward, {}, {}, {}, std::move(begin), std::move(end)};
    }
    static MediaCommand seekBackward(Action begin, Action end) {
        return {Kind::seekBackward, {}, {}, {}, std::move(begin), std::move(end)};
    }
};

// What a session reads of its model; computed on each read.
class MediaSessionRepresentable {
public:
    virtual ~MediaSessionRepresentable() = default;
    virtual std::string id() const = 0;
    virtual std::optional<MediaContent> content() const = 0;
    virtual std::optional<MediaPlaybackSnapshot> playbackSnapshot() const = 0;
    virtual std::vector<MediaCommand> commands() const = 0;
    virtual ObservationRegistrar& observationRegistrar() = 0;
};

class MediaSession {
public:
    explicit MediaSession(std::shared_ptr<MediaSessionRepresentable> model);
    ~MediaSession();
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;

    // Throw std::runtime_error when the system declines.
    dispatch::Task<void> requestToBecomeSystemPrimary();
    dispatch::Task<void> requestToBecomeApplicationPrimary();

    const std::shared_ptr<MediaSessionRepresentable>& model() const { return model_; }
    // Observer notifications the session received from its model.
    std::size_t changeCount() const { return changes_; }

    // Test hooks, process-wide: refuse the next requests of each kind with `reason` (nullopt:
    // grant), and count the requests made.
    static void setSystemPrimaryRefusal(std::optional<std::string> reason);
    static void setApplicationPrimaryRefusal(std::optional<std::string> reason);
    static std::size_t systemPrimaryRequests();
    static std::size_t applicationPrimaryRequests();
    static void resetRequestCounts();

private:
    std::shared_ptr<MediaSessionRepresentable> model_;
    ObservationRegistrar::ObserverId observer_ = 0;
    std::size_t changes_ = 0;
};

}  // namespace mediaplayer
