/*
 * Turns the app's item, playback and command values into what the system media session reads. The
 * publisher's begin builds a model and a session around it and asks for primary status in a task;
 * later updates go into the model, and end lets both go. The model converts its stored values when
 * asked and reports reads and writes to a registrar, so changes can be noticed without opening a
 * new session. Commands travel the other way: each hops to the main executor before it reaches a
 * handler.
 */
#include "app/services/nowplaying/system_now_playing_publisher.h"

#include <algorithm>
#include <chrono>

#include "app/services/nowplaying/now_playing_artwork_cache.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/oslog/log_format.h"
#include "platform/ui/images/image_decoder.h"

namespace orvane {

namespace mp = mediaplayer;

// ---- Model

SystemNowPlayingModel::SystemNowPlayingModel(NowPlayingItem item, NowPlayingPlayback playback,
                                             NowPlayingCommands handlers, std::shared_ptr<NowPlayingArtworkCache> cache)
    : id_(item.id),
      item_(std::move(item)),
      playback_(std::move(playback)),
      handlers_(std::move(handlers)),
      cache_(cache ? std::move(cache) : NowPlayingArtworkCache::sharedPointer()) {}

// The scan task holds the model weakly and so does not block this destructor; cancelling spares it
// the rest of its current sleep.
SystemNowPlayingModel::~SystemNowPlayingModel() {
    if (scanTask_) scanTask_->cancel();
}

// Records the read first. The returned reference points at the stored member, so its contents
// change with the next setItem.
const NowPlayingItem& SystemNowPlayingModel::item() const {
    registrar_.access("item");
    return item_;
}

void SystemNowPlayingModel::setItem(NowPlayingItem item) {
    // An equal item reports no mutation, which keeps repeated refreshes from looking like changes.
    if (item == item_) return;
    registrar_.withMutation("item", [&] { item_ = std::move(item); });
}

const NowPlayingPlayback& SystemNowPlayingModel::playback() const {
    registrar_.access("playback");
    return playback_;
}

void SystemNowPlayingModel::setPlayback(NowPlayingPlayback playback) {
    if (playback == playback_) return;
    registrar_.withMutation("playback", [&] { playback_ = std::move(playback); });
}

const NowPlayingCommands& SystemNowPlayingModel::handlers() const {
    registrar_.access("handlers");
    return handlers_;
}

// Unlike the other two setters this one makes no comparison, so every call reports a mutation,
// even when the same handlers are set again.
void SystemNowPlayingModel::setHandlers(NowPlayingCommands handlers) {
    registrar_.withMutation("handlers", [&] { handlers_ = std::move(handlers); });
}

// A positive duration wins over the live flag: a live channel with a 45 s timeshift window is
// finite(45). With a missing, zero or negative duration, live items become live and the others
// continuous.
std::optional<mp::MediaContent> SystemNowPlayingModel::content() const {
    const auto& it = item();
    mp::MediaDuration duration = it.duration && *it.duration > 0 ? mp::MediaDuration::finite(*it.duration)
                                 : it.isLive                     ? mp::MediaDuration::live()
                                                                 : mp::MediaDuration::continuous();
    std::optional<mp::Artwork> artwork;
    if (it.artwork) {
        NowPlayingArtwork picture = *it.artwork;
        // The loader captures copies of the picture and the cache pointer, not the model, so a
        // late artwork request works after the model is gone.
        auto cache = cache_;
        artwork = mp::Artwork{
            picture.id, [picture, cache](mp::ArtworkSize requested) -> dispatch::Task<mp::ArtworkRepresentation> {
                // Leaves the caller's executor so that loading and decoding do not hold up the
                // main thread.
                co_await dispatch::hop(dispatch::globalExecutor());
                auto data = co_await cache->data(picture);
                if (!data) throw SystemNowPlayingError(SystemNowPlayingError::Case::artworkUnavailable);
                // The longer requested side counts, with a floor of 64: a 40 x 30 request decodes
                // at 64, a 300 x 200 one at 300. The size reported below is that of the decoded
                // image, not of the request.
                double side = std::max({requested.width, requested.height, 64.0});
                auto image = makeNowPlayingThumbnail(*data, side);
                if (!image) throw SystemNowPlayingError(SystemNowPlayingError::Case::artworkUnavailable);
                co_return mp::ArtworkRepresentation::fromImage(mp::ArtworkImage{
                    {static_cast<double>(image->width), static_cast<double>(image->height)}, image->frames.front()});
            }};
    }
    if (auto show = it.kind.showName()) return mp::TVShowContent{it.id, it.title, *show, duration, artwork, it.genre};
    if (auto station = it.kind.channelName()) {
        std::optional<std::string> programme;
        // Without a programme the title is the channel's own name; leaving the field empty avoids
        // giving "BBC One" as both station and programme.
        if (it.title != *station) programme = it.title;
        return mp::RadioContent{it.id, *station, programme, mp::MediaType::video, duration, artwork, it.genre};
    }
    if (it.kind.isMovie()) return mp::MovieContent{it.id, it.title, duration, artwork, it.genre};
    // The fallback for other kinds, and the one form here that carries the subtitle.
    return mp::GenericContent{it.id, it.title, it.subtitle, mp::MediaType::video, duration, artwork, it.genre};
}

std::optional<mp::MediaPlaybackSnapshot> SystemNowPlayingModel::playbackSnapshot() const {
    const auto& p = playback();
    mp::MediaPlaybackSnapshot s;
    if (p.state.isPlaying()) {
        s.state = mp::MediaPlaybackSnapshot::PlaybackState::playing;
        // The rate is set for playing alone; the other states keep the snapshot's default.
        s.rate = static_cast<float>(p.state.rate());
    } else if (p.state.isPaused()) {
        s.state = mp::MediaPlaybackSnapshot::PlaybackState::paused;
    } else if (p.state.isBuffering()) {
        s.state = mp::MediaPlaybackSnapshot::PlaybackState::buffering;
    } else {
        s.state = mp::MediaPlaybackSnapshot::PlaybackState::stopped;
    }
    s.defaultPlaybackRate = 1.0f;
    s.elapsedTime = p.elapsed;
    // The position belongs to this moment, so the stored time is passed on rather than the time of
    // the call.
    s.timestamp = p.timestamp;
    return s;
}

namespace {

// The adapters work on the main thread only, while the session may invoke an action elsewhere. The
// handler must not be empty, which commands() checks before wrapping it.
mp::MediaCommand::Action onMain(NowPlayingCommands::Action handler) {
    return [handler]() -> dispatch::Task<void> {
        co_await dispatch::hop(dispatch::mainExecutor());
        handler();
    };
}

// The sign lets one handler serve both directions: a backward skip of 10 arrives as -10, and a
// seek position passes unchanged with 1.
mp::MediaCommand::ValueAction onMainWith(NowPlayingCommands::Position handler, double sign) {
    return [handler, sign](double value) -> dispatch::Task<void> {
        co_await dispatch::hop(dispatch::mainExecutor());
        handler(sign * value);
    };
}

}  // namespace

std::vector<mp::MediaCommand> SystemNowPlayingModel::commands() const {
    const auto& h = handlers();
    std::vector<mp::MediaCommand> out;
    // Play and pause fall back to the toggle, so an item with just a toggle handler still offers
    // all three commands, each calling the toggle.
    if (h.play || h.togglePlayPause) out.push_back(mp::MediaCommand::play(onMain(h.play ? h.play : h.togglePlayPause)));
    if (h.pause || h.togglePlayPause)
        out.push_back(mp::MediaCommand::pause(onMain(h.pause ? h.pause : h.togglePlayPause)));
    if (h.togglePlayPause) out.push_back(mp::MediaCommand::togglePlayPause(onMain(h.togglePlayPause)));
    if (h.stop) out.push_back(mp::MediaCommand::stop(onMain(h.stop)));
    if (h.next) out.push_back(mp::MediaCommand::next(onMain(h.next)));
    if (h.previous) out.push_back(mp::MediaCommand::previous(onMain(h.previous)));
    if (h.seek) out.push_back(mp::MediaCommand::seekToPosition(onMainWith(h.seek, 1)));
    // A single skip handler yields four commands: skip forward and backward, and a held scan in
    // each direction.
    if (h.skip) {
        out.push_back(mp::MediaCommand::skipForward(h.forwardIntervals, onMainWith(h.skip, 1)));
        out.push_back(mp::MediaCommand::skipBackward(h.backwardIntervals, onMainWith(h.skip, -1)));
        // shared_from_this needs the model to be owned by a shared_ptr and throws otherwise. The
        // weak copy keeps the published commands from holding the model alive.
        std::weak_ptr<SystemNowPlayingModel> weak = std::const_pointer_cast<SystemNowPlayingModel>(shared_from_this());
        // A direction makes the action that starts a scan; nullopt makes the one that stops it.
        // Each seek command below takes one of both.
        auto scan = [weak](std::optional<double> direction) -> mp::MediaCommand::Action {
            return [weak, direction]() -> dispatch::Task<void> {
                co_await dispatch::hop(dispatch::mainExecutor());
                auto self = weak.lock();
                if (!self) co_return;
                if (direction)
                    self->startScan(*direction);
                else
                    self->stopScan();
            };
        };
        out.push_back(mp::MediaCommand::seekForward(scan(1.0), scan(std::nullopt)));
        out.push_back(mp::MediaCommand::seekBackward(scan(-1.0), scan(std::nullopt)));
    }
    return out;
}

// Repeats the skip handler until stopped, the first time without waiting for the cadence. Step and
// cadence are fixed at the start (direction -1 with an interval of 15 gives -15), but the handler
// is read afresh on each turn.
void SystemNowPlayingModel::startScan(double direction) {
    // A second start, or a change of direction, replaces the running scan; otherwise two loops
    // would skip at once.
    stopScan();
    const double step = direction * handlers_.scanInterval;
    const double cadence = handlers_.scanCadence;
    std::weak_ptr<SystemNowPlayingModel> weak = weak_from_this();
    scanTask_ = dispatch::spawn(dispatch::mainExecutor(), [weak, step, cadence]() -> dispatch::Task<void> {
        while (!dispatch::isCancelled()) {
            {
                // The strong reference ends with this block, before the sleep, so a waiting scan
                // does not keep the model alive.
                auto self = weak.lock();
                if (!self || !self->handlers_.skip) co_return;
                // A copy, because the handler may lead to setHandlers, which would replace the
                // stored function while it runs.
                auto skip = self->handlers_.skip;
                skip(step);
            }
            try {
                // Cancelling wakes the sleep with an exception; swallowing it returns to the loop
                // condition, which then ends the task.
                co_await dispatch::sleep(
                    std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(cadence)));
            } catch (const dispatch::CancellationError&) {
            }
        }
    });
}

void SystemNowPlayingModel::stopScan() {
    if (scanTask_) scanTask_->cancel();
    scanTask_.reset();
}

// ---- Publisher

SystemNowPlayingPublisher::SystemNowPlayingPublisher(std::shared_ptr<NowPlayingArtworkCache> cache)
    : cache_(cache ? std::move(cache) : NowPlayingArtworkCache::sharedPointer()) {}

SystemNowPlayingPublisher::~SystemNowPlayingPublisher() = default;

// Any earlier session is closed first, so one publisher holds at most one. Both construction steps
// are timed, and an error is logged if either takes 100 ms or more.
void SystemNowPlayingPublisher::begin(const NowPlayingItem& item, const NowPlayingPlayback& playback,
                                      const NowPlayingCommands& commands) {
    end();
    auto milliseconds = [](dispatch::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    auto start = dispatch::clock().now();
    auto model = std::make_shared<SystemNowPlayingModel>(item, playback, commands, cache_);
    double modelMs = milliseconds(dispatch::clock().now() - start);
    start = dispatch::clock().now();
    auto session = std::make_shared<mp::MediaSession>(model);
    double sessionMs = milliseconds(dispatch::clock().now() - start);
    if (modelMs >= 100 || sessionMs >= 100)
        logger_.error("Now Playing begin blocked the main thread: model %sms, session %sms",
                      oslog::format("%.0f", modelMs), oslog::format("%.0f", sessionMs));
    model_ = model;
    session_ = session;
    auto logger = logger_;
    // The task captures the session itself, so it stays valid during the request even if end()
    // drops the publisher's reference.
    activation_ = dispatch::spawn(dispatch::mainExecutor(), [session, logger]() -> dispatch::Task<void> {
        try {
            co_await session->requestToBecomeSystemPrimary();
            co_return;
        } catch (const std::exception&) {
        }
        // Reached when the system-wide request threw. It stands outside the handler because
        // co_await is not allowed inside a catch block. If this request fails too, the session
        // stays in place and the refusal is logged.
        try {
            co_await session->requestToBecomeApplicationPrimary();
        } catch (const std::exception& e) {
            logger.error("Now Playing session refused: %s", std::string(e.what()));
        }
    });
    logger_.info("Now Playing session opened for %s", item.title);
}

// Before begin and after end there is no model, and this and the two updates below do nothing.
void SystemNowPlayingPublisher::update(const NowPlayingItem& item) {
    if (model_) model_->setItem(item);
}

void SystemNowPlayingPublisher::update(const NowPlayingPlayback& playback) {
    if (model_) model_->setPlayback(playback);
}

void SystemNowPlayingPublisher::update(const NowPlayingCommands& commands) {
    if (model_) model_->setHandlers(commands);
}

// May be called repeatedly or with nothing open. A running scan is not stopped here directly but
// by the model's destructor, once the last reference to the model is gone.
void SystemNowPlayingPublisher::end() {
    if (activation_) activation_->cancel();
    activation_.reset();
    session_.reset();
    model_.reset();
}

}  // namespace orvane
