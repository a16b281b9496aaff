#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "binding/direct_pip_video_callbacks.h"
#include "platform/av/format_description.h"
#include "platform/av/pixel_buffer.h"
#include "platform/av/pixel_buffer_pool.h"
#include "platform/av/render_synchronizer.h"
#include "platform/av/sample_buffer.h"
#include "platform/av/video_renderer.h"
#include "platform/dispatch/executor.h"

namespace tesmora {

using DisplayLayer = av::AVSampleBufferVideoRenderer;

// The five display-layer operations the renderer uses, passed in so tests can stand in for a layer.
struct PixelBufferDisplayLayerAPI {
    std::function<av::AVQueuedSampleBufferRenderingStatus(DisplayLayer&)> status;
    std::function<bool(DisplayLayer&)> requiresFlush;
    std::function<void(DisplayLayer&)> flush;
    std::function<bool(DisplayLayer&)> isReadyForMoreMediaData;
    std::function<void(DisplayLayer&, const av::CMSampleBuffer::Ref&)> enqueue;
    // The layer's own answers.
    static PixelBufferDisplayLayerAPI live();
};

// Turns decoded BGRA pixel buffers into ready samples stamped from a timebase and feeds them to a
// display layer through a one-slot mailbox drained on one serial queue: the newest frame wins,
// producers never wait for the layer. A frame made under an older render generation, or for a
// layer that is no longer this renderer's, never reaches a layer.
//
// display() runs on libvlc's video-output thread; the drain and the layer calls on the enqueue
// queue; the owner sets the timebase and clears the layer from the main executor. The state lock
// and the mailbox lock are never held together; the state lock is held across the layer's enqueue
// so a generation or layer change cannot slip in between the check and the enqueue.
class PixelBufferRenderer final : public DirectVideoDisplayTarget,
                                  public std::enable_shared_from_this<PixelBufferRenderer> {
public:
    struct EnqueueCounters {
        std::uint64_t scheduledDrainCount = 0;
        std::uint64_t drainedSampleCount = 0;
        std::uint64_t replacementCount = 0;
    };

    static std::shared_ptr<PixelBufferRenderer> make(
        std::shared_ptr<DisplayLayer> displayLayer = nullptr,
        std::shared_ptr<dispatch::Executor> enqueueQueue = nullptr,
        PixelBufferDisplayLayerAPI api = PixelBufferDisplayLayerAPI::live());

    void display(const av::CVPixelBuffer::Ref& buffer);
    std::pair<av::CVPixelBuffer::Ref, std::uint64_t> outputPixelBuffer(const av::CVPixelBuffer::Ref& buffer) const;
    av::CMFormatDescription::Ref formatDescription(const av::CVPixelBuffer& buffer, std::uint64_t generation);
    void enqueue(av::CMSampleBuffer::Ref sample, std::uint64_t generation, std::shared_ptr<DisplayLayer> layer);

    // The owner's changes.
    void setTimebase(std::shared_ptr<av::CMTimebase> timebase);
    void clearDisplayLayer();
    // Decode renderers (one per video output): the output's pool and size, and its cleanup.
    void setPool(av::CVPixelBufferPool::Ref pool, std::int64_t width, std::int64_t height);
    void resetPoolAndAdvanceGeneration();
    av::CVPixelBufferPool::Ref pool() const;
    std::uint64_t renderGeneration() const;
    std::uint64_t formatDescriptionCreationCount() const;
    EnqueueCounters enqueueCounters() const;

    // Pool sizing: about 96 MiB of BGRA frames, 3 to 12 buffers; very large frames get 1 (minimum)
    // and a threshold of 3.
    static std::int64_t minimumBufferCount(std::int64_t width, std::int64_t height);
    static std::int64_t allocationThreshold(std::int64_t width, std::int64_t height);
    // A BGRA pool for frames of this size, or null.
    static av::CVPixelBufferPool::Ref makePool(std::int64_t width, std::int64_t height);
    // A buffer from `pool` that fails instead of growing it past the threshold for its size.
    static av::CVPixelBuffer::Ref takeBuffer(av::CVPixelBufferPool& pool);

private:
    PixelBufferRenderer(std::shared_ptr<DisplayLayer> layer, std::shared_ptr<dispatch::Executor> queue,
                        PixelBufferDisplayLayerAPI api);
    void drain();
    void enqueueIfCurrent(const av::CMSampleBuffer::Ref& sample, const std::shared_ptr<DisplayLayer>& layer,
                          std::uint64_t generation);
    // Under the state lock.
    bool isCurrent(const std::shared_ptr<DisplayLayer>& layer, std::uint64_t generation) const;

    struct State {
        av::CVPixelBufferPool::Ref pool;
        std::int64_t width = 0, height = 0;
        std::uint64_t renderGeneration = 0;
        std::optional<std::pair<std::uint64_t, av::CMFormatDescription::Ref>> cachedFormatDescription;
        std::uint64_t formatDescriptionCreationCount = 0;
        std::weak_ptr<DisplayLayer> displayLayer;
        std::shared_ptr<av::CMTimebase> timebase;
    };
    struct Pending {
        std::shared_ptr<DisplayLayer> layer;
        av::CMSampleBuffer::Ref sample;
        std::uint64_t generation = 0;
    };
    struct EnqueueState {
        std::optional<Pending> pending;
        bool isDrainScheduled = false;
        EnqueueCounters counters;
    };

    mutable std::mutex stateLock_;
    State state_;
    std::shared_ptr<dispatch::Executor> enqueueQueue_;
    mutable std::mutex enqueueLock_;
    EnqueueState enqueueState_;
    PixelBufferDisplayLayerAPI api_;
};

}  // namespace tesmora
