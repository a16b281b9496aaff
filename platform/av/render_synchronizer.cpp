/*
 * Keeps a media timeline against the dispatch clock and drives renderers and observers from it. A
 * timebase stores an anchor, a media time paired with a clock instant, plus a rate; the current
 * time is computed from these on demand, and every change sets a new anchor and then tells the
 * change observers. The synchronizer owns one timebase, hands it to each renderer added, and uses
 * the clock's timers for removals at a given time and for periodic callbacks.
 */
#include "platform/av/render_synchronizer.h"

#include <algorithm>
#include <cmath>

namespace av {

const CMClock& CMClock::hostTimeClock() {
    static const CMClock clock;
    return clock;
}

CMTime CMClock::time() const { return CMTimeMake(dispatch::clock().now().nanoseconds(), 1000000000); }

CMTimebase::CMTimebase() : anchorInstant_(dispatch::clock().now()) {}

// While running, the result is the anchor time plus the elapsed clock time multiplied by the rate.
// At rate 0 the anchor itself is returned, with its timescale unchanged.
CMTime CMTimebase::time() const {
    std::lock_guard lock(mutex_);
    if (rate_ == 0) return anchorTime_;
    dispatch::Duration elapsed = dispatch::clock().now() - anchorInstant_;
    // Nanosecond timescale keeps every frame boundary exact for the usual rates.
    CMTime delta = CMTimeMultiplyByFloat64(CMTimeMake(elapsed.count(), 1000000000), rate_);
    // Rounded down, so that a time is not reported before it has been reached.
    return CMTimeConvertScale(CMTimeAdd(anchorTime_, delta), 1000000000,
                              CMTimeRoundingMethod::roundTowardNegativeInfinity);
}

double CMTimebase::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void CMTimebase::setRate(double rate) {
    // Read under the old rate and before locking, since time() takes the mutex itself. Making it
    // the new anchor lets the timeline go on from where it is, without a jump.
    CMTime now = time();
    {
        std::lock_guard lock(mutex_);
        anchorTime_ = now;
        anchorInstant_ = dispatch::clock().now();
        rate_ = rate;
    }
    notify();
}

void CMTimebase::setTime(CMTime t) {
    {
        std::lock_guard lock(mutex_);
        anchorTime_ = t;
        // The instant must move together with the time; otherwise the time elapsed since the old
        // anchor would be added to the new one.
        anchorInstant_ = dispatch::clock().now();
    }
    notify();
}

// Sets both under one lock, so no reader sees the new rate with the old time, and observers are
// called once instead of twice.
void CMTimebase::setRateAndTime(double rate, CMTime t) {
    {
        std::lock_guard lock(mutex_);
        anchorTime_ = t;
        anchorInstant_ = dispatch::clock().now();
        rate_ = rate;
    }
    notify();
}

// Inverse of time(): the clock instant at which the timeline reaches t. Anchored at 10 s with rate
// 2, a t of 14 s is 4 s ahead and comes 2 s after the anchor instant. There is no answer while the
// rate is zero or negative, and a time already passed gives the present instant.
std::optional<dispatch::Instant> CMTimebase::instantForTime(CMTime t) const {
    if (!t.isNumeric()) return std::nullopt;
    std::lock_guard lock(mutex_);
    dispatch::Instant now = dispatch::clock().now();
    if (rate_ <= 0) return std::nullopt;
    // Exact in nanoseconds at rate 1, so a timer set for a frame fires at the frame's instant.
    CMTime ahead = CMTimeConvertScale(CMTimeSubtract(t, anchorTime_), 1000000000,
                                      CMTimeRoundingMethod::roundTowardPositiveInfinity);
    if (!ahead.isNumeric()) return std::nullopt;
    double ns = rate_ == 1.0 ? double(ahead.value) : std::ceil(double(ahead.value) / rate_);
    // Beyond about 9.2e18 the conversion to a 64-bit integer would overflow.
    if (ns > 9.0e18) return std::nullopt;
    dispatch::Instant at = anchorInstant_ + dispatch::Duration(std::int64_t(ns));
    return std::max(at, now);
}

std::uint64_t CMTimebase::addChangeObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextObserver_++;
    observers_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(observer)));
    return id;
}

void CMTimebase::removeChangeObserver(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [id](auto& o) { return o.first == id; });
}

void CMTimebase::notify() {
    // The callbacks run from a copy with the mutex released, so they may read the timebase or add
    // and remove observers. The shared pointers keep a callback alive if it is removed meanwhile;
    // it may then still be called this once.
    std::vector<std::shared_ptr<std::function<void()>>> copy;
    {
        std::lock_guard lock(mutex_);
        for (auto& o : observers_) copy.push_back(o.second);
    }
    for (auto& f : copy) (*f)();
}

CMTime CMTimebaseGetTime(const CMTimebase& timebase) { return timebase.time(); }

// The handle given to the caller of addPeriodicTimeObserver. Its mutex guards the flag and the
// timer, which the ticks and removeTimeObserver both touch, possibly on different threads.
class AVSampleBufferRenderSynchronizer::TimeObserver {
public:
    std::mutex mutex;
    bool active = true;
    dispatch::TimerHandle timer;
};

AVSampleBufferRenderSynchronizer::AVSampleBufferRenderSynchronizer() : timebase_(std::make_shared<CMTimebase>()) {}

std::shared_ptr<AVSampleBufferRenderSynchronizer> AVSampleBufferRenderSynchronizer::create() {
    return std::shared_ptr<AVSampleBufferRenderSynchronizer>(new AVSampleBufferRenderSynchronizer());
}

float AVSampleBufferRenderSynchronizer::rate() const { return float(timebase_->rate()); }
void AVSampleBufferRenderSynchronizer::setRate(float rate) { timebase_->setRate(rate); }
void AVSampleBufferRenderSynchronizer::setRate(float rate, CMTime time) {
    // Without a usable time only the rate changes, and the timeline goes on from its current
    // position.
    if (!time.isNumeric()) {
        timebase_->setRate(rate);
        return;
    }
    timebase_->setRateAndTime(rate, time);
}
CMTime AVSampleBufferRenderSynchronizer::currentTime() const { return timebase_->time(); }

void AVSampleBufferRenderSynchronizer::addRenderer(std::shared_ptr<AVQueuedSampleBufferRendering> renderer) {
    if (!renderer) return;
    {
        std::lock_guard lock(mutex_);
        // Adding a renderer twice has no effect, so a single removal is enough to take it off.
        if (std::find(renderers_.begin(), renderers_.end(), renderer) != renderers_.end()) return;
        renderers_.push_back(renderer);
    }
    renderer->setTimebase(timebase_);
}

void AVSampleBufferRenderSynchronizer::takeOff(const std::shared_ptr<AVQueuedSampleBufferRendering>& renderer) {
    bool was = false;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(renderers_.begin(), renderers_.end(), renderer);
        if (it != renderers_.end()) {
            renderers_.erase(it);
            was = true;
        }
    }
    // Only a renderer that was found in the list loses its timebase, so a repeated or late removal
    // does not disturb one that has since been given another.
    if (was) renderer->setTimebase(nullptr);
}

void AVSampleBufferRenderSynchronizer::removeRenderer(std::shared_ptr<AVQueuedSampleBufferRendering> renderer,
                                                      CMTime time, std::function<void(bool)> completion,
                                                      dispatch::Executor* executor) {
    dispatch::Executor& ex = executor ? *executor : dispatch::mainExecutor();
    std::optional<dispatch::Instant> at;
    // Stays empty when the time is not numeric or not ahead, or when the timeline is not moving
    // forward; the renderer then comes off at once.
    if (time.isNumeric() && CMTimeCompare(time, currentTime()) > 0) at = timebase_->instantForTime(time);
    // A scheduled removal holds the synchronizer weakly and does not prolong its life; the
    // completion is called even if it is gone.
    auto job = [weak = weak_from_this(), renderer, completion = std::move(completion)]() mutable {
        if (auto self = weak.lock()) self->takeOff(renderer);
        if (completion) completion(true);
    };
    if (at) {
        dispatch::clock().schedule(*at, ex, std::move(job));
    } else {
        takeOff(renderer);
        // The renderer is already off here, but the completion still goes through the executor, as
        // it does for a scheduled removal.
        if (completion) ex.enqueue([completion = std::move(completion)] { completion(true); });
    }
}

std::vector<std::shared_ptr<AVQueuedSampleBufferRendering>> AVSampleBufferRenderSynchronizer::renderers() const {
    std::lock_guard lock(mutex_);
    return renderers_;
}

// Builds a tick that calls the block and then schedules itself again. The executor is captured by
// reference, so it must outlive the observation. An interval that is not numeric or not positive
// gives an observer that never fires.
std::shared_ptr<AVSampleBufferRenderSynchronizer::TimeObserver>
AVSampleBufferRenderSynchronizer::addPeriodicTimeObserver(CMTime interval, dispatch::Executor& executor,
                                                          std::function<void(CMTime)> block) {
    auto observer = std::make_shared<TimeObserver>();
    if (!interval.isNumeric() || CMTimeCompare(interval, kCMTimeZero) <= 0) return observer;
    auto period = dispatch::Duration(std::int64_t(interval.seconds() * 1e9));
    auto shared = std::make_shared<std::function<void()>>();
    // The tick refers to itself weakly, as a strong reference would be a cycle that is never
    // freed. What keeps it alive is the job of the pending timer.
    std::weak_ptr<std::function<void()>> weakTick = shared;
    *shared = [weak = weak_from_this(), observer, &executor, block = std::move(block), period, weakTick] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(observer->mutex);
            if (!observer->active) return;
        }
        // Called without the observer's lock, so the block may remove its own observer.
        if (self->rate() != 0) block(self->currentTime());
        // Checked again because the block, or another thread, may have removed the observer in the
        // meantime; rescheduling would bring it back.
        std::lock_guard lock(observer->mutex);
        if (!observer->active) return;
        auto tick = weakTick.lock();
        if (!tick) return;
        double r = std::abs(self->rate());
        // The interval is in timeline time, so it is divided by the speed: 1 s at rate 2 means a
        // timer of 0.5 s. At rate 0 the ticks go on at the plain interval without calling the
        // block, which lets callbacks resume once the rate changes.
        auto next = r > 0 ? dispatch::Duration(std::int64_t(double(period.count()) / r)) : period;
        observer->timer = dispatch::clock().scheduleAfter(next, executor, [tick] { (*tick)(); });
    };
    {
        // Held while the timer is stored, because the first tick may run on another thread and
        // store its successor in the same field.
        std::lock_guard lock(observer->mutex);
        observer->timer = dispatch::clock().scheduleAfter(period, executor, [shared] { (*shared)(); });
    }
    return observer;
}

void AVSampleBufferRenderSynchronizer::removeTimeObserver(const std::shared_ptr<TimeObserver>& observer) {
    if (!observer) return;
    std::lock_guard lock(observer->mutex);
    // Cancelling alone would not stop a tick that is already running; the flag keeps it from
    // scheduling the next one.
    observer->active = false;
    observer->timer.cancel();
}

}  // namespace av
