/*
 * Shows each picture when a timeline reaches its time. Samples that already carry an image go
 * straight into a queue sorted by presentation time; compressed ones pass through a decompression
 * session whose callback fills the same queue. Passes on the executor take what is due, give the
 * newest to the output and set a timer for the next. One mutex guards the shared state and is
 * released before output and notifications run, since these may call back into the renderer. Each
 * flush starts a new generation, and decoder results from an earlier one are ignored.
 */
#include "platform/av/video_renderer.h"

#include <algorithm>

#include "platform/foundation/notification_center.h"

namespace av {

// Kept apart from the renderer and held by shared_ptr, so that executor tasks, timers, decoder
// callbacks and the timebase observer can hold weak pointers to it. Once it is gone they find
// nothing to lock and return.
struct AVSampleBufferVideoRenderer::State : std::enable_shared_from_this<State> {
    struct Picture {
        CMTime pts;
        CVPixelBuffer::Ref image;
        bool immediately = false;
    };

    // These three are set while the renderer is constructed and not changed afterwards, so they
    // are read without the mutex.
    dispatch::Executor* executor = nullptr;
    std::shared_ptr<VideoOutput> output;
    const void* owner = nullptr;

    // Guards the fields below. It is not recursive: methods ending in Locked expect it held and
    // must not call schedulePresent, which takes it.
    mutable std::mutex mutex;
    std::deque<Picture> queue;  // by presentation time
    // Samples handed to the decoder and not yet answered. They count against the capacity, so a
    // feeder cannot run far ahead of a slow decoder.
    std::size_t inFlight = 0;
    std::size_t capacity = 16;
    VTDecompressionSession::Ref session;
    CMFormatDescription::Ref sessionFormat;
    std::uint64_t generation = 1;
    bool requiresFlush = false;
    AVQueuedSampleBufferRenderingStatus status = AVQueuedSampleBufferRenderingStatus::unknown;
    std::optional<OSStatus> error;
    AVVideoPerformanceMetrics metrics;
    std::vector<PresentationEvent> log;
    CVPixelBuffer::Ref displayed;
    // Presentation time of the picture last shown. A flush makes it invalid, which lets earlier
    // pictures show after a seek backwards.
    CMTime lastDisplayed = kCMTimeInvalid;
    std::shared_ptr<CMTimebase> timebase;
    std::uint64_t timebaseObserver = 0;
    dispatch::TimerHandle timer;
    bool presentQueued = false;
    dispatch::Executor* readyExecutor = nullptr;
    std::shared_ptr<std::function<void()>> readyBlock;
    bool readyQueued = false;
    bool readyForDisplay = false;

    // With a capacity of 16, ten queued pictures and six samples in the decoder make 16, which is
    // not ready; showing or dropping one makes it ready again.
    bool readyLocked() const { return !requiresFlush && queue.size() + inFlight < capacity; }

    // Decoders answer out of presentation order: pictures arriving as 0, 3, 1, 2 end up as 0, 1,
    // 2, 3. With equal times the later arrival goes behind, so it counts as the newer one when
    // both fall due.
    void insertLocked(Picture p) {
        auto it = std::upper_bound(queue.begin(), queue.end(), p.pts,
                                   [](const CMTime& t, const Picture& q) { return CMTimeCompare(t, q.pts) < 0; });
        queue.insert(it, std::move(p));
    }

    // Asks for a presentation pass on the executor (coalesced).
    void schedulePresent() {
        {
            std::lock_guard lock(mutex);
            if (presentQueued) return;
            presentQueued = true;
        }
        executor->enqueue([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->present();
        });
    }

    // Queues one call of the feeder's block if there is room. The block is not called again until
    // something signals anew, so it should enqueue until the renderer is no longer ready. The
    // executor must run the task later, not inside enqueue, because the task takes the mutex held
    // here.
    void signalReadyLocked() {
        if (!readyBlock || readyQueued || !readyLocked()) return;
        readyQueued = true;
        readyExecutor->enqueue([weak = weak_from_this(), block = readyBlock] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex);
                self->readyQueued = false;
                // The block may have been stopped or replaced while this call waited. Comparing
                // pointers tells the two apart, and the stale block is not run.
                if (self->readyBlock != block) return;
            }
            (*block)();
        });
    }

    // One presentation pass: takes the due pictures off the queue, shows at most one, logs the
    // others as dropped and arranges the next pass. Must run on the executor, as it calls the
    // output.
    void present() {
        CVPixelBuffer::Ref show;
        CMTime showTime;
        bool becameReady = false;
        {
            std::lock_guard lock(mutex);
            // Cleared before the queue is read, so a picture added after this pass asks for
            // another one.
            presentQueued = false;
            timer.cancel();
            // Without a timebase nothing can be due. The pictures stay queued until setTimebase
            // schedules a pass.
            if (!timebase) return;
            CMTime now = timebase->time();
            std::vector<Picture> due;
            while (!queue.empty() && (queue.front().immediately || CMTimeCompare(queue.front().pts, now) <= 0)) {
                due.push_back(std::move(queue.front()));
                queue.pop_front();
            }
            if (!due.empty()) {
                Picture& newest = due.back();
                // All but the last are overtaken. If 5, 6, 7 and 8 are due together, 5 to 7 are
                // logged as dropped and 8 goes on to the check below.
                for (std::size_t i = 0; i + 1 < due.size(); ++i) {
                    log.push_back({PresentationEvent::Kind::dropped, due[i].pts, now});
                    ++metrics.numberOfDroppedFrames;
                    ++metrics.totalNumberOfFrames;
                }
                if (lastDisplayed.isValid() && CMTimeCompare(newest.pts, lastDisplayed) < 0 && !newest.immediately) {
                    // Older than what is on screen already: never step back.
                    log.push_back({PresentationEvent::Kind::dropped, newest.pts, now});
                    ++metrics.numberOfDroppedFrames;
                    ++metrics.totalNumberOfFrames;
                } else {
                    log.push_back({PresentationEvent::Kind::displayed, newest.pts, now});
                    ++metrics.totalNumberOfFrames;
                    // A picture for 0.32 s shown at 0.36 s adds 0.04 s. One marked for immediate
                    // display has no lateness to measure.
                    if (!newest.immediately)
                        metrics.totalAccumulatedFrameDelay += std::max(0.0, CMTimeSubtract(now, newest.pts).seconds());
                    displayed = newest.image;
                    lastDisplayed = newest.pts;
                    show = newest.image;
                    showTime = newest.pts;
                    if (!readyForDisplay) becameReady = readyForDisplay = true;
                }
            }
            if (!queue.empty()) {
                // No instant means no timer. The next pass then comes from a new picture, a
                // decoder answer or a change of the timebase, whose observer schedules one.
                if (auto at = timebase->instantForTime(queue.front().pts)) {
                    // Rounding may leave the timeline a hair short of a frame it says is due:
                    // look again a moment later rather than spinning at this instant.
                    if (*at <= dispatch::clock().now()) *at = dispatch::clock().now() + std::chrono::microseconds(1);
                    timer = dispatch::clock().schedule(*at, *executor, [weak = weak_from_this()] {
                        if (auto self = weak.lock()) self->present();
                    });
                }
            }
            // The pictures taken above have freed room, so the feeder may be called again.
            signalReadyLocked();
        }
        if (show && output) output->display(show, showTime);
        if (becameReady)
            foundation::NotificationCenter::defaultCenter().post(
                AVSampleBufferDisplayLayerReadyForDisplayDidChangeNotification, owner);
    }

    // Takes the decoder's answer for one sample, or a refused submission passed on by enqueue. A
    // lost session blocks decoding until a flush, another error counts as a corrupted frame, and a
    // picture joins the queue. A frame decoded without output just gives back its place.
    void onDecoded(std::uint64_t gen, OSStatus status, VTDecodeInfoFlags info, CVPixelBuffer::Ref image, CMTime pts) {
        bool failed = false, flushChanged = false;
        {
            std::lock_guard lock(mutex);
            // Answers from before a flush must not touch the new period's queue or inFlight, which
            // the flush has already set to zero.
            if (gen != generation) return;
            // enqueue can reset the count without a new generation when it discards a session, so
            // a late answer may find zero here. The check keeps the unsigned value from wrapping.
            if (inFlight > 0) --inFlight;
            if (status == kVTInvalidSessionErr) {
                // Several samples may report the same lost session; the notification goes out for
                // the first one.
                if (!requiresFlush) flushChanged = true;
                requiresFlush = true;
            } else if (status != noErr) {
                ++metrics.numberOfCorruptedFrames;
                failed = true;
            } else if (image && !(info & kVTDecodeInfo_FrameDropped)) {
                insertLocked({pts, std::move(image), false});
                if (status == noErr && this->status == AVQueuedSampleBufferRenderingStatus::unknown)
                    this->status = AVQueuedSampleBufferRenderingStatus::rendering;
            }
            // A decoded picture moves from inFlight to the queue and leaves the sum unchanged.
            // Room appears here when a sample failed or gave no picture.
            signalReadyLocked();
        }
        auto& center = foundation::NotificationCenter::defaultCenter();
        if (failed)
            center.post(AVSampleBufferVideoRendererDidFailToDecodeNotification, owner,
                        {{std::string(AVSampleBufferVideoRendererDidFailToDecodeNotificationErrorKey), status}});
        if (flushChanged)
            center.post(AVSampleBufferVideoRendererRequiresFlushToResumeDecodingDidChangeNotification, owner);
        schedulePresent();
    }
};

AVSampleBufferVideoRenderer::AVSampleBufferVideoRenderer(dispatch::Executor& executor,
                                                         std::shared_ptr<VideoOutput> output)
    : state_(std::make_shared<State>()) {
    state_->executor = &executor;
    state_->output = std::move(output);
    state_->owner = this;
}

std::shared_ptr<AVSampleBufferVideoRenderer> AVSampleBufferVideoRenderer::create(dispatch::Executor& executor,
                                                                                 std::shared_ptr<VideoOutput> output) {
    // The constructor is private, so make_shared could not reach it.
    return std::shared_ptr<AVSampleBufferVideoRenderer>(new AVSampleBufferVideoRenderer(executor, std::move(output)));
}

AVSampleBufferVideoRenderer::~AVSampleBufferVideoRenderer() {
    VTDecompressionSession::Ref session;
    {
        std::lock_guard lock(state_->mutex);
        // Moved out under the lock but invalidated after it, because the session's callback takes
        // the same mutex.
        session = std::move(state_->session);
        state_->timer.cancel();
        if (state_->timebase) state_->timebase->removeChangeObserver(state_->timebaseObserver);
    }
    if (session) session->invalidate();
}

// Accepts a sample from any thread. Readiness is not checked here: the capacity is advice to the
// feeder, and samples beyond it are still taken.
void AVSampleBufferVideoRenderer::enqueue(const CMSampleBuffer::Ref& sample) {
    if (!sample) return;
    bool immediately = false;
    if (auto v = sample->sampleAttachment(kCMSampleAttachmentKey_DisplayImmediately); v && v->boolValue())
        immediately = *v->boolValue();
    bool hidden = false;
    if (auto v = sample->sampleAttachment(kCMSampleAttachmentKey_DoNotDisplay); v && v->boolValue())
        hidden = *v->boolValue();
    if (sample->imageBuffer()) {
        // A hidden picture that is already decoded has no use, unlike a hidden compressed sample,
        // which later ones may refer to.
        if (hidden) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->insertLocked({sample->presentationTimeStamp(), sample->imageBuffer(), immediately});
            if (state_->status == AVQueuedSampleBufferRenderingStatus::unknown)
                state_->status = AVQueuedSampleBufferRenderingStatus::rendering;
        }
        state_->schedulePresent();
        return;
    }
    const auto& format = sample->formatDescription();
    if (!format) return;
    VTDecompressionSession::Ref retired;
    {
        std::lock_guard lock(state_->mutex);
        // Taking the session out under the lock makes sure that one thread alone retires it. The
        // generation stays the same, so the pictures it still delivers pass the check in
        // onDecoded.
        if (state_->session && !state_->session->canAcceptFormatDescription(format))
            retired = std::move(state_->session);
    }
    if (retired) {
        // A new format (a resolution change, another codec): the old session hands over every
        // picture it still holds before it goes. Not under the lock: its pictures take it.
        retired->finishDelayedFrames();
        retired->invalidate();
    }
    VTDecompressionSession::Ref session;
    std::uint64_t gen;
    {
        std::lock_guard lock(state_->mutex);
        // The lock was released in between, so the state is read afresh. Compressed samples are
        // silently discarded until a flush clears either condition.
        if (state_->requiresFlush || state_->status == AVQueuedSampleBufferRenderingStatus::failed) return;
        gen = state_->generation;
        if (state_->session && !state_->session->canAcceptFormatDescription(format)) {
            // Another thread raced a different format in: take the simple way out.
            state_->session->invalidate();
            state_->session.reset();
            state_->inFlight = 0;
        }
        if (!state_->session) {
            // A weak pointer, since the State owns the session and the session owns this callback;
            // a strong one would keep both alive for good.
            std::weak_ptr<State> weak = state_;
            OSStatus status = VTDecompressionSession::create(
                format, {}, {},
                [weak](void* refCon, OSStatus st, VTDecodeInfoFlags info, CVPixelBuffer::Ref image, CMTime pts,
                       CMTime) {
                    if (auto s = weak.lock())
                        s->onDecoded(std::uint64_t(reinterpret_cast<std::uintptr_t>(refCon)), st, info,
                                     std::move(image), pts);
                },
                state_->session);
            if (status != noErr) {
                // Failing to create a session is what fails the renderer; errors on single samples
                // leave the status alone.
                state_->status = AVQueuedSampleBufferRenderingStatus::failed;
                state_->error = status;
                return;
            }
            state_->sessionFormat = format;
        }
        session = state_->session;
        // Counted before submission, so that an answer arriving at once finds its sample in the
        // count.
        ++state_->inFlight;
    }
    // A hidden sample is decoded for its references only (the pictures before a seek target).
    VTDecodeFrameFlags flags = kVTDecodeFrame_EnableAsynchronousDecompression | kVTDecodeFrame_EnableTemporalProcessing;
    if (hidden) flags |= kVTDecodeFrame_DoNotOutputFrame;
    // Called without the lock, as the callback takes it. The generation travels as the pointer
    // value itself and comes back as refCon; it is not dereferenced.
    OSStatus status = session->decodeFrame(sample, flags, reinterpret_cast<void*>(std::uintptr_t(gen)), nullptr);
    // A refused submission takes the path of a failed decode, which gives back the place in
    // inFlight and reports the error.
    if (status != noErr) state_->onDecoded(gen, status, 0, nullptr, sample->presentationTimeStamp());
}

bool AVSampleBufferVideoRenderer::isReadyForMoreMediaData() const {
    std::lock_guard lock(state_->mutex);
    return state_->readyLocked();
}

// At least 1, since a capacity of 0 would leave the renderer forever unready. Raising it does not
// call the feeder by itself; the next signal does.
void AVSampleBufferVideoRenderer::setCapacity(std::size_t samples) {
    std::lock_guard lock(state_->mutex);
    state_->capacity = std::max<std::size_t>(1, samples);
}

// One decoded picture waiting is enough. Samples still in the decoder and the picture already
// shown do not count.
bool AVSampleBufferVideoRenderer::hasSufficientMediaDataForReliablePlaybackStart() const {
    std::lock_guard lock(state_->mutex);
    return !state_->queue.empty();
}

// Replaces an earlier block. If there is room now, the first call is queued at once rather than at
// the next change.
void AVSampleBufferVideoRenderer::requestMediaDataWhenReady(dispatch::Executor& executor, std::function<void()> block) {
    std::lock_guard lock(state_->mutex);
    state_->readyExecutor = &executor;
    state_->readyBlock = std::make_shared<std::function<void()>>(std::move(block));
    state_->readyQueued = false;
    state_->signalReadyLocked();
}

// A call already queued is dropped too, as its block no longer matches.
void AVSampleBufferVideoRenderer::stopRequestingMediaData() {
    std::lock_guard lock(state_->mutex);
    state_->readyBlock.reset();
}

void AVSampleBufferVideoRenderer::flush() { flushRemovingDisplayedImage(false); }

// Starts a new period: waiting pictures, pending decodes, a required flush and a failed status all
// go. The metrics, the log and the feeder's block stay, and so does the picture on screen unless
// its removal is asked for.
void AVSampleBufferVideoRenderer::flushRemovingDisplayedImage(bool removeDisplayedImage) {
    VTDecompressionSession::Ref old;
    bool flushChanged = false;
    bool noLongerReady = false;
    {
        std::lock_guard lock(state_->mutex);
        // Must change together with inFlight and the queue, under one lock, or a late answer could
        // slip an old picture into the new period.
        ++state_->generation;
        old = std::move(state_->session);
        state_->queue.clear();
        state_->inFlight = 0;
        state_->timer.cancel();
        state_->lastDisplayed = kCMTimeInvalid;
        if (state_->requiresFlush) flushChanged = true;
        state_->requiresFlush = false;
        if (state_->status == AVQueuedSampleBufferRenderingStatus::failed) {
            state_->status = AVQueuedSampleBufferRenderingStatus::unknown;
            state_->error.reset();
        }
        bool wasReady = state_->readyForDisplay;
        if (removeDisplayedImage) {
            state_->displayed.reset();
            state_->readyForDisplay = false;
            noLongerReady = wasReady;
        }
        state_->signalReadyLocked();
    }
    if (old) old->invalidate();
    if (removeDisplayedImage && state_->output) state_->output->clear();
    if (flushChanged)
        foundation::NotificationCenter::defaultCenter().post(
            AVSampleBufferVideoRendererRequiresFlushToResumeDecodingDidChangeNotification, this);
    if (noLongerReady)
        foundation::NotificationCenter::defaultCenter().post(
            AVSampleBufferDisplayLayerReadyForDisplayDidChangeNotification, this);
}

bool AVSampleBufferVideoRenderer::isReadyForDisplay() const {
    std::lock_guard lock(state_->mutex);
    return state_->readyForDisplay;
}

bool AVSampleBufferVideoRenderer::requiresFlushToResumeDecoding() const {
    std::lock_guard lock(state_->mutex);
    return state_->requiresFlush;
}

AVQueuedSampleBufferRenderingStatus AVSampleBufferVideoRenderer::status() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}

std::optional<OSStatus> AVSampleBufferVideoRenderer::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

CVPixelBuffer::Ref AVSampleBufferVideoRenderer::copyDisplayedPixelBuffer() const {
    std::lock_guard lock(state_->mutex);
    return state_->displayed;
}

AVVideoPerformanceMetrics AVSampleBufferVideoRenderer::videoPerformanceMetrics() const {
    std::lock_guard lock(state_->mutex);
    return state_->metrics;
}

std::vector<PresentationEvent> AVSampleBufferVideoRenderer::presentationLog() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// The wait is done without the lock, which the awaited callbacks need. The pictures are then
// queued; showing them still takes a pass on the executor.
void AVSampleBufferVideoRenderer::waitForPendingDecodes() {
    VTDecompressionSession::Ref session;
    {
        std::lock_guard lock(state_->mutex);
        session = state_->session;
    }
    if (session) session->waitUntilSubmittedSamplesProcessed();
}

// Moves the renderer to another timeline, or detaches it when null. The old observer and timer are
// removed first, so the former timeline no longer triggers passes.
void AVSampleBufferVideoRenderer::setTimebase(std::shared_ptr<CMTimebase> timebase) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->timebase) state_->timebase->removeChangeObserver(state_->timebaseObserver);
        state_->timebase = timebase;
        state_->timebaseObserver = 0;
        state_->timer.cancel();
        if (timebase) {
            std::weak_ptr<State> weak = state_;
            // Changes such as a new rate alter when pictures fall due, so each one asks for a pass
            // that sets the timer again. The observer must not run inside addChangeObserver,
            // because it takes the mutex held here.
            state_->timebaseObserver = timebase->addChangeObserver([weak] {
                if (auto s = weak.lock()) s->schedulePresent();
            });
        }
    }
    if (timebase) state_->schedulePresent();
}

std::shared_ptr<CMTimebase> AVSampleBufferVideoRenderer::timebase() const {
    std::lock_guard lock(state_->mutex);
    return state_->timebase;
}

}  // namespace av
