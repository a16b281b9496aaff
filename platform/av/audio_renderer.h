#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/av/audio_output.h"
#include "platform/av/render_synchronizer.h"
#include "platform/av/sample_buffer.h"
#include "platform/dispatch/executor.h"

namespace av {

inline constexpr std::string_view AVSampleBufferAudioRendererWasFlushedAutomaticallyNotification =
    "AVSampleBufferAudioRendererWasFlushedAutomaticallyNotification";
inline constexpr std::string_view AVSampleBufferAudioRendererFlushTimeKey = "AVSampleBufferAudioRendererFlushTimeKey";
inline constexpr OSStatus kAudioRendererUnsupportedFormatErr = -11821;

// Plays PCM samples (interleaved 32-bit float, the format AVAudioConverter makes) by a timeline:
// every 10 ms of clock time while the timeline runs, it writes to the output the sound from the
// last written point up to the timeline's time plus the output's lead. Sound that comes after its
// time has passed is skipped. When no sound is queued for that time it counts an underrun and the
// timeline goes on. Enqueue and flush may come from any thread; writing runs on
// the executor given at creation.
class AVSampleBufferAudioRenderer final : public AVQueuedSampleBufferRendering,
                                          public std::enable_shared_from_this<AVSampleBufferAudioRenderer> {
public:
    static std::shared_ptr<AVSampleBufferAudioRenderer> create(dispatch::Executor& executor,
                                                               std::shared_ptr<AudioOutput> output);
    ~AVSampleBufferAudioRenderer() override;

    void enqueue(const CMSampleBuffer::Ref& sample);
    // True while less than the capacity (one second by default) of sound waits.
    bool isReadyForMoreMediaData() const;
    void setCapacitySeconds(double seconds);
    bool hasSufficientMediaDataForReliablePlaybackStart() const;
    void requestMediaDataWhenReady(dispatch::Executor& executor, std::function<void()> block);
    void stopRequestingMediaData();
    void flush();
    // Drops sound from `time` on; then calls completion(true) on the renderer's executor.
    void flushFromSourceTime(CMTime time, std::function<void(bool)> completion);

    AVQueuedSampleBufferRenderingStatus status() const;
    std::optional<OSStatus> error() const;
    float volume() const;
    void setVolume(float volume);
    bool isMuted() const;
    void setMuted(bool muted);

    // Where the written sound ends (invalid before the first write) and how often it ran dry.
    CMTime renderedEndTime() const;
    std::uint64_t underrunCount() const;
    // Frames that arrived after their time had passed and were never played.
    std::uint64_t lateFramesSkipped() const;

    void setTimebase(std::shared_ptr<CMTimebase> timebase) override;
    std::shared_ptr<CMTimebase> timebase() const override;
    bool isAudioRenderer() const override { return true; }

    struct State;

private:
    AVSampleBufferAudioRenderer() = default;
    std::shared_ptr<State> state_;
};

}  // namespace av
