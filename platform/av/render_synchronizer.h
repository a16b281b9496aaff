#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/av/cm_time.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"

namespace av {

// The host clock: the dispatch clock's monotonic time (a virtual clock in tests).
class CMClock {
public:
    static const CMClock& hostTimeClock();
    CMTime time() const;
};
inline const CMClock& CMClockGetHostTimeClock() { return CMClock::hostTimeClock(); }
inline CMTime CMClockGetTime(const CMClock& clock) { return clock.time(); }

// A timeline on the dispatch clock: time = anchor time + rate x (now - anchor instant). On a
// virtual clock it moves only when the test advances the clock. Thread-safe.
class CMTimebase {
public:
    CMTimebase();
    CMTime time() const;
    double rate() const;
    void setRate(double rate);
    void setTime(CMTime time);
    // Sets both at once, anchored now.
    void setRateAndTime(double rate, CMTime time);
    // When the timeline will reach `time` at its current rate; nullopt when it never will (rate
    // 0 or below). A time already passed gives now.
    std::optional<dispatch::Instant> instantForTime(CMTime time) const;

    // Called (on the changing thread, without the timebase's lock) after every rate or time change.
    std::uint64_t addChangeObserver(std::function<void()> observer);
    void removeChangeObserver(std::uint64_t id);

private:
    void notify();
    mutable std::mutex mutex_;
    double rate_ = 0;
    CMTime anchorTime_ = kCMTimeZero;
    dispatch::Instant anchorInstant_;
    std::uint64_t nextObserver_ = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> observers_;
};

CMTime CMTimebaseGetTime(const CMTimebase& timebase);

enum class AVQueuedSampleBufferRenderingStatus { unknown, rendering, failed };

// What a synchronizer drives: the video and audio renderers.
class AVQueuedSampleBufferRendering {
public:
    virtual ~AVQueuedSampleBufferRendering() = default;
    // The timeline the renderer presents by (nullptr: none, nothing is presented).
    virtual void setTimebase(std::shared_ptr<CMTimebase> timebase) = 0;
    virtual std::shared_ptr<CMTimebase> timebase() const = 0;
    virtual bool isAudioRenderer() const { return false; }
};

// One timeline for several renderers. Rate and time changes reach every renderer at once. The
// clock keeps running when an audio renderer runs dry, so video stays on time through an audio
// underrun. Periodic observers and removal completions run on the given executors.
class AVSampleBufferRenderSynchronizer : public std::enable_shared_from_this<AVSampleBufferRenderSynchronizer> {
public:
    static std::shared_ptr<AVSampleBufferRenderSynchronizer> create();

    float rate() const;
    void setRate(float rate);
    void setRate(float rate, CMTime time);
    CMTime currentTime() const;
    std::shared_ptr<CMTimebase> timebase() const { return timebase_; }

    void addRenderer(std::shared_ptr<AVQueuedSampleBufferRendering> renderer);
    // Takes the renderer off when the timeline reaches `time` (at once when it already has or is
    // stopped), then calls `completion(true)` on `executor`.
    void removeRenderer(std::shared_ptr<AVQueuedSampleBufferRendering> renderer, CMTime time,
                        std::function<void(bool)> completion = nullptr, dispatch::Executor* executor = nullptr);
    std::vector<std::shared_ptr<AVQueuedSampleBufferRendering>> renderers() const;

    class TimeObserver;
    // Calls `block` with the current time every `interval` of timeline time while the rate is
    // not 0, on `executor`. Keep the returned token; removeTimeObserver stops it.
    std::shared_ptr<TimeObserver> addPeriodicTimeObserver(CMTime interval, dispatch::Executor& executor,
                                                          std::function<void(CMTime)> block);
    void removeTimeObserver(const std::shared_ptr<TimeObserver>& observer);

private:
    AVSampleBufferRenderSynchronizer();
    void takeOff(const std::shared_ptr<AVQueuedSampleBufferRendering>& renderer);
    std::shared_ptr<CMTimebase> timebase_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AVQueuedSampleBufferRendering>> renderers_;
};

}  // namespace av
