#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/av/decompression_session.h"
#include "platform/av/render_synchronizer.h"
#include "platform/av/sample_buffer.h"
#include "platform/av/video_output.h"
#include "platform/dispatch/executor.h"

namespace av {

inline constexpr std::string_view AVSampleBufferVideoRendererDidFailToDecodeNotification =
    "AVSampleBufferVideoRendererDidFailToDecodeNotification";
inline constexpr std::string_view AVSampleBufferVideoRendererDidFailToDecodeNotificationErrorKey =
    "AVSampleBufferVideoRendererDidFailToDecodeNotificationErrorKey";
inline constexpr std::string_view AVSampleBufferVideoRendererRequiresFlushToResumeDecodingDidChangeNotification =
    "AVSampleBufferVideoRendererRequiresFlushToResumeDecodingDidChangeNotification";
// Posted with the renderer as object: the surface showing its pictures has no picture yet
// wherever this renderer stands for the display layer.
inline constexpr std::string_view AVSampleBufferDisplayLayerReadyForDisplayDidChangeNotification =
    "AVSampleBufferDisplayLayerReadyForDisplayDidChangeNotification";

struct AVVideoPerformanceMetrics {
    std::uint64_t totalNumberOfFrames = 0;  // shown plus dropped
    std::uint64_t numberOfDroppedFrames = 0;
    std::uint64_t numberOfCorruptedFrames = 0;  // samples the decoder refused
    double totalAccumulatedFrameDelay = 0;      // seconds shown pictures came after their time
};

// One line of the presentation log: what happened to a picture and when, in timeline time.
struct PresentationEvent {
    enum class Kind { displayed, dropped };
    Kind kind;
    CMTime presentationTime;
    CMTime timelineTime;
    bool operator==(const PresentationEvent&) const = default;
};

// Shows pictures by a timeline. Takes decoded pictures (samples with an image buffer) or
// compressed samples with their format description, which it decodes itself through a
// decompression session. The rule: at every moment it shows the newest picture whose time the
// timeline has reached; older ones still waiting are dropped; when nothing newer is due, the last
// picture stays.
//
// Enqueue and flush may come from any thread. Presentation, the output and the readiness
// callback run on the executor given at creation. Notifications go to the default centre with
// the renderer as object.
class AVSampleBufferVideoRenderer final : public AVQueuedSampleBufferRendering,
                                          public std::enable_shared_from_this<AVSampleBufferVideoRenderer> {
public:
    static std::shared_ptr<AVSampleBufferVideoRenderer> create(dispatch::Executor& executor,
                                                               std::shared_ptr<VideoOutput> output = nullptr);
    ~AVSampleBufferVideoRenderer() override;

    void enqueue(const CMSampleBuffer::Ref& sample);
    // True while fewer samples than the capacity wait (compressed in the decoder or decoded).
    bool isReadyForMoreMediaData() const;
    void setCapacity(std::size_t samples);
    bool hasSufficientMediaDataForReliablePlaybackStart() const;
    // Calls `block` on `executor` whenever the renderer becomes ready, until stopped.
    void requestMediaDataWhenReady(dispatch::Executor& executor, std::function<void()> block);
    void stopRequestingMediaData();

    // Drops every waiting sample and starts decoding afresh (a new session on the next sample).
    void flush();
    void flushRemovingDisplayedImage(bool removeDisplayedImage);
    bool requiresFlushToResumeDecoding() const;

    AVQueuedSampleBufferRenderingStatus status() const;
    // The decoder status that failed the renderer, when status is failed.
    std::optional<OSStatus> error() const;

    CVPixelBuffer::Ref copyDisplayedPixelBuffer() const;
    // True once a picture is up, until a flush removes it.
    bool isReadyForDisplay() const;
    AVVideoPerformanceMetrics videoPerformanceMetrics() const;
    std::vector<PresentationEvent> presentationLog() const;

    // Blocks until every compressed sample enqueued so far has come back from the decoder (no
    // timeline time passes). For tests and for callers that need a decoded picture now.
    void waitForPendingDecodes();

    void setTimebase(std::shared_ptr<CMTimebase> timebase) override;
    std::shared_ptr<CMTimebase> timebase() const override;

    struct State;

private:
    AVSampleBufferVideoRenderer(dispatch::Executor& executor, std::shared_ptr<VideoOutput> output);
    std::shared_ptr<State> state_;
};

}  // namespace av
