/*
 * Writes queued float PCM to an AudioOutput in step with a CMTimebase. enqueue checks a sample and
 * appends it as a Chunk; tick then takes the due part out of the queue under the mutex and hands
 * copies to the output after releasing it. tick re-arms itself while the timeline runs, and the
 * timebase's change observer re-arms it after a stop, so nothing is written until setTimebase has
 * been called. The shared data lives in State, which timers, observers and ready callbacks reach
 * through weak pointers, so they do nothing once it is gone.
 */
#include "platform/av/audio_renderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/av/video_renderer.h"

namespace av {

namespace {
// Delay between two ticks. The output's lead has to cover at least this much, or the device can
// run dry between writes.
constexpr auto kTick = std::chrono::milliseconds(10);
}

// Methods ending in Locked expect the caller to hold mutex, which is not recursive. The object
// must be owned by a shared_ptr, or weak_from_this yields an empty pointer and the callbacks do
// nothing.
struct AVSampleBufferAudioRenderer::State : std::enable_shared_from_this<State> {
    // One accepted sample. written grows from 0 to frames, by playing or by skipping, and tick
    // pops the chunk when the two are equal.
    struct Chunk {
        CMTime pts;
        double rate;
        std::uint32_t channels;
        CMBlockBuffer data;
        std::size_t frames;
        std::size_t written = 0;  // frames already given to the output
    };
    dispatch::Executor* executor = nullptr;
    std::shared_ptr<AudioOutput> output;
    mutable std::mutex mutex;
    std::deque<Chunk> queue;
    double capacitySeconds = 1.0;
    AVQueuedSampleBufferRenderingStatus status = AVQueuedSampleBufferRenderingStatus::unknown;
    std::optional<OSStatus> error;
    float volume = 1;
    bool muted = false;
    // Format of the last frames taken for writing. An accepted chunk has at least one channel, so
    // the initial 0 makes the first write configure the output.
    double configuredRate = 0;
    std::uint32_t configuredChannels = 0;
    // Result of the last configure. While false, tick still consumes the queue but writes nothing,
    // until a change of format calls configure again.
    bool outputUsable = true;
    CMTime renderedEnd = kCMTimeInvalid;
    std::uint64_t underruns = 0;
    std::uint64_t skippedFrames = 0;
    bool wasStarved = false;
    std::shared_ptr<CMTimebase> timebase;
    std::uint64_t timebaseObserver = 0;
    dispatch::TimerHandle timer;
    dispatch::Executor* readyExecutor = nullptr;
    // Shared so that its address identifies one request: a queued callback compares it to learn
    // whether the request was replaced or stopped.
    std::shared_ptr<std::function<void()>> readyBlock;
    bool readyQueued = false;

    // Divides by each chunk's own rate, so chunks of different rates add up. A chunk with 24000
    // unwritten frames at 48000 Hz counts as 0.5 s.
    double queuedSecondsLocked() const {
        double s = 0;
        for (const Chunk& c : queue) s += double(c.frames - c.written) / c.rate;
        return s;
    }
    bool readyLocked() const {
        return status != AVQueuedSampleBufferRenderingStatus::failed && queuedSecondsLocked() < capacitySeconds;
    }

    // Queues at most one call for the current request, however many ticks ask. The block runs
    // without the mutex, so it may call enqueue. enqueue does not signal again; the next call
    // comes from a later tick or flush, so a block that adds one short sample per call can fall
    // behind.
    void signalReadyLocked() {
        if (!readyBlock || readyQueued || !readyLocked()) return;
        readyQueued = true;
        readyExecutor->enqueue([weak = weak_from_this(), block = readyBlock] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex);
                self->readyQueued = false;
                if (self->readyBlock != block) return;
            }
            (*block)();
        });
    }

    // Cancelling first keeps a single tick pending, even when the observer and tick both re-arm.
    // At rate 0 no timer is left, and only a timebase change or a new timebase starts ticking
    // again.
    void scheduleTickLocked() {
        timer.cancel();
        if (!timebase || timebase->rate() == 0) return;
        timer = dispatch::clock().scheduleAfter(kTick, *executor, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tick();
        });
    }

    // Holds its own copy of the samples, because the chunk may be popped or flushed before the
    // output is called.
    struct Write {
        std::vector<float> samples;
        std::size_t frames;
        CMTime pts;
    };

    void tick() {
        std::vector<Write> writes;
        std::shared_ptr<AudioOutput> out;
        bool configure = false;
        double rate = 0;
        std::uint32_t channels = 0;
        float gain = 1;
        {
            std::lock_guard lock(mutex);
            if (!timebase) return;
            CMTime heard = timebase->time();
            // Two times are in play: heard is the timeline's present and decides what is too late,
            // now is ahead of it by the lead and decides what is due.
            CMTime now = output ? CMTimeAdd(heard, output->lead()) : heard;
            // Sound more than a moment older than what is being heard came too late: skip it
            // rather than delay everything after it.
            CMTime skipBefore = CMTimeSubtract(heard, CMTimeMake(20, 1000));
            // Takes chunks in enqueue order without sorting, so a front chunk that starts in the
            // future holds back those behind it.
            while (!queue.empty()) {
                Chunk& c = queue.front();
                if (CMTimeCompare(c.pts, now) > 0) break;
                // Negative when the chunk starts after skipBefore, and then nothing is skipped.
                // With a chunk at 1.000 s and 48000 Hz, heard at 1.070 s gives 2400 stale frames;
                // if 1920 were written, 480 are skipped.
                std::int64_t staleFrames = std::int64_t(CMTimeGetSeconds(CMTimeSubtract(skipBefore, c.pts)) * c.rate);
                if (staleFrames > std::int64_t(c.written)) {
                    std::size_t skipTo = std::size_t(std::min<std::int64_t>(staleFrames, std::int64_t(c.frames)));
                    skippedFrames += skipTo - c.written;
                    c.written = skipTo;
                }
                // Adding 0.5 rounds to the nearest frame, so a product just under a whole number
                // does not lose one. For a chunk at 1.000 s and 48000 Hz, now at 1.050 s gives
                // 2400; with 1920 already written, 480 frames go out, stamped 1.040 s.
                std::int64_t dueFrames = std::int64_t(CMTimeGetSeconds(CMTimeSubtract(now, c.pts)) * c.rate + 0.5);
                std::size_t upTo = std::size_t(std::clamp<std::int64_t>(dueFrames, 0, std::int64_t(c.frames)));
                if (upTo > c.written) {
                    if (c.rate != configuredRate || c.channels != configuredChannels) {
                        configure = true;
                        configuredRate = c.rate;
                        configuredChannels = c.channels;
                    }
                    const float* base = reinterpret_cast<const float*>(c.data->data());
                    Write w;
                    w.frames = upTo - c.written;
                    // Offsets are in floats, not frames, as the channels are interleaved: frame
                    // 1920 of a stereo chunk starts at float 3840.
                    w.samples.assign(base + c.written * c.channels, base + upTo * c.channels);
                    w.pts = CMTimeAdd(c.pts, CMTimeMake(std::int64_t(c.written), std::int32_t(c.rate)));
                    writes.push_back(std::move(w));
                    c.written = upTo;
                    renderedEnd = CMTimeAdd(c.pts, CMTimeMake(std::int64_t(upTo), std::int32_t(c.rate)));
                }
                // A chunk with frames left is not due beyond this point, so the ones behind it
                // wait for a later tick.
                if (c.written < c.frames) break;
                queue.pop_front();
            }
            // A dry spell counts once, on its first tick: five empty ticks in a row add 1. The
            // tick that takes the last frames is not starved, since it has writes.
            bool starved = writes.empty() && queue.empty() && status == AVQueuedSampleBufferRenderingStatus::rendering;
            if (starved && !wasStarved) ++underruns;
            wasStarved = starved;
            out = output;
            rate = configuredRate;
            channels = configuredChannels;
            gain = muted ? 0.0f : volume;
            scheduleTickLocked();
            signalReadyLocked();
        }
        // Without an output the queue has still been drained and renderedEnd moved on, so the
        // producer keeps being asked for data.
        if (!out) return;
        if (configure) {
            // Called without the mutex, so enqueue and the getters need not wait while a device
            // opens.
            bool ok = out->configure(rate, channels);
            std::lock_guard lock(mutex);
            outputUsable = ok;
        }
        out->setVolume(gain);
        bool usable;
        {
            std::lock_guard lock(mutex);
            usable = outputUsable;
        }
        if (!usable) return;
        for (Write& w : writes) out->write(w.samples.data(), w.frames, w.pts);
    }
};

// The executor is kept as a plain pointer and must outlive the renderer and its pending ticks.
std::shared_ptr<AVSampleBufferAudioRenderer> AVSampleBufferAudioRenderer::create(dispatch::Executor& executor,
                                                                                 std::shared_ptr<AudioOutput> output) {
    std::shared_ptr<AVSampleBufferAudioRenderer> r(new AVSampleBufferAudioRenderer());
    r->state_ = std::make_shared<State>();
    r->state_->executor = &executor;
    r->state_->output = std::move(output);
    return r;
}

// Callbacks already queued may still run afterwards; they find the weak pointer expired or the
// timer gone.
AVSampleBufferAudioRenderer::~AVSampleBufferAudioRenderer() {
    std::lock_guard lock(state_->mutex);
    state_->timer.cancel();
    if (state_->timebase) state_->timebase->removeChangeObserver(state_->timebaseObserver);
}

// A sample without data or format is ignored, while an unsupported format or a non-numeric time
// sets failed, which refuses further samples until flush. The capacity is not enforced here: a
// producer that ignores isReadyForMoreMediaData can queue more.
void AVSampleBufferAudioRenderer::enqueue(const CMSampleBuffer::Ref& sample) {
    if (!sample || !sample->dataBuffer() || !sample->formatDescription()) return;
    const auto& asbd = sample->formatDescription()->audioStreamBasicDescription();
    std::lock_guard lock(state_->mutex);
    if (state_->status == AVQueuedSampleBufferRenderingStatus::failed) return;
    bool pcmFloat = asbd.mFormatID == kAudioFormatLinearPCM && (asbd.mFormatFlags & kAudioFormatFlagIsFloat) &&
                    !(asbd.mFormatFlags & kAudioFormatFlagIsNonInterleaved) && asbd.mBitsPerChannel == 32 &&
                    asbd.mChannelsPerFrame > 0;
    if (!pcmFloat || !sample->presentationTimeStamp().isNumeric()) {
        state_->status = AVQueuedSampleBufferRenderingStatus::failed;
        state_->error = kAudioRendererUnsupportedFormatErr;
        return;
    }
    // Four bytes per float: 3840 bytes of stereo make 480 frames. Bytes short of a whole frame are
    // left out by the division.
    std::size_t frames = sample->dataBuffer()->size() / (4 * asbd.mChannelsPerFrame);
    if (frames == 0) return;
    state_->queue.push_back(
        {sample->presentationTimeStamp(), asbd.mSampleRate, asbd.mChannelsPerFrame, sample->dataBuffer(), frames, 0});
    state_->status = AVQueuedSampleBufferRenderingStatus::rendering;
}

bool AVSampleBufferAudioRenderer::isReadyForMoreMediaData() const {
    std::lock_guard lock(state_->mutex);
    return state_->readyLocked();
}

// Sends no ready signal itself; a raised capacity is noticed at the next tick or flush.
void AVSampleBufferAudioRenderer::setCapacitySeconds(double seconds) {
    std::lock_guard lock(state_->mutex);
    state_->capacitySeconds = seconds;
}

bool AVSampleBufferAudioRenderer::hasSufficientMediaDataForReliablePlaybackStart() const {
    std::lock_guard lock(state_->mutex);
    // The smaller limit matters for capacities under 0.25 s: a producer that stops when the queue
    // is full at 0.1 s would otherwise never reach the threshold.
    return state_->queuedSecondsLocked() >= std::min(0.25, state_->capacitySeconds);
}

void AVSampleBufferAudioRenderer::requestMediaDataWhenReady(dispatch::Executor& executor, std::function<void()> block) {
    std::lock_guard lock(state_->mutex);
    state_->readyExecutor = &executor;
    state_->readyBlock = std::make_shared<std::function<void()>>(std::move(block));
    state_->readyQueued = false;
    state_->signalReadyLocked();
}

void AVSampleBufferAudioRenderer::stopRequestingMediaData() {
    std::lock_guard lock(state_->mutex);
    state_->readyBlock.reset();
}

// Keeps the timebase, the ready request, the counters and renderedEnd. Clearing a failed status
// here is what lets enqueue accept samples again.
void AVSampleBufferAudioRenderer::flush() {
    std::shared_ptr<AudioOutput> out;
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.clear();
        state_->wasStarved = false;
        if (state_->status == AVQueuedSampleBufferRenderingStatus::failed) {
            state_->status = AVQueuedSampleBufferRenderingStatus::unknown;
            state_->error.reset();
        }
        out = state_->output;
        state_->signalReadyLocked();
    }
    if (out) out->flush();
}

// Works on whole chunks by their start. With chunks at 0, 1 and 2 s and a time of 1.5 s, only the
// last goes. Sound already given to the output is left alone.
void AVSampleBufferAudioRenderer::flushFromSourceTime(CMTime time, std::function<void(bool)> completion) {
    {
        std::lock_guard lock(state_->mutex);
        std::erase_if(state_->queue, [&](const State::Chunk& c) { return CMTimeCompare(c.pts, time) >= 0; });
        state_->signalReadyLocked();
    }
    if (completion) state_->executor->enqueue([completion = std::move(completion)] { completion(true); });
}

AVQueuedSampleBufferRenderingStatus AVSampleBufferAudioRenderer::status() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}

std::optional<OSStatus> AVSampleBufferAudioRenderer::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

float AVSampleBufferAudioRenderer::volume() const {
    std::lock_guard lock(state_->mutex);
    return state_->volume;
}

// Reaches the output at the next tick, so a change made while the timeline is stopped waits until
// it runs.
void AVSampleBufferAudioRenderer::setVolume(float v) {
    std::lock_guard lock(state_->mutex);
    state_->volume = std::clamp(v, 0.0f, 1.0f);
}

bool AVSampleBufferAudioRenderer::isMuted() const {
    std::lock_guard lock(state_->mutex);
    return state_->muted;
}

// Leaves volume as it is, so unmuting brings back the earlier level.
void AVSampleBufferAudioRenderer::setMuted(bool m) {
    std::lock_guard lock(state_->mutex);
    state_->muted = m;
}

CMTime AVSampleBufferAudioRenderer::renderedEndTime() const {
    std::lock_guard lock(state_->mutex);
    return state_->renderedEnd;
}

std::uint64_t AVSampleBufferAudioRenderer::lateFramesSkipped() const {
    std::lock_guard lock(state_->mutex);
    return state_->skippedFrames;
}

std::uint64_t AVSampleBufferAudioRenderer::underrunCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->underruns;
}

// The old observer is removed first, or the previous timeline would go on re-arming ticks. A null
// timebase stops ticking, because scheduleTickLocked cancels the timer and returns.
void AVSampleBufferAudioRenderer::setTimebase(std::shared_ptr<CMTimebase> timebase) {
    std::lock_guard lock(state_->mutex);
    if (state_->timebase) state_->timebase->removeChangeObserver(state_->timebaseObserver);
    state_->timebase = timebase;
    state_->timebaseObserver = 0;
    if (timebase) {
        std::weak_ptr<State> weak = state_;
        state_->timebaseObserver = timebase->addChangeObserver([weak] {
            auto s = weak.lock();
            if (!s) return;
            std::lock_guard lock(s->mutex);
            s->scheduleTickLocked();
        });
    }
    state_->scheduleTickLocked();
}

std::shared_ptr<CMTimebase> AVSampleBufferAudioRenderer::timebase() const {
    std::lock_guard lock(state_->mutex);
    return state_->timebase;
}

}  // namespace av
