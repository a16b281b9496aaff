#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/foundation/url.h"

namespace orvane {

// The values that carry what plays to the system's Now Playing entry and its remote commands back.
// Adapters build them from a player's state; the centre hands them to one publisher.

// A picture of a Now Playing item. `id` names the picture: caches key by it and publishers treat an
// unchanged id as the same picture, whatever the address.
struct NowPlayingArtwork {
    std::string id;
    foundation::URL url;
    bool operator==(const NowPlayingArtwork&) const = default;
};

struct NowPlayingItem {
    // What sort of content plays: an episode of a show, a named live channel, a film, anything else.
    class Kind {
    public:
        struct Episode {
            std::string showName;
            bool operator==(const Episode&) const = default;
        };
        struct Channel {
            std::string channelName;
            bool operator==(const Channel&) const = default;
        };
        struct Movie {
            bool operator==(const Movie&) const = default;
        };
        struct Other {
            bool operator==(const Other&) const = default;
        };

        Kind() : value_(Other{}) {}
        static Kind episode(std::string showName) { return Kind(Episode{std::move(showName)}); }
        static Kind channel(std::string channelName) { return Kind(Channel{std::move(channelName)}); }
        static Kind movie() { return Kind(Movie{}); }
        static Kind other() { return Kind(Other{}); }

        bool isEpisode() const { return std::holds_alternative<Episode>(value_); }
        bool isChannel() const { return std::holds_alternative<Channel>(value_); }
        bool isMovie() const { return std::holds_alternative<Movie>(value_); }
        bool isOther() const { return std::holds_alternative<Other>(value_); }
        // The show name of an episode, the channel name of a channel.
        std::optional<std::string> showName() const;
        std::optional<std::string> channelName() const;

        bool operator==(const Kind&) const = default;

    private:
        using Value = std::variant<Episode, Channel, Movie, Other>;
        explicit Kind(Value v) : value_(std::move(v)) {}
        Value value_;
    };

    std::string id;
    Kind kind;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<NowPlayingArtwork> artwork;
    std::optional<double> duration;
    bool isLive = false;
    std::optional<std::string> genre;
    std::optional<foundation::Date> releaseDate;
    std::optional<int> seasonNumber;
    std::optional<int> episodeNumber;
    std::optional<std::string> externalContentID;
    std::optional<std::string> collectionID;
    std::optional<std::string> serviceName;

    bool operator==(const NowPlayingItem&) const = default;
};

struct NowPlayingPlayback {
    class State {
    public:
        struct Playing {
            double rate = 1.0;
            bool operator==(const Playing&) const = default;
        };
        struct Paused {
            bool operator==(const Paused&) const = default;
        };
        struct Buffering {
            bool operator==(const Buffering&) const = default;
        };
        struct Stopped {
            bool operator==(const Stopped&) const = default;
        };

        State() : value_(Buffering{}) {}
        static State playing(double rate = 1.0) { return State(Playing{rate}); }
        static State paused() { return State(Paused{}); }
        static State buffering() { return State(Buffering{}); }
        static State stopped() { return State(Stopped{}); }

        bool isPlaying() const { return std::holds_alternative<Playing>(value_); }
        bool isPaused() const { return std::holds_alternative<Paused>(value_); }
        bool isBuffering() const { return std::holds_alternative<Buffering>(value_); }
        bool isStopped() const { return std::holds_alternative<Stopped>(value_); }
        // The playback rate of a playing state; 0 for every other state.
        double rate() const;
        // "playing(1.0)", "paused", ... for logs and test messages.
        std::string description() const;

        bool operator==(const State&) const = default;

    private:
        using Value = std::variant<Playing, Paused, Buffering, Stopped>;
        explicit State(Value v) : value_(std::move(v)) {}
        Value value_;
    };

    State state;
    // The play head at `timestamp`; absent when a position means nothing (live without a window).
    std::optional<double> elapsed;
    foundation::Date timestamp;
    // The wall-clock date of the picture at the play head (live behind the live edge).
    std::optional<foundation::Date> currentDate;

    bool operator==(const NowPlayingPlayback&) const = default;
};

// Which remote commands the player answers, and how. An absent handler is a command not offered;
// handlers are called on the main thread.
struct NowPlayingCommands {
    using Action = std::function<void()>;
    using Position = std::function<void(double)>;

    Action play;
    Action pause;
    Action togglePlayPause;
    Action stop;
    Action next;
    Action previous;
    Position seek;  // absolute position in seconds
    Position skip;  // relative move in seconds, negative backwards
    std::vector<double> backwardIntervals{10};
    std::vector<double> forwardIntervals{30};
    double scanInterval = 15;
    double scanCadence = 0.4;

    // Which handlers are present, and the intervals: what a publisher offers.
    struct Shape {
        bool play = false;
        bool pause = false;
        bool togglePlayPause = false;
        bool stop = false;
        bool next = false;
        bool previous = false;
        bool seek = false;
        bool skip = false;
        std::vector<double> backwardIntervals;
        std::vector<double> forwardIntervals;
        bool operator==(const Shape&) const = default;
    };
    Shape shape() const;
};

// A way of showing Now Playing to the system. Every call comes from the main thread and returns
// promptly.
class NowPlayingPublishing {
public:
    virtual ~NowPlayingPublishing() = default;
    virtual void begin(const NowPlayingItem& item, const NowPlayingPlayback& playback,
                       const NowPlayingCommands& commands) = 0;
    virtual void update(const NowPlayingItem& item) = 0;
    virtual void update(const NowPlayingPlayback& playback) = 0;
    virtual void update(const NowPlayingCommands& commands) = 0;
    virtual void end() = 0;
    // The type's name, for the centre's diagnostic lines.
    virtual std::string_view typeName() const = 0;
};

}  // namespace orvane
