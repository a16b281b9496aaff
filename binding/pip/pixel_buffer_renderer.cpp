/*
 * Carries decoded pixel buffers to a display layer and sizes the pools that such buffers come
 * from. display() tags a buffer with the current render generation, wraps it in a timed sample and
 * leaves that in a single slot through enqueue(). A drain posted to the enqueue queue empties the
 * slot, and enqueueIfCurrent() checks generation and layer again before the layer gets the sample.
 * Advancing the generation or clearing the layer therefore also rejects work that is already under
 * way.
 */
#include "binding/pip/pixel_buffer_renderer.h"

#include <array>
#include <limits>

namespace tesmora {

namespace {

constexpr std::int64_t kPoolBudget = 96 * 1024 * 1024;
// A third of the pool budget, so a frame that passes this limit always leaves room for at least 3
// buffers.
constexpr std::int64_t kLargestFrame = 32 * 1024 * 1024;

// Frame bytes of a BGRA frame, or none when it overflows or is beyond the largest frame.
std::optional<std::int64_t> frameBytes(std::int64_t width, std::int64_t height, bool& noArea) {
    noArea = false;
    std::int64_t area;
    if (width > 0 && height > 0) {
        // Dividing first keeps the product from overflowing; the multiplication runs only once it
        // is known to fit.
        if (width > std::numeric_limits<std::int64_t>::max() / height) return std::nullopt;
        area = width * height;
    } else if (width > 0 || height > 0) {
        // With one side zero or negative, the other side alone counts as the area: 1000 x 0 is
        // taken as 1000 pixels, or 4000 bytes.
        area = width > 0 ? width : height;
    } else {
        // Callers must test noArea before they use the result, because the 0 returned here would
        // be a division by zero in budgetCount().
        noArea = true;
        return 0;
    }
    if (area > std::numeric_limits<std::int64_t>::max() / 4) return std::nullopt;
    std::int64_t bytes = area * 4;
    if (bytes > kLargestFrame) return std::nullopt;
    return bytes;
}

// Whole frames that fit the budget, held to 3...12. A 2560 x 1440 frame takes 14,745,600 bytes, so
// 100,663,296 / 14,745,600 gives 6.
std::int64_t budgetCount(std::int64_t bytes) {
    std::int64_t n = kPoolBudget / bytes;
    return n < 3 ? 3 : n > 12 ? 12 : n;
}

// The ten threshold dictionaries (3 to 12), made once.
const av::CFDictionary& auxiliaryAttributes(std::int64_t threshold) {
    // A function-local static is initialised once even when several threads arrive together, and
    // the returned reference stays valid afterwards.
    static const std::array<av::CFDictionary, 10> table = [] {
        std::array<av::CFDictionary, 10> t;
        for (int i = 0; i < 10; ++i)
            t[static_cast<std::size_t>(i)] = {
                {std::string(av::kCVPixelBufferPoolAllocationThresholdKey), av::CFValue(std::int64_t{i + 3})}};
        return t;
    }();
    // Slot 0 holds threshold 3 and slot 9 holds 12. There is no range check, so the argument must
    // come from allocationThreshold(), which stays within 3...12.
    return table[static_cast<std::size_t>(threshold - 3)];
}

}  // namespace

PixelBufferDisplayLayerAPI PixelBufferDisplayLayerAPI::live() {
    // The lambdas fill the struct by position, so their order must follow the order of its fields.
    return {[](DisplayLayer& l) { return l.status(); },
            [](DisplayLayer& l) { return l.requiresFlushToResumeDecoding(); }, [](DisplayLayer& l) { l.flush(); },
            [](DisplayLayer& l) { return l.isReadyForMoreMediaData(); },
            [](DisplayLayer& l, const av::CMSampleBuffer::Ref& s) { l.enqueue(s); }};
}

std::shared_ptr<PixelBufferRenderer> PixelBufferRenderer::make(std::shared_ptr<DisplayLayer> displayLayer,
                                                               std::shared_ptr<dispatch::Executor> enqueueQueue,
                                                               PixelBufferDisplayLayerAPI api) {
    // The constructor is private, which rules out std::make_shared here. Shared ownership is
    // required, since enqueue() calls shared_from_this().
    return std::shared_ptr<PixelBufferRenderer>(
        new PixelBufferRenderer(std::move(displayLayer), std::move(enqueueQueue), std::move(api)));
}

PixelBufferRenderer::PixelBufferRenderer(std::shared_ptr<DisplayLayer> layer, std::shared_ptr<dispatch::Executor> queue,
                                         PixelBufferDisplayLayerAPI api)
    : enqueueQueue_(queue ? std::move(queue)
                          : std::make_shared<dispatch::SerialExecutor>("org.tesmora.pixel-buffer-renderer.enqueue")),
      api_(std::move(api)) {
    // Kept as a weak pointer: the renderer does not keep its layer alive, and with no layer
    // display() drops the frame.
    state_.displayLayer = layer;
}

std::int64_t PixelBufferRenderer::minimumBufferCount(std::int64_t width, std::int64_t height) {
    bool noArea;
    auto bytes = frameBytes(width, height, noArea);
    if (noArea) return 12;
    // A frame that is too large or overflows asks the pool to keep just one buffer, while
    // allocationThreshold() still lets 3 exist.
    return bytes ? budgetCount(*bytes) : 1;
}

std::int64_t PixelBufferRenderer::allocationThreshold(std::int64_t width, std::int64_t height) {
    bool noArea;
    auto bytes = frameBytes(width, height, noArea);
    if (noArea) return 12;
    return bytes ? budgetCount(*bytes) : 3;
}

av::CVPixelBufferPool::Ref PixelBufferRenderer::makePool(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0 || width > std::numeric_limits<std::int32_t>::max() ||
        height > std::numeric_limits<std::int32_t>::max())
        return nullptr;
    // Only the minimum count belongs to the pool itself. The upper bound is passed with each
    // allocation in takeBuffer().
    av::CFDictionary poolAttributes{
        {std::string(av::kCVPixelBufferPoolMinimumBufferCountKey), av::CFValue(minimumBufferCount(width, height))}};
    // The empty IOSurface dictionary still matters: the presence of its key asks for
    // IOSurface-backed buffers with default properties.
    av::CFDictionary attributes{
        {std::string(av::kCVPixelBufferPixelFormatTypeKey),
         av::CFValue(static_cast<std::int64_t>(av::kCVPixelFormatType_32BGRA))},
        {std::string(av::kCVPixelBufferWidthKey), av::CFValue(width)},
        {std::string(av::kCVPixelBufferHeightKey), av::CFValue(height)},
        {std::string(av::kCVPixelBufferIOSurfacePropertiesKey), av::CFValue(av::CFDictionary{})},
    };
    av::CVPixelBufferPool::Ref pool;
    if (av::CVPixelBufferPool::create(poolAttributes, attributes, pool) != av::kCVReturnSuccess) return nullptr;
    return pool;
}

av::CVPixelBuffer::Ref PixelBufferRenderer::takeBuffer(av::CVPixelBufferPool& pool) {
    av::CVPixelBuffer::Ref out;
    // The threshold is worked out from the pool's own size, so it matches the frames the pool
    // makes. Reaching it yields null, which callers must expect while earlier buffers are still
    // held.
    if (pool.createPixelBufferWithAuxAttributes(auxiliaryAttributes(allocationThreshold(pool.width(), pool.height())),
                                                out) != av::kCVReturnSuccess)
        return nullptr;
    return out;
}

std::pair<av::CVPixelBuffer::Ref, std::uint64_t> PixelBufferRenderer::outputPixelBuffer(
    const av::CVPixelBuffer::Ref& buffer) const {
    // The generation returned here is the tag that formatDescription() and enqueueIfCurrent()
    // later compare, so a reset after this point makes them refuse the frame.
    std::lock_guard guard(stateLock_);
    // No render size is ever set: the decoded buffer is the output.
    return {buffer, state_.renderGeneration};
}

av::CMFormatDescription::Ref PixelBufferRenderer::formatDescription(const av::CVPixelBuffer& buffer,
                                                                    std::uint64_t generation) {
    std::lock_guard guard(stateLock_);
    if (generation != state_.renderGeneration) return nullptr;
    // Size and pixel format are compared as well as the generation, because buffers may change
    // shape without the generation moving.
    if (auto& cached = state_.cachedFormatDescription; cached && cached->first == generation) {
        const auto d = cached->second->dimensions();
        if (d.width == buffer.width() && d.height == buffer.height() &&
            cached->second->mediaSubType() == buffer.pixelFormatType())
            return cached->second;
    }
    // Dropped before the new one is made, so a failed creation leaves no outdated description
    // behind.
    state_.cachedFormatDescription.reset();
    av::CMFormatDescription::Ref description;
    if (av::CMVideoFormatDescriptionCreateForImageBuffer(buffer, description) != av::noErr || !description)
        return nullptr;
    state_.cachedFormatDescription = std::make_pair(generation, description);
    ++state_.formatDescriptionCreationCount;
    return description;
}

void PixelBufferRenderer::display(const av::CVPixelBuffer::Ref& buffer) {
    if (!buffer) return;
    auto [output, generation] = outputPixelBuffer(buffer);
    if (!output) return;
    std::shared_ptr<av::CMTimebase> timebase;
    std::shared_ptr<DisplayLayer> layer;
    {
        // Copies are taken and the lock released before formatDescription(), which locks the same
        // non-recursive mutex. The strong layer reference keeps the layer alive for the rest of
        // the call.
        std::lock_guard guard(stateLock_);
        timebase = state_.timebase;
        layer = state_.displayLayer.lock();
    }
    if (!layer) return;
    auto description = formatDescription(*output, generation);
    if (!description) return;
    // Without a timebase the host clock supplies the timestamp, and the frame never counts as
    // paused.
    av::CMTime now = timebase ? timebase->time() : av::CMClockGetTime(av::CMClockGetHostTimeClock());
    bool paused = timebase && timebase->rate() == 0.0;
    av::CMSampleBuffer::Ref sample;
    // A nominal duration of 1/30 second, presentation at the time just read, and no decode time
    // since the picture is already decoded.
    av::CMSampleTimingInfo timing{av::CMTimeMake(1, 30), now, av::kCMTimeInvalid};
    if (av::CMSampleBuffer::createReadyWithImageBuffer(output, description, timing, sample) != av::noErr || !sample)
        return;
    // A picture shown while playback stands still is shown at once, not held for its time.
    if (paused) sample->setSampleAttachment(av::kCMSampleAttachmentKey_DisplayImmediately, av::CFValue(true));
    enqueue(std::move(sample), generation, std::move(layer));
}

void PixelBufferRenderer::enqueue(av::CMSampleBuffer::Ref sample, std::uint64_t generation,
                                  std::shared_ptr<DisplayLayer> layer) {
    {
        std::lock_guard guard(enqueueLock_);
        if (enqueueState_.pending) ++enqueueState_.counters.replacementCount;
        enqueueState_.pending = Pending{std::move(layer), std::move(sample), generation};
        // The drain already scheduled will find the sample just stored, so a second one is not
        // needed.
        if (enqueueState_.isDrainScheduled) return;
        enqueueState_.isDrainScheduled = true;
        ++enqueueState_.counters.scheduledDrainCount;
    }
    // Posted outside the mailbox lock because drain() takes that lock itself. The captured self
    // keeps the renderer alive until the drain has run.
    enqueueQueue_->enqueue([self = shared_from_this()] { self->drain(); });
}

void PixelBufferRenderer::drain() {
    for (;;) {
        Pending next;
        {
            std::lock_guard guard(enqueueLock_);
            // Finding the slot empty and clearing the flag happen under one lock. Otherwise a
            // producer could store a sample between the two, see a drain still scheduled, and
            // leave the sample stranded.
            if (!enqueueState_.pending) {
                enqueueState_.isDrainScheduled = false;
                return;
            }
            next = std::move(*enqueueState_.pending);
            // Moving the value out leaves the optional engaged, so without this reset the loop
            // would keep finding a pending sample.
            enqueueState_.pending.reset();
            ++enqueueState_.counters.drainedSampleCount;
        }
        // Called without the mailbox lock, so producers can store a newer frame while the layer is
        // busy; the next turn of the loop picks it up.
        enqueueIfCurrent(next.sample, next.layer, next.generation);
    }
}

bool PixelBufferRenderer::isCurrent(const std::shared_ptr<DisplayLayer>& layer, std::uint64_t generation) const {
    // The null test matters: after clearDisplayLayer() the weak pointer locks to null, and a null
    // layer would otherwise compare equal and then be dereferenced.
    return generation == state_.renderGeneration && layer && state_.displayLayer.lock() == layer;
}

void PixelBufferRenderer::enqueueIfCurrent(const av::CMSampleBuffer::Ref& sample,
                                           const std::shared_ptr<DisplayLayer>& layer, std::uint64_t generation) {
    {
        std::lock_guard guard(stateLock_);
        if (!isCurrent(layer, generation)) return;
    }
    if (api_.status(*layer) == av::AVQueuedSampleBufferRenderingStatus::failed || api_.requiresFlush(*layer)) {
        {
            std::lock_guard guard(stateLock_);
            // The layer was queried without the state lock, so the owner may have changed things
            // meanwhile; a layer that was given up is not flushed.
            if (!isCurrent(layer, generation)) return;
        }
        api_.flush(*layer);
    }
    // A busy layer loses this frame for good; nothing puts it back or retries.
    if (!api_.isReadyForMoreMediaData(*layer)) return;
    std::lock_guard guard(stateLock_);
    if (!isCurrent(layer, generation)) return;
    api_.enqueue(*layer, sample);
}

void PixelBufferRenderer::setTimebase(std::shared_ptr<av::CMTimebase> timebase) {
    std::lock_guard guard(stateLock_);
    // Affects later display() calls only; a sample already in the mailbox keeps its timestamp.
    state_.timebase = std::move(timebase);
}

void PixelBufferRenderer::clearDisplayLayer() {
    std::lock_guard guard(stateLock_);
    // The generation stays the same here. A waiting sample is refused because its layer no longer
    // matches the emptied pointer.
    state_.displayLayer.reset();
    state_.timebase.reset();
}

void PixelBufferRenderer::setPool(av::CVPixelBufferPool::Ref pool, std::int64_t width, std::int64_t height) {
    std::lock_guard guard(stateLock_);
    state_.pool = std::move(pool);
    state_.width = width;
    state_.height = height;
}

void PixelBufferRenderer::resetPoolAndAdvanceGeneration() {
    std::lock_guard guard(stateLock_);
    state_.pool.reset();
    state_.width = state_.height = 0;
    // Outdates both the sample in the mailbox and the cached format description, without touching
    // either directly.
    ++state_.renderGeneration;
}

av::CVPixelBufferPool::Ref PixelBufferRenderer::pool() const {
    std::lock_guard guard(stateLock_);
    return state_.pool;
}

std::uint64_t PixelBufferRenderer::renderGeneration() const {
    std::lock_guard guard(stateLock_);
    return state_.renderGeneration;
}

std::uint64_t PixelBufferRenderer::formatDescriptionCreationCount() const {
    std::lock_guard guard(stateLock_);
    return state_.formatDescriptionCreationCount;
}

PixelBufferRenderer::EnqueueCounters PixelBufferRenderer::enqueueCounters() const {
    // Copied under the mailbox lock, so the three counters belong to the same moment.
    std::lock_guard guard(enqueueLock_);
    return enqueueState_.counters;
}

}  // namespace tesmora
