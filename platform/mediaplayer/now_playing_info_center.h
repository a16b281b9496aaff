#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/date.h"

namespace mediaplayer {

inline constexpr std::string_view MPMediaItemPropertyTitle = "title";
inline constexpr std::string_view MPMediaItemPropertyArtist = "artist";
inline constexpr std::string_view MPMediaItemPropertyAlbumTitle = "albumTitle";
inline constexpr std::string_view MPMediaItemPropertyAlbumArtist = "albumArtist";
inline constexpr std::string_view MPMediaItemPropertyGenre = "genre";
inline constexpr std::string_view MPMediaItemPropertyReleaseDate = "releaseDate";
inline constexpr std::string_view MPMediaItemPropertyDiscNumber = "discNumber";
inline constexpr std::string_view MPMediaItemPropertyAlbumTrackNumber = "albumTrackNumber";
inline constexpr std::string_view MPMediaItemPropertyPlaybackDuration = "playbackDuration";
inline constexpr std::string_view MPMediaItemPropertyArtwork = "artwork";
inline constexpr std::string_view MPNowPlayingInfoPropertyMediaType = "MPNowPlayingInfoPropertyMediaType";
inline constexpr std::string_view MPNowPlayingInfoPropertyIsLiveStream = "MPNowPlayingInfoPropertyIsLiveStream";
inline constexpr std::string_view MPNowPlayingInfoPropertyPlaybackRate = "MPNowPlayingInfoPropertyPlaybackRate";
inline constexpr std::string_view MPNowPlayingInfoPropertyDefaultPlaybackRate =
    "MPNowPlayingInfoPropertyDefaultPlaybackRate";
inline constexpr std::string_view MPNowPlayingInfoPropertyElapsedPlaybackTime =
    "MPNowPlayingInfoPropertyElapsedPlaybackTime";
inline constexpr std::string_view MPNowPlayingInfoPropertyPlaybackProgress = "MPNowPlayingInfoPropertyPlaybackProgress";
inline constexpr std::string_view MPNowPlayingInfoPropertyCurrentPlaybackDate =
    "MPNowPlayingInfoPropertyCurrentPlaybackDate";
inline constexpr std::string_view MPNowPlayingInfoPropertyExternalContentIdentifier =
    "MPNowPlayingInfoPropertyExternalContentIdentifier";
inline constexpr std::string_view MPNowPlayingInfoCollectionIdentifier = "MPNowPlayingInfoCollectionIdentifier";
inline constexpr std::string_view MPNowPlayingInfoPropertyServiceIdentifier =
    "MPNowPlayingInfoPropertyServiceIdentifier";

// MPNowPlayingInfoPropertyMediaType values.
inline constexpr std::uint64_t MPNowPlayingInfoMediaTypeNone = 0;
inline constexpr std::uint64_t MPNowPlayingInfoMediaTypeAudio = 1;
inline constexpr std::uint64_t MPNowPlayingInfoMediaTypeVideo = 2;

struct ArtworkSize {
    double width = 0;
    double height = 0;
    bool operator==(const ArtworkSize&) const = default;
};

// A decoded picture as the artwork hands it out. The pixels are whatever the publisher decoded
// (opaque here); the size is in pixels.
struct ArtworkImage {
    ArtworkSize size;
    std::shared_ptr<const void> pixels;
};

// A picture for the Now Playing entry: its natural size and a handler that renders it at a size the
// shell asks for.
class MPMediaItemArtwork {
public:
    using RequestHandler = std::function<ArtworkImage(ArtworkSize)>;
    MPMediaItemArtwork(ArtworkSize boundsSize, RequestHandler handler)
        : boundsSize_(boundsSize), handler_(std::move(handler)) {}

    ArtworkSize bounds() const { return boundsSize_; }
    ArtworkImage imageWithSize(ArtworkSize size) const { return handler_ ? handler_(size) : ArtworkImage{}; }

private:
    ArtworkSize boundsSize_;
    RequestHandler handler_;
};

using NowPlayingInfoValue = std::variant<std::string, double, float, bool, std::int64_t, std::uint64_t,
                                         foundation::Date, std::shared_ptr<const MPMediaItemArtwork>>;
using NowPlayingInfo = std::map<std::string, NowPlayingInfoValue, std::less<>>;

// Typed reads of one key; nullopt when absent or of another type. Integers and floats read as
// double too, as NSNumber does.
std::optional<std::string> infoString(const NowPlayingInfo& info, std::string_view key);
std::optional<double> infoNumber(const NowPlayingInfo& info, std::string_view key);
std::optional<bool> infoBool(const NowPlayingInfo& info, std::string_view key);
std::optional<foundation::Date> infoDate(const NowPlayingInfo& info, std::string_view key);
std::shared_ptr<const MPMediaItemArtwork> infoArtwork(const NowPlayingInfo& info, std::string_view key);

enum class MPNowPlayingPlaybackState : std::uint64_t {
    unknown = 0,
    playing = 1,
    paused = 2,
    stopped = 3,
    interrupted = 4
};

// What the process shows as playing. Set from the main thread; readable from any thread (the bus
// publisher reads it from its own). Observers run on the setting thread, after the change, with no
// lock held.
class MPNowPlayingInfoCenter {
public:
    static MPNowPlayingInfoCenter& defaultCenter();
    // A separate centre for tests of this class.
    MPNowPlayingInfoCenter() = default;
    MPNowPlayingInfoCenter(const MPNowPlayingInfoCenter&) = delete;
    MPNowPlayingInfoCenter& operator=(const MPNowPlayingInfoCenter&) = delete;

    std::optional<NowPlayingInfo> nowPlayingInfo() const;
    // Replaces the whole dictionary. The time of the assignment is kept (dispatch clock), so readers
    // can move the elapsed time on by the playback rate, as the system does.
    void setNowPlayingInfo(std::optional<NowPlayingInfo> info);
    MPNowPlayingPlaybackState playbackState() const;
    void setPlaybackState(MPNowPlayingPlaybackState state);

    // The wall time (dispatch clock) of the last setNowPlayingInfo.
    foundation::Date infoAssignedAt() const;
    // How many times the dictionary was assigned (tests count publications with it).
    std::size_t assignmentCount() const;

    using ObserverId = std::uint64_t;
    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

private:
    void notify();

    mutable std::mutex mutex_;
    std::optional<NowPlayingInfo> info_;
    MPNowPlayingPlaybackState state_ = MPNowPlayingPlaybackState::unknown;
    foundation::Date assignedAt_;
    std::size_t assignments_ = 0;
    ObserverId nextObserver_ = 1;
    std::vector<std::pair<ObserverId, std::shared_ptr<std::function<void()>>>> observers_;
};

}  // namespace mediaplayer
