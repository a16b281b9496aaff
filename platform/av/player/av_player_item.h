#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/av/cm_time.h"
#include "platform/av/pixel_buffer.h"
#include "platform/av/player/av_asset.h"
#include "platform/av/player/key_value_observing.h"
#include "platform/foundation/error.h"

namespace av {

class AVPlayer;
class AVPlayerItemOutput;
struct PlayerEngine;

// Posted on the default notification centre with the item as object, on the player thread.
inline constexpr std::string_view AVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr std::string_view AVPlayerItemFailedToPlayToEndTimeNotification =
    "AVPlayerItemFailedToPlayToEndTimeNotification";
// userInfo value: a foundation::Error.
inline constexpr std::string_view AVPlayerItemFailedToPlayToEndTimeErrorKey =
    "AVPlayerItemFailedToPlayToEndTimeErrorKey";
inline constexpr std::string_view AVPlayerItemPlaybackStalledNotification = "AVPlayerItemPlaybackStalledNotification";
inline constexpr std::string_view AVPlayerItemNewAccessLogEntryNotification =
    "AVPlayerItemNewAccessLogEntryNotification";
inline constexpr std::string_view AVPlayerItemNewErrorLogEntryNotification = "AVPlayerItemNewErrorLogEntryNotification";
inline constexpr std::string_view AVPlayerItemTimeJumpedNotification = "AVPlayerItemTimeJumpedNotification";
inline constexpr std::string_view AVPlayerItemMediaSelectionDidChangeNotification =
    "AVPlayerItemMediaSelectionDidChangeNotification";

enum class AVPlayerItemStatus { unknown, readyToPlay, failed };

struct AVPlayerItemAccessLogEvent {
    std::string uri;
    std::int64_t numberOfStalls = 0;
    std::int64_t numberOfMediaRequests = 0;
    std::int64_t numberOfBytesTransferred = 0;
    double indicatedBitrate = 0;  // the variant's BANDWIDTH (HLS), bits/s
    double observedBitrate = 0;   // bytes transferred over the transfer time, bits/s
    double transferDuration = 0;  // seconds spent downloading segments
    double segmentsDownloadedDuration = 0;
    double durationWatched = 0;
    std::string playbackType;  // "LIVE", "VOD" or "FILE"
};

struct AVPlayerItemErrorLogEvent {
    double date = 0;  // seconds since 2001 (wall clock)
    std::string uri;
    int errorStatusCode = 0;
    std::string errorDomain;
    std::string errorComment;
};

struct AVPlayerItemTrack {
    AVAssetTrack assetTrack;
    bool isEnabled = true;
};

// What a test can make an item do on the virtual clock (times are item times, seconds). Set it
// before the item goes to a player.
struct AVPlayerItemScript {
    std::optional<double> endEarlyAt;  // plays to its end here, whatever it holds after
    std::optional<double> stallAt;     // runs out of data here...
    double stallFor = 1;               // ...for this long (clock seconds), then data flows again
    struct Failure {
        double at = 0;
        std::string domain;
        int code = 0;
    };
    std::optional<Failure> failAt;  // fails to play to its end here with this error
    bool seeksNeverComplete = false;
    double seekLandingOffset = 0;                // seeks land this far from their target
    std::optional<double> freezePictureAt;       // from here on no new picture reaches the layer or outputs
    double itemTimeAheadOfPicture = 0;           // currentTime runs this far ahead of the picture
    bool reselectCaptionsAfterDeselect = false;  // a deselected legible option comes back at once
    std::optional<double> recommendedTimeOffsetFromLive;
};

// An item: one presentation of an asset. Readable from any thread; observation callbacks and
// notifications come on the player thread. It starts loading when it becomes a player's
// current item.
class AVPlayerItem : public KeyValueObservable, public std::enable_shared_from_this<AVPlayerItem> {
public:
    using Ref = std::shared_ptr<AVPlayerItem>;
    static Ref create(AVURLAsset::Ref asset);
    static Ref create(foundation::URL url);
    ~AVPlayerItem();

    const AVURLAsset::Ref& asset() const { return asset_; }

    AVPlayerItemStatus status() const;  // KVO "status"
    std::optional<foundation::Error> error() const;
    CMTime duration() const;                     // KVO "duration"; indefinite for live
    CMVideoDimensions presentationSize() const;  // KVO "presentationSize"
    CMTime currentTime() const;
    std::vector<CMTimeRange> loadedTimeRanges() const;    // KVO "loadedTimeRanges"
    std::vector<CMTimeRange> seekableTimeRanges() const;  // KVO "seekableTimeRanges"
    bool isPlaybackBufferEmpty() const;                   // KVO "playbackBufferEmpty"
    bool isPlaybackLikelyToKeepUp() const;                // KVO "playbackLikelyToKeepUp"
    bool isPlaybackBufferFull() const;
    double preferredForwardBufferDuration() const;  // 0: the player's choice (30 s)
    void setPreferredForwardBufferDuration(double seconds);
    CMTime recommendedTimeOffsetFromLive() const;
    CMTime configuredTimeOffsetFromLive() const;
    void setConfiguredTimeOffsetFromLive(CMTime offset);
    std::vector<AVPlayerItemTrack> tracks() const;  // KVO "tracks"

    void addOutput(std::shared_ptr<AVPlayerItemOutput> output);
    void removeOutput(const std::shared_ptr<AVPlayerItemOutput>& output);
    std::vector<std::shared_ptr<AVPlayerItemOutput>> outputs() const;

    std::vector<AVPlayerItemAccessLogEvent> accessLog() const;
    std::vector<AVPlayerItemErrorLogEvent> errorLog() const;

    // Media selection within the asset's group for `characteristic` (nullopt deselects, where the
    // group allows it). Posts AVPlayerItemMediaSelectionDidChangeNotification.
    void selectMediaOption(std::optional<AVMediaSelectionOption> option, AVMediaCharacteristic characteristic);
    std::optional<AVMediaSelectionOption> selectedMediaOption(AVMediaCharacteristic characteristic) const;

    // Seeks (also reached through AVPlayer::seek). The completion runs once, on the player
    // thread: true when the seek landed, false when a later seek superseded it or the item left.
    void seek(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter, std::function<void(bool)> completion);
    void cancelPendingSeeks();

    void setScript(AVPlayerItemScript script);

    struct State;

private:
    friend class AVPlayer;
    friend struct PlayerEngine;
    explicit AVPlayerItem(AVURLAsset::Ref asset);
    void notifyChange(std::string_view keyPath) const { didChange(keyPath); }
    AVURLAsset::Ref asset_;
    std::shared_ptr<State> state_;
};

}  // namespace av
