#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/av/audio_output.h"
#include "platform/av/cm_time.h"
#include "platform/av/player/av_player_item.h"
#include "platform/av/player/key_value_observing.h"
#include "platform/av/player/player_queue.h"
#include "platform/av/render_synchronizer.h"
#include "platform/av/video_output.h"

namespace av {

class AVPlayerLayer;

inline constexpr std::string_view AVPlayerRateDidChangeNotification = "AVPlayerRateDidChangeNotification";
// userInfo value: std::string, one of the reasons below.
inline constexpr std::string_view AVPlayerRateDidChangeReasonKey = "AVPlayerRateDidChangeReasonKey";
inline constexpr std::string_view AVPlayerRateDidChangeReasonSetRateCalled = "AVPlayerRateDidChangeReasonSetRateCalled";
inline constexpr std::string_view AVPlayerRateDidChangeReasonSetRateFailed = "AVPlayerRateDidChangeReasonSetRateFailed";
inline constexpr std::string_view AVPlayerRateDidChangeReasonAudioSessionInterrupted =
    "AVPlayerRateDidChangeReasonAudioSessionInterrupted";
inline constexpr std::string_view AVPlayerRateDidChangeReasonAppBackgrounded =
    "AVPlayerRateDidChangeReasonAppBackgrounded";

inline constexpr std::string_view AVPlayerWaitingToMinimizeStallsReason = "AVPlayerWaitingToMinimizeStallsReason";
inline constexpr std::string_view AVPlayerWaitingWhileEvaluatingBufferingRateReason =
    "AVPlayerWaitingWhileEvaluatingBufferingRateReason";
inline constexpr std::string_view AVPlayerWaitingWithNoItemToPlayReason = "AVPlayerWaitingWithNoItemToPlayReason";

enum class AVPlayerTimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };
enum class AVPlayerStatus { unknown, readyToPlay, failed };

// How much of the media a player decodes: everything, or only the timestamps (no decoder, no
// picture, no sound; the timeline, ranges, statuses and notifications are the same). Tests with
// several players use timestampsOnly.
enum class AVPlayerDecodeMode { full, timestampsOnly };

// Platform habits the callers work around, on by default; tests switch them off to see the
// difference. Process-wide; read when an item starts loading.
struct AVPlayerPlatformBehaviours {
    // HEVC or Dolby Vision video in an MPEG-TS segment gives an item with no video track.
    bool hevcInTransportStreamHasNoVideo = true;
    // Codecs this player does not take: MPEG-2 and VC-1 video fail the item (-11828); DTS,
    // TrueHD and Vorbis audio leave the item without an audio track.
    bool refusesUnsupportedCodecs = true;
    // play() waits until playback is likely to keep up before starting the clock; not so with
    // playImmediately(atRate:).
    bool waitsBeforeStart = true;

    static AVPlayerPlatformBehaviours& shared();
};

// The output a player plays through when its caller names none: the machine's sound device
// (SDL's default device), or, where there is none (a headless machine, a test run, a broken
// driver), silence on the timeline's clock, as a NullAudioOutput. Decided when the first sound
// comes, again at each format change.
class AVPlayerDefaultAudioOutput final : public AudioOutput {
public:
    bool configure(double sampleRate, std::uint32_t channels) override;
    void write(const float* interleaved, std::size_t frames, CMTime presentationTime) override;
    void flush() override;
    void setVolume(float volume) override;
    CMTime lead() const override;
    // True while the sound goes to a device; false when it goes nowhere.
    bool usesDevice() const;
    const NullAudioOutput& silence() const { return silence_; }

private:
    SDLAudioOutput device_;
    NullAudioOutput silence_;
    mutable std::mutex mutex_;
    bool deviceOpen_ = false;
};

struct AVPlayerOptions {
    AVPlayerDecodeMode decodeMode = AVPlayerDecodeMode::full;
    std::shared_ptr<AudioOutput> audioOutput;  // default: an AVPlayerDefaultAudioOutput
};

// The system player. Its state is read from any thread; everything it does, and every
// observation callback, runs on its player thread ("av.player").
class AVPlayer : public KeyValueObservable, public std::enable_shared_from_this<AVPlayer> {
public:
    using Ref = std::shared_ptr<AVPlayer>;
    using Options = AVPlayerOptions;
    static Ref create(AVPlayerItem::Ref item = nullptr) { return create(std::move(item), Options()); }
    static Ref create(AVPlayerItem::Ref item, Options options);
    static Ref create(Options options) { return create(nullptr, std::move(options)); }
    ~AVPlayer();

    AVPlayerItem::Ref currentItem() const;  // KVO "currentItem"
    void replaceCurrentItem(AVPlayerItem::Ref item);

    void play();
    void pause();
    void playImmediately(float rate);
    float rate() const;  // KVO "rate"
    void setRate(float rate);
    float defaultRate() const;
    void setDefaultRate(float rate);
    float volume() const;
    void setVolume(float volume);
    bool isMuted() const;
    void setMuted(bool muted);
    AVPlayerStatus status() const;
    AVPlayerTimeControlStatus timeControlStatus() const;        // KVO "timeControlStatus"
    std::optional<std::string> reasonForWaitingToPlay() const;  // KVO "reasonForWaitingToPlay"
    bool automaticallyWaitsToMinimizeStalls() const;
    void setAutomaticallyWaitsToMinimizeStalls(bool waits);
    CMTime currentTime() const;

    // Exact when both tolerances are zero (the default), at timescale 600 as callers pass it.
    void seek(CMTime time, std::function<void(bool)> completion = nullptr);
    void seek(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter,
              std::function<void(bool)> completion = nullptr);

    class TimeObserver;
    // `block` runs on the player thread every `interval` of item time while playing.
    std::shared_ptr<TimeObserver> addPeriodicTimeObserver(CMTime interval, std::function<void(CMTime)> block);
    void removeTimeObserver(const std::shared_ptr<TimeObserver>& observer);

    // External playback (AirPlay's kind): never active here unless a test scripts it.
    bool allowsExternalPlayback() const;
    void setAllowsExternalPlayback(bool allows);
    bool isExternalPlaybackActive() const;  // KVO "externalPlaybackActive"
    void setScriptedExternalPlaybackActive(bool active);

    // HDR capability, as the platform reports it for this machine's display path: the pictures
    // go out as SDR here, so none (the mode bits: 1 HLG, 2 HDR10, 4 Dolby Vision).
    static bool eligibleForHDRPlayback() { return false; }
    static std::uint32_t availableHDRModes() { return 0; }

    AVPlayerDecodeMode decodeMode() const;
    // The output the player's sound goes to (nullptr when it decodes timestamps only).
    std::shared_ptr<AudioOutput> audioOutput() const;
    // Where pictures go besides the layers and video outputs (a test's NullVideoOutput).
    void setVideoOutput(std::shared_ptr<VideoOutput> output);
    std::shared_ptr<AVSampleBufferRenderSynchronizer> synchronizer() const;
    // Blocks until the player thread is idle, every sample handed to the decoder has come back and
    // the item's loading thread has nothing to do but wait (for the clock, for room in the buffer,
    // or for a blocking reload the server holds); no clock time passes. For tests and benchmarks
    // on a virtual clock, where time outruns decoding and loading. Never call it on the player
    // thread.
    void waitUntilIdle();
    const std::shared_ptr<PlayerQueue>& queue() const;

    struct Impl;

private:
    friend class AVPlayerLayer;
    friend struct PlayerEngine;
    AVPlayer() = default;
    void attachLayer(const std::shared_ptr<AVPlayerLayer>& layer);
    std::shared_ptr<Impl> impl_;

public:
    // Calls the observers of `keyPath` (the player's own thread uses it).
    void notifyChange(std::string_view keyPath) const { didChange(keyPath); }
};

}  // namespace av
