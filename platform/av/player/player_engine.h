#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/av/hls/hls_timeline.h"
#include "platform/av/player/av_player.h"
#include "platform/av/player/av_player_item.h"
#include "platform/av/player/media_demuxer.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/thread.h"

namespace av {

// What the loader hands the player thread: samples already on the item's time axis, and what it
// learnt about the item. One batch per read step; a batch of an older seek generation is dropped.
struct LoaderBatch {
    std::uint64_t generation = 0;
    std::vector<DemuxedSample> samples;
    std::optional<std::vector<DemuxedTrack>> tracks;
    std::optional<std::vector<hls::TimeSpan>> loaded;
    std::optional<hls::TimeSpan> seekable;
    std::optional<double> duration;   // nullopt: unchanged; infinity: live
    std::optional<double> startTime;  // where playback starts (live: the live edge rule)
    std::optional<double> recommendedOffsetFromLive;
    std::optional<std::string> playbackType;
    bool finished = false;
    std::optional<foundation::Error> failure;
    // A failure that comes only once what is buffered has played out (a stale live playlist).
    std::optional<foundation::Error> failureAtEnd;
    std::vector<AVPlayerItemErrorLogEvent> errorLog;
    std::optional<AVPlayerItemAccessLogEvent> accessLog;
    bool newAccessLogEntry = false;  // the first of a variant: a new entry, not added to the last
    std::vector<std::pair<hls::TimeSpan, std::string>> cues;  // legible cues on the item axis
};

// The loading side of one item on one player: a thread ("av.loader") that reads the asset, its
// playlists and segments (one request at a time) or its file, and demuxes, while the forward
// buffer has room. It talks to the player thread only through batches it enqueues there and the
// control block below.
class ItemLoader : public std::enable_shared_from_this<ItemLoader> {
public:
    using Deliver = std::function<void(LoaderBatch)>;
    ItemLoader(AVURLAsset::Ref asset, std::shared_ptr<PlayerQueue> queue, Deliver deliver, double forwardBuffer,
               std::optional<double> configuredOffsetFromLive, std::optional<AVMediaSelectionOption> legible,
               std::uint64_t generation, bool legibleChosen,
               std::optional<AVMediaSelectionOption> audible = std::nullopt, bool audibleChosen = false);
    ~ItemLoader();
    void start();
    void stop();

    // From the player thread.
    void setPlayhead(double itemTime);
    void seek(double itemTime, std::uint64_t generation);
    void pauseUntil(bool paused);  // a scripted stall: no reads while paused
    void selectLegible(std::optional<AVMediaSelectionOption> option);
    // The audio rendition to play; the player seeks to where it is right after, so the new
    // audio is read from there.
    void selectAudible(std::optional<AVMediaSelectionOption> option);

    // Blocks until the loading thread waits with nothing to do (or waits on a blocking reload the
    // server holds, or has ended). For tests on a virtual clock: virtual time moves in an instant,
    // while a read the clock started takes real time, so a test that moves the clock on without
    // waiting for it races the loader.
    void waitUntilIdle();
    bool isIdle();

private:
    void run();
    void runFile(const AVURLAsset::Loaded& loaded);
    void runHLS(const AVURLAsset::Loaded& loaded);
    // Waits until there is something to do; false when stopping.
    bool waitForWork(const std::function<bool()>& ready);
    bool idleLocked() const;
    bool needsMore();
    void post(LoaderBatch batch);
    void scheduleReload(double delay);

    AVURLAsset::Ref asset_;
    std::shared_ptr<PlayerQueue> queue_;
    Deliver deliver_;
    double forwardBuffer_;
    std::optional<double> configuredOffset_;

    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    // While the thread waits in waitForWork: what it waits for (so an idle test can tell whether
    // it is about to wake); `holding`: a blocking reload is out.
    const std::function<bool()>* waitingFor_ = nullptr;
    bool holding_ = false;
    bool ended_ = false;
    std::condition_variable idleCv_;
    bool paused_ = false;
    double playhead_ = 0;
    double producedEnd_ = 0;
    std::optional<std::pair<double, std::uint64_t>> seekRequest_;
    std::uint64_t generation_ = 0;
    bool reloadDue_ = false;
    dispatch::TimerHandle reloadTimer_;
    std::optional<AVMediaSelectionOption> legible_;
    bool legibleChanged_ = false;
    bool legibleChosen_ = false;  // the caller chose (or deselected): no default option
    std::optional<AVMediaSelectionOption> audible_;
    bool audibleChanged_ = false;
    bool audibleChosen_ = false;
    std::unique_ptr<HTTPFetcher> fetcher_ = std::make_unique<HTTPFetcher>();
    // Bodies read as they arrive go through a session of their own (its delegate queue may wait
    // on a full buffer); `body_` is the one being read, if any (stop() cancels it, which wakes the
    // read).
    std::shared_ptr<PlayerQueue> bodyQueue_;
    std::unique_ptr<network::URLSession> bodySession_;
    std::shared_ptr<HTTPBodyStream> body_;
    // Opens a body stream the loader reads from; nullptr when stopping.
    std::shared_ptr<HTTPBodyStream> openBody(const foundation::URL& url);
    dispatch::Thread thread_;
};

}  // namespace av
