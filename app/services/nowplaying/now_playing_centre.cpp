/*
 * Keeps one Now Playing session open and decides what each publication does to it. publish()
 * either updates the session of the same owner or, through open(), ends the old session and begins
 * a new one; end() closes it for its owner alone. What was last sent (playback, its timestamp and
 * the shape of the commands) is remembered, and shouldPublish() compares new playback with it.
 * These values therefore have to change together with every send, and close() resets them.
 */
#include "app/services/nowplaying/now_playing_centre.h"

#include <chrono>
#include <cmath>

#include "app/services/nowplaying/audio_session_configurator.h"
#include "app/services/nowplaying/media_player_now_playing_publisher.h"
#include "app/services/nowplaying/now_playing_artwork_cache.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/mediaplayer/mpris_bus_service.h"
#include "platform/oslog/log_format.h"

namespace orvane {

// The centre is created on first use and never deleted, so it stays valid for code that runs
// during process exit. The bus service is started first, before any session can publish.
NowPlayingCentre& NowPlayingCentre::shared() {
    static NowPlayingCentre* centre = [] {
        // The desktop sees the process's Now Playing entry over the session bus when there is one;
        // the service lives as long as the process.
        static mediaplayer::MprisBusService* bus =
            mediaplayer::MprisBusService::start(mediaplayer::MprisPlayer::shared(), dispatch::mainExecutor()).release();
        (void)bus;
        return new NowPlayingCentre();
    }();
    return *centre;
}

std::shared_ptr<NowPlayingPublishing> NowPlayingCentre::makePublisher() {
    return std::make_shared<MediaPlayerNowPlayingPublisher>();
}

NowPlayingCentre::NowPlayingCentre(PublisherFactory factory, std::shared_ptr<NowPlayingArtworkCache> cache)
    : factory_(std::move(factory)), cache_(cache ? std::move(cache) : NowPlayingArtworkCache::sharedPointer()) {}

// Locking the weak reference matters: once the owner is destroyed this returns false, even if a
// new object happens to get the same address.
bool NowPlayingCentre::isOwnedBy(const void* object) const {
    auto owner = owner_.lock();
    return publisher_ && owner && owner.get() == object;
}

// The item goes out on every call of the owner, commands and playback only when they differ
// enough. Without a session, with another owner or with a null owner, the call opens a new session
// instead, unless playback is buffering.
void NowPlayingCentre::publish(const NowPlayingItem& item, const NowPlayingPlayback& playback,
                               const NowPlayingCommands& commands, const std::shared_ptr<const void>& owner) {
    if (publisher_ && owner && isOwnedBy(owner.get())) {
        publisher_->update(item);
        auto shape = commands.shape();
        // Closures cannot be compared, so the shape stands in for them. New closures with an
        // unchanged shape are not passed on, and the publisher goes on with those it got before.
        if (!lastShape_ || *lastShape_ != shape) {
            lastShape_ = shape;
            publisher_->update(commands);
        }
        if (shouldPublish(playback)) {
            lastPlayback_ = playback;
            // Time is measured by the timestamps inside the playback values, not by the clock at
            // the moment of the call.
            lastPublishedAt_ = playback.timestamp;
            publisher_->update(playback);
        }
        return;
    }
    // Buffering neither opens a session nor takes over another player's, though it does reach a
    // session its owner already has.
    if (playback.state.isBuffering()) return;
    if (diagnostic)
        diagnostic("now playing: opening for " + item.title + " · audio session " +
                   std::string(toString(AVAudioSessionConfigurator::currentMode())));
    open(item, playback, commands, owner);
}

void NowPlayingCentre::end(const std::shared_ptr<const void>& owner) {
    if (owner && isOwnedBy(owner.get())) close();
}

void NowPlayingCentre::open(const NowPlayingItem& item, const NowPlayingPlayback& playback,
                            const NowPlayingCommands& commands, const std::shared_ptr<const void>& owner) {
    std::vector<Step> steps;
    // Runs the body synchronously and records its duration in milliseconds. The time comes from
    // dispatch::clock(), so a test clock can stretch a step.
    auto timed = [&steps](std::string name, auto&& body) {
        auto start = dispatch::clock().now();
        body();
        auto elapsed = dispatch::clock().now() - start;
        steps.push_back({std::move(name), std::chrono::duration<double, std::milli>(elapsed).count()});
    };
    // The old session ends before the next publisher is even made, so two are not active at the
    // same time.
    timed("end previous", [&] {
        if (publisher_) publisher_->end();
    });
    std::shared_ptr<NowPlayingPublishing> next;
    timed("make publisher", [&] { next = factory_(); });
    timed("begin", [&] { next->begin(item, playback, commands); });
    publisher_ = std::move(next);
    owner_ = owner;
    // begin() has already delivered these values, so they count as sent. Otherwise the owner's
    // next publication would send them again.
    lastPlayback_ = playback;
    lastPublishedAt_ = playback.timestamp;
    lastShape_ = commands.shape();
    logger_.info("publishing %s", item.title);
    if (!diagnostic) return;
    std::string line = "now playing: published by " + std::string(publisher_->typeName());
    std::string slow;
    for (const auto& step : steps) {
        // Steps under 100 ms are left out; a begin of 140 ms is reported as "begin 140ms".
        if (step.milliseconds < 100) continue;
        if (!slow.empty()) slow += ", ";
        slow += step.name + " " + oslog::format("%.0f", step.milliseconds) + "ms";
    }
    if (!slow.empty()) line += " — blocked the main thread in " + slow;
    diagnostic(line);
}

bool NowPlayingCentre::shouldPublish(const NowPlayingPlayback& next) const {
    if (!lastPlayback_) return true;
    const auto& last = *lastPlayback_;
    if (next.state != last.state) return true;
    if (next.elapsed.has_value() != last.elapsed.has_value()) return true;
    if (next.currentDate.has_value() != last.currentDate.has_value()) return true;
    if (next.elapsed && last.elapsed) {
        // Where the last sent position should be by now. With 10 s sent at rate 1, one second
        // later predicts 11: a report of 13 is off by exactly 2 and is held back, one of 14 goes
        // out. At rate 0 the prediction stays at 10.
        double predicted = *last.elapsed + last.state.rate() * (next.timestamp - last.timestamp);
        if (std::abs(*next.elapsed - predicted) > 2) return true;
    }
    return next.timestamp - lastPublishedAt_ >= 15;
}

void NowPlayingCentre::close() {
    if (publisher_) publisher_->end();
    publisher_.reset();
    owner_.reset();
    lastPlayback_.reset();
    // With the other values cleared too, nothing from this session can hold back an update in the
    // next.
    lastPublishedAt_ = foundation::Date::distantPast();
    lastShape_.reset();
    logger_.info("stopped publishing");
    if (diagnostic) diagnostic("now playing: session closed");
    // The task captures the cache and not the centre, so it does not depend on the centre living
    // on. It is only spawned here, so pictures may still be held when close() returns.
    auto cache = cache_;
    dispatch::spawn(dispatch::mainExecutor(), [cache]() -> dispatch::Task<void> { co_await cache->removeAll(); });
}

}  // namespace orvane
