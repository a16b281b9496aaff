// The system-player host's eyes: the player's and its item's observations, readiness, the
// diagnostic trail of buffer and stall events, and the failures that enter the retry policy.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/nowplaying/av_player_subtitle_state.h"
#include "app/views/player/enhanced_av_player_view.h"
#include "platform/av/player/av_error.h"
#include "platform/dispatch/executor.h"

namespace orvane {

namespace {

double clockSeconds() { return std::chrono::duration<double>(dispatch::clock().now().sinceEpoch()).count(); }

// The last value an observation saw, to report only changes.
template <class T>
struct LastValue {
    std::mutex lock;
    std::optional<T> value;
    bool changedTo(T now) {
        std::lock_guard guard(lock);
        if (value && *value == now) return false;
        value = now;
        return true;
    }
};

// The item's legible group as the shared subtitle state sees it.
class ItemSubtitles final : public SubtitleSelectableItem {
public:
    ItemSubtitles(const av::AVPlayerItem::Ref& item, const av::AVMediaSelectionGroup& group) : item_(item) {
        auto shared = std::make_shared<SubtitleSelectionGroup>();
        for (const auto& option : group.options) {
            auto ref = std::make_shared<const SubtitleSelectionOption>(
                SubtitleSelectionOption{option.displayName, option.extendedLanguageTag});
            shared->options.push_back(ref);
            options_.emplace_back(ref, option);
        }
        group_ = std::move(shared);
    }
    const std::shared_ptr<const SubtitleSelectionGroup>& group() const { return group_; }

    SubtitleSelectionOptionRef selectedMediaOption(const SubtitleSelectionGroup&) const override {
        auto item = item_.lock();
        if (!item) return nullptr;
        auto selected = item->selectedMediaOption(av::AVMediaCharacteristic::legible);
        if (!selected) return nullptr;
        for (const auto& [ref, option] : options_)
            if (option == *selected) return ref;
        return nullptr;
    }
    void selectMediaOption(const SubtitleSelectionOptionRef& option, const SubtitleSelectionGroup&) override {
        auto item = item_.lock();
        if (!item) return;
        if (!option) {
            item->selectMediaOption(std::nullopt, av::AVMediaCharacteristic::legible);
            return;
        }
        // An option this item does not offer (the menu outlived the item) changes nothing.
        for (const auto& [ref, o] : options_)
            if (ref == option) item->selectMediaOption(o, av::AVMediaCharacteristic::legible);
    }

private:
    std::weak_ptr<av::AVPlayerItem> item_;
    std::shared_ptr<const SubtitleSelectionGroup> group_;
    std::vector<std::pair<SubtitleSelectionOptionRef, av::AVMediaSelectionOption>> options_;
};

}  // namespace

void EnhancedAVPlayerCoordinator::onMain(std::weak_ptr<EnhancedAVPlayerCoordinator> weak, std::uint64_t generation,
                                         std::function<void(EnhancedAVPlayerCoordinator&)> action) {
    // Called on the player's thread: the coordinator is only looked at (and so only ever released)
    // on the main executor.
    dispatch::mainExecutor().enqueue([weak = std::move(weak), generation, action = std::move(action)] {
        auto self = weak.lock();
        // Reports of a player that a newer load replaced are stale.
        if (!self || self->tornDown_ || self->observedGeneration_ != generation) return;
        action(*self);
    });
}

void EnhancedAVPlayerCoordinator::setupObservers(const av::AVPlayer::Ref& player, const av::AVPlayerItem::Ref& item,
                                                 std::uint64_t generation) {
    removeObservers();
    observedGeneration_ = generation;
    std::weak_ptr<EnhancedAVPlayerCoordinator> weak = weak_from_this();
    std::weak_ptr<av::AVPlayerItem> weakItem = item;
    std::weak_ptr<av::AVPlayer> weakPlayer = player;
    auto post = [weak, generation](std::function<void(EnhancedAVPlayerCoordinator&)> action) {
        onMain(weak, generation, std::move(action));
    };

    playbackObservers_.push_back(item->observe("status", [post] {
        post([](EnhancedAVPlayerCoordinator& c) {
            if (c.player_ && c.player_->currentItem()) c.handleStatusChange(c.player_->currentItem()->status());
        });
    }));
    // The player's thread only posts: the values are read on the main executor, where the item and
    // the player are only ever released, so no report keeps either alive on the player's thread.
    auto empty = std::make_shared<LastValue<bool>>();
    playbackObservers_.push_back(item->observe("playbackBufferEmpty", [post, weakItem, empty] {
        post([weakItem, empty](EnhancedAVPlayerCoordinator& c) {
            auto i = weakItem.lock();
            if (i && empty->changedTo(i->isPlaybackBufferEmpty())) c.bufferEmptyChanged(*i);
        });
    }));
    auto keepUp = std::make_shared<LastValue<bool>>();
    playbackObservers_.push_back(item->observe("playbackLikelyToKeepUp", [post, weakItem, keepUp] {
        post([weakItem, keepUp](EnhancedAVPlayerCoordinator& c) {
            auto i = weakItem.lock();
            if (i && keepUp->changedTo(i->isPlaybackLikelyToKeepUp())) c.likelyToKeepUpChanged(*i);
        });
    }));
    playbackObservers_.push_back(item->observe("loadedTimeRanges", [post, weakItem] {
        post([weakItem](EnhancedAVPlayerCoordinator& c) {
            auto i = weakItem.lock();
            if (!i) return;
            double largest = 0;
            for (const auto& range : i->loadedTimeRanges()) largest = std::max(largest, range.duration.seconds());
            c.logBufferedSeconds(largest);
        });
    }));
    auto control = std::make_shared<LastValue<av::AVPlayerTimeControlStatus>>();
    playbackObservers_.push_back(player->observe("timeControlStatus", [post, weakPlayer, control] {
        post([weakPlayer, control](EnhancedAVPlayerCoordinator& c) {
            auto p = weakPlayer.lock();
            if (p && control->changedTo(p->timeControlStatus())) c.timeControlStatusChanged(*p);
        });
    }));

    auto& centre = foundation::NotificationCenter::defaultCenter();
    notificationObservers_.push_back(centre.addObserver(
        std::string(av::AVPlayerItemPlaybackStalledNotification), item.get(), [post](const foundation::Notification&) {
            post([](EnhancedAVPlayerCoordinator& c) { c.playbackStalled(); });
        }));
    notificationObservers_.push_back(centre.addObserver(
        std::string(av::AVPlayerItemFailedToPlayToEndTimeNotification), item.get(),
        [post](const foundation::Notification& n) {
            std::optional<foundation::Error> error;
            if (auto it = n.userInfo.find(std::string(av::AVPlayerItemFailedToPlayToEndTimeErrorKey));
                it != n.userInfo.end())
                if (auto* e = std::any_cast<foundation::Error>(&it->second)) error = *e;
            post([error](EnhancedAVPlayerCoordinator& c) { c.failedToPlayToEnd(error); });
        }));
    notificationObservers_.push_back(centre.addObserver(
        std::string(av::AVPlayerItemDidPlayToEndTimeNotification), item.get(),
        [post](const foundation::Notification&) { post([](EnhancedAVPlayerCoordinator& c) { c.playedToEnd(); }); }));
}

void EnhancedAVPlayerCoordinator::removeObservers() {
    for (auto& token : playbackObservers_) token.invalidate();
    playbackObservers_.clear();
    notificationObservers_.clear();
    observedGeneration_ = 0;
}

void EnhancedAVPlayerCoordinator::handleStatusChange(av::AVPlayerItemStatus status) {
    if (!currentChannel_ || !player_) return;
    auto item = player_->currentItem();
    if (!item) return;
    switch (status) {
        case av::AVPlayerItemStatus::readyToPlay: {
            retryCount_ = 0;
            if (retryOverlay.get()) retryOverlay = std::nullopt;
            if (playerState) playerState->isBuffering = false;
            player_->setMuted(isMuted_);
            logger.info("🔊 Player ready - mute reapplied as %s for channel: %s", isMuted_, currentChannel_->name);
            loadSubtitleOptions(item, *currentChannel_);
            // The error handler forgives this channel's earlier retries once it has played a while.
            dispatch::spawn(
                dispatch::mainExecutor(),
                [handler = collaborators_.errorHandler, channel = *currentChannel_]() -> dispatch::Task<void> {
                    co_await handler->playbackDidStart(channel);
                });
            if (readySignaledChannelId_ != currentChannel_->id) {
                readySignaledChannelId_ = currentChannel_->id;
                if (onPlaybackReady) onPlaybackReady();
            }
            break;
        }
        case av::AVPlayerItemStatus::failed:
            if (auto error = item->error()) {
                dumpFailure(*error, *item);
                if (playerState) playerState->isBuffering = false;
                reportFailure(std::make_exception_ptr(*error), observedGeneration_);
            }
            break;
        case av::AVPlayerItemStatus::unknown:
            break;
    }
}

void EnhancedAVPlayerCoordinator::dumpFailure(const foundation::Error& error, const av::AVPlayerItem& item) {
    // Error texts and the item's error log name the stream's address, with its account in it.
    logger.error("--- AVPLAYER DEBUG START ---");
    logger.error("Player item failed with error: %s", redactedForLog(error.localizedDescription()));
    logger.error("Error Domain: %s, Code: %ld", error.domain(), static_cast<long>(error.code()));
    std::string info = "{";
    bool first = true;
    for (const auto& [key, value] : error.userInfo()) {
        if (!first) info += ", ";
        first = false;
        info += key + " = \"" + redactedForLog(value) + "\"";
    }
    info += "}";
    logger.error("Error UserInfo: %s", info);
    const auto entries = item.errorLog();
    if (!entries.empty()) {
        std::string log;
        for (const auto& e : entries) {
            if (!log.empty()) log += "\n";
            log += "uri: " + redactedForLog(e.uri) + ", status: " + std::to_string(e.errorStatusCode) +
                   ", domain: " + e.errorDomain + ", comment: " + redactedForLog(e.errorComment);
        }
        logger.error("--- Error Log ---\n%s", log);
    }
    logger.error("--- AVPLAYER DEBUG END ---");
}

void EnhancedAVPlayerCoordinator::bufferEmptyChanged(const av::AVPlayerItem& item) {
    if (item.isPlaybackBufferEmpty()) {
        bufferStallStart_ = clockSeconds();
        logger.error("⏳ [AVPlayer] Buffer EMPTY — playback will stall | channel: %s", currentChannelName());
        return;
    }
    std::string duration = "?";
    if (bufferStallStart_) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2fs", clockSeconds() - *bufferStallStart_);
        duration = text;
    }
    logger.info("✅ [AVPlayer] Buffer refilled after %s | channel: %s", duration, currentChannelName());
    bufferStallStart_.reset();
}

void EnhancedAVPlayerCoordinator::likelyToKeepUpChanged(const av::AVPlayerItem& item) {
    logger.info("📊 [AVPlayer] isPlaybackLikelyToKeepUp → %s | channel: %s", item.isPlaybackLikelyToKeepUp(),
                currentChannelName());
}

void EnhancedAVPlayerCoordinator::logBufferedSeconds(double seconds) {
    if (std::fabs(seconds - lastLoggedBufferSeconds_) < 5.0) return;
    lastLoggedBufferSeconds_ = seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    logger.debug("📦 [AVPlayer] Buffered: %ss | channel: %s", std::string(text), currentChannelName());
}

void EnhancedAVPlayerCoordinator::timeControlStatusChanged(const av::AVPlayer& player) {
    std::string text;
    switch (player.timeControlStatus()) {
        case av::AVPlayerTimeControlStatus::playing:
            text = "playing";
            break;
        case av::AVPlayerTimeControlStatus::waitingToPlayAtSpecifiedRate:
            text = "waitingToPlay (reason: " + player.reasonForWaitingToPlay().value_or("unknown") + ")";
            break;
        case av::AVPlayerTimeControlStatus::paused:
            // The player stopped although the host wants playback: an interruption, a route change.
            if (isPlaying.get() && onExternalPause) onExternalPause();
            text = "paused";
            break;
    }
    logger.info("🎬 [AVPlayer] timeControlStatus → %s | channel: %s", text, currentChannelName());
}

void EnhancedAVPlayerCoordinator::playbackStalled() {
    logger.error("🛑 [AVPlayer] Playback STALLED notification | channel: %s", currentChannelName());
}

void EnhancedAVPlayerCoordinator::failedToPlayToEnd(std::optional<foundation::Error> error) {
    std::exception_ptr failure =
        error ? std::make_exception_ptr(*error)
              : std::make_exception_ptr(IPTVError::streamError(foundation::Error(av::AVFoundationErrorDomain, -11800)));
    reportFailure(failure, observedGeneration_);
}

void EnhancedAVPlayerCoordinator::playedToEnd() {
    // A live channel has no end: its item ending means the stream closed under the player.
    logger.error("Live stream ended for channel: %s", currentChannelName());
    foundation::Error ended(av::AVFoundationErrorDomain, av::AVErrorCode::unknown,
                            {{foundation::Error::localizedDescriptionKey, "The live stream ended."}});
    reportFailure(std::make_exception_ptr(IPTVError::streamError(ended)), observedGeneration_);
}

void EnhancedAVPlayerCoordinator::loadSubtitleOptions(const av::AVPlayerItem::Ref& item, const Channel& channel) {
    std::weak_ptr<EnhancedAVPlayerCoordinator> weak = weak_from_this();
    std::weak_ptr<av::AVPlayerItem> weakItem = item;
    auto asset = item->asset();
    subtitleTask_.cancel();
    subtitleTask_ =
        dispatch::spawn(dispatch::mainExecutor(), [weak, weakItem, asset, channel]() -> dispatch::Task<void> {
            std::optional<av::AVMediaSelectionGroup> group;
            bool failed = false;
            try {
                group = co_await asset->loadMediaSelectionGroup(av::AVMediaCharacteristic::legible);
            } catch (...) {
                failed = true;
            }
            auto self = weak.lock();
            auto item = weakItem.lock();
            if (!self || !item || !self->player_ || self->player_->currentItem() != item) co_return;
            if (failed || !group) {
                self->subtitleItem_.reset();
                AVPlayerSubtitleState::shared().reset();
                co_return;
            }
            auto subtitles = std::make_shared<ItemSubtitles>(item, *group);
            self->subtitleItem_ = subtitles;
            AVPlayerSubtitleState::shared().attach(subtitles, subtitles->group());
            self->logger.info("🔤 AVPlayer: %ld subtitle options loaded for %s",
                              static_cast<long>(group->options.size()), channel.name);
        });
}

}  // namespace orvane
