/*
 * Plays one live channel at a time through a libvlc player and keeps the overlay informed. tune
 * records the channel and spawns load, which resolves add-on links and passes an address to
 * startPlayback. Player events return through handleEvent: the first playing state signals
 * readiness, while an error or unexpected stop goes to scheduleRetry, which tunes again after a
 * delay. A load generation and a torn-down flag let late tasks and events recognise that they are
 * stale. Engine state belongs to the main executor, so notification observers hop there before
 * touching it.
 */
#include "app/views/player/vlc_live_engine.h"

#include <algorithm>
#include <cmath>

#include "app/services/foundation/iptv_configuration.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/views/player/stream_address_policy.h"
#include "app/views/player/video_feed_sink.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/foundation/file_locations.h"

namespace orvane {

namespace {

const oslog::Logger& log() { return IPTVLogger::shared().streamingLogger; }
// The text is passed as an argument, not as the format, so a percent sign in a channel name or
// address is printed as it is.
void info(const std::string& text) { log().info("%s", text); }
void error(const std::string& text) { log().error("⚠️ %s", text); }

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters stay as
// they are.
std::string lowered(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// For "  a b " the first kept index is 2 and the last is 4, so 4 - 2 + 1 = 3 characters remain: "a
// b". A text of blanks gives an empty string, which trackTitle treats as no name.
std::string trimmedSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string upper(std::string text) {
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The fallback number is the position in the whole list, counted from 1: an unnamed second track
// becomes "Track 2" even when the first one has a name.
std::vector<EngineTrackOption> options(const std::vector<tesmora::Track>& tracks, const std::string& fallback) {
    std::vector<EngineTrackOption> out;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        out.push_back({tracks[i].id, VLCLiveEngine::trackTitle(tracks[i], fallback + std::to_string(i + 1)),
                       tracks[i].isSelected});
    return out;
}

PlaybackErrorMessage unplayableAddress(const Channel& channel, const std::string& why) {
    return StreamAddressPolicy::refusalMessage(channel.name, why);
}

}  // namespace

// Scheme and host are compared without regard to case, and a missing one reads as empty, so such
// an address is played directly instead of being resolved.
bool StremioLiveTVResolving::isLiveTVURL(const foundation::URL& url) {
    return lowered(url.scheme().value_or("")) == "stremio" && lowered(url.host().value_or("")) == "livetv";
}

// start deletes whatever lies in this directory, so nothing else may be stored there. Without a
// caches directory it moves to the temporary one.
std::filesystem::path VLCLiveEngine::defaultTimeshiftDirectory() {
    std::filesystem::path caches = foundation::FileLocations::cachesDirectory();
    if (caches.empty()) caches = foundation::FileLocations::temporaryDirectory();
    return caches / "VLCNativeTimeshift";
}

// Building takes two steps because start calls weak_from_this, which is still empty inside the
// constructor: the shared pointer has to own the engine first.
std::shared_ptr<VLCLiveEngine> VLCLiveEngine::create(VLCLiveEngineCollaborators collaborators) {
    auto engine = std::shared_ptr<VLCLiveEngine>(new VLCLiveEngine(std::move(collaborators)));
    engine->start();
    return engine;
}

VLCLiveEngine::VLCLiveEngine(VLCLiveEngineCollaborators collaborators)
    : collaborators_(std::move(collaborators)),
      feed_(std::make_shared<ui::VideoFeed>()),
      sink_(std::make_shared<VideoFeedSink>(feed_)) {
    if (!collaborators_.instance) collaborators_.instance = tesmora::VLCInstance::shared();
    player_ = std::make_unique<tesmora::Player>(collaborators_.instance);
    // The sink is attached before any media plays, so the first picture already goes to the feed
    // the view shows.
    player_->setFrameSink(sink_);
}

void VLCLiveEngine::start() {
    std::weak_ptr<VLCLiveEngine> weak = weak_from_this();
    // libvlc 3.0 hands pictures over in the decoder's coded size; the output's visible size is
    // known a moment after the first pictures, and is asked for on the main executor.
    sink_->setOnVisibleSizeUnknown([weak] {
        // The sink asks once and then stays silent. If the player has no size yet, it must be
        // armed again, or pictures would keep their coded size until something else sets the
        // visible one.
        dispatch::mainExecutor().enqueue([weak] {
            auto self = weak.lock();
            if (!self) return;
            if (auto size = self->player_->videoSize())
                self->sink_->setVisibleSize(size);
            else
                self->sink_->askAgainForVisibleSize();
        });
    });
    // The subscription is a member of the engine, so its closure holds a weak pointer; a strong
    // one would keep the engine alive through itself.
    stateSubscription_ = player_->events().sink([weak](const tesmora::PlayerEvent& event) {
        if (auto self = weak.lock()) self->handleEvent(event);
    });

    auto& center = foundation::NotificationCenter::defaultCenter();
    // No system picture in picture here, so going to the background always pauses.
    observers_.push_back(center.addObserver("UIApplicationDidEnterBackgroundNotification",
                                            [this](auto&) { onMain([](VLCLiveEngine& e) { e.player_->pause(); }); }));
    // On return the channel is tuned afresh rather than resumed, which also starts the retry count
    // at zero. A channel the host wants paused stays paused, and a torn-down engine stays silent.
    observers_.push_back(center.addObserver("UIApplicationWillEnterForegroundNotification", [this](auto&) {
        onMain([](VLCLiveEngine& e) {
            if (!e.tornDown_ && e.currentChannel_ && e.expectedPlaying) e.tune(*e.currentChannel_);
        });
    }));
    // The pointer form of any_cast gives null for another type instead of throwing, so a
    // notification whose mode is missing or not a string is ignored.
    auto modeOf = [](const foundation::Notification& n) -> std::optional<std::string> {
        auto it = n.userInfo.find("mode");
        if (it == n.userInfo.end()) return std::nullopt;
        if (auto* s = std::any_cast<std::string>(&it->second)) return *s;
        return std::nullopt;
    };
    observers_.push_back(center.addObserver(liveTVZoomModeChanged, [this, modeOf](const foundation::Notification& n) {
        if (auto mode = modeOf(n)) onMain([mode = *mode](VLCLiveEngine& e) { e.applyZoomMode(mode); });
    }));
    observers_.push_back(
        center.addObserver(liveTVAspectRatioChanged, [this, modeOf](const foundation::Notification& n) {
            if (auto mode = modeOf(n)) onMain([mode = *mode](VLCLiveEngine& e) { e.applyAspectRatio(mode); });
        }));
    // The pause-and-rewind preferences ("orvaneTimeshiftSettingChanged") do not apply to this engine.

    // Whatever an earlier run left of libvlc's timeshift buffer goes; failures are of no concern.
    const std::filesystem::path directory = collaborators_.timeshiftDirectory.value_or(defaultTimeshiftDirectory());
    // The directory is captured by value because the engine may be gone before this ends. The
    // calls given an error code report through it instead of throwing, so a missing directory just
    // leaves the loop without a pass. The entries are removed, the directory itself stays.
    dispatch::detached(dispatch::Priority::utility, [directory]() -> dispatch::Task<void> {
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(directory, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
        co_return;
    });
}

// The order matters: tasks and observers are dropped first, then the event subscription, and the
// player last, so that what it reports while shutting down has no handler left to reach.
VLCLiveEngine::~VLCLiveEngine() {
    loadTask_.cancel();
    retryTask_.cancel();
    metadataTask_.cancel();
    observers_.clear();
    stateSubscription_.cancel();
    player_.reset();
}

void VLCLiveEngine::onMain(std::function<void(VLCLiveEngine&)> action) {
    // Observers are called on the posting thread; the engine's state lives on the main executor.
    std::weak_ptr<VLCLiveEngine> weak = weak_from_this();
    // The engine is looked up again when the action runs, not when it is queued; if it has gone by
    // then, the action is dropped.
    dispatch::mainExecutor().enqueue([weak, action = std::move(action)] {
        if (auto self = weak.lock()) action(*self);
    });
}

// The player's own size comes first because the sink's may still be the coded one; the sink's
// serves until the player knows better.
std::optional<std::pair<int, int>> VLCLiveEngine::videoSize() const {
    if (auto size = player_->videoSize()) return size;
    return sink_->videoSize();
}

// ---- tune and load

void VLCLiveEngine::tune(const Channel& channel) { tune(channel, false); }

void VLCLiveEngine::tune(const Channel& channel, bool isRetry) {
    auto url = foundation::URL::fromString(channel.streamUrl);
    // An address that does not parse returns before any state is touched, so the present channel
    // and its tasks go on.
    if (!url) return;
    // An older load or a waiting retry must not take over from the new channel. On a retry this
    // cancels the very task that called tune, which has nothing left to do after the call.
    loadTask_.cancel();
    retryTask_.cancel();
    tornDown_ = false;
    // A retry keeps its count, so the delays grow and the limit can be reached; a tune from
    // elsewhere starts over.
    if (!isRetry) {
        retryCount_ = 0;
        retryMessage = std::nullopt;
    }
    if (failure.get()) failure = std::nullopt;
    // The attempt number tells the resolver how often this channel has failed. Tuning the same
    // channel again keeps it, and another channel starts at 0.
    if (!currentChannel_ || currentChannel_->id != channel.id) stremioAttempt_ = 0;
    currentChannel_ = channel;
    // Ready mark, first picture and visible size all belong to the previous stream. A stale
    // visible size would cut the new pictures wrongly, and clearing it also lets the sink ask
    // again.
    didSignalReady_ = false;
    sink_->resetFirstFrame();
    sink_->setVisibleSize(std::nullopt);
    // Each tune takes a new number and its load carries a copy. If A gets 1 and B then gets 2, an
    // answer for A that arrives late finds 1 != 2 and is dropped.
    const std::uint64_t generation = ++loadGeneration_;
    std::weak_ptr<VLCLiveEngine> weak = weak_from_this();
    loadTask_ =
        dispatch::spawn(dispatch::mainExecutor(), [weak, channel, url = *url, generation]() -> dispatch::Task<void> {
            if (auto self = weak.lock()) self->load(channel, url, generation);
            co_return;
        });
}

void VLCLiveEngine::load(Channel channel, foundation::URL url, std::uint64_t generation) {
    // A task may already be due when a newer tune or a teardown comes, so the number is checked
    // here as well.
    if (generation != loadGeneration_) return;
    if (!StremioLiveTVResolving::isLiveTVURL(url)) {
        armNativePauseOnly_ = false;
        deactivateNativeTimeshift();
        startPlayback(url, channel);
        return;
    }
    // An add-on link: resolve it first, then play what it resolved to if this load is still current.
    std::weak_ptr<VLCLiveEngine> weak = weak_from_this();
    auto resolver = collaborators_.stremio;
    const int attempt = stremioAttempt_;
    // This replaces the handle of the task that is running load right now, so that a later tune or
    // teardown cancels the resolving and not the finished starter.
    loadTask_ = dispatch::spawn(
        dispatch::mainExecutor(), [weak, resolver, channel, attempt, generation]() -> dispatch::Task<void> {
            std::optional<Channel> resolved;
            if (resolver) {
                // A cancelled resolve ends without a message because something newer has replaced
                // it. Any other exception leaves resolved empty and is reported below, just like a
                // missing resolver.
                try {
                    resolved = co_await resolver->playableChannel(channel, attempt);
                } catch (const dispatch::CancellationError&) {
                    co_return;
                } catch (...) {
                }
            }
            auto self = weak.lock();
            // While the resolver worked, the engine may have been released, the task cancelled or
            // another channel tuned; past the await nothing may be assumed, so all three are
            // checked.
            if (!self || dispatch::isCancelled() || generation != self->loadGeneration_) co_return;
            std::optional<foundation::URL> playable;
            if (resolved) playable = foundation::URL::fromString(resolved->streamUrl);
            if (!playable) {
                error("🟠 VLC: no playable Stremio stream for " + channel.name);
                // This failure is final and not retried: the user sees it at once.
                self->reportFailure({"No Playable Stream",
                                     "The add-on offered no stream that can be played for " + channel.name + ".",
                                     {"Try again later", "Try another channel"},
                                     true,
                                     0,
                                     0});
                co_return;
            }
            self->armNativePauseOnly_ = false;
            self->deactivateNativeTimeshift();
            // The resolved channel supplies the address and headers, while currentChannel_ keeps
            // the add-on link, so a retry resolves again with the next attempt number.
            self->startPlayback(*playable, *resolved);
        });
}

void VLCLiveEngine::startPlayback(const foundation::URL& url, const Channel& channel) {
    // Checked before libvlc sees the address. The same address would be refused again, so the
    // failure is reported without a retry.
    if (auto why = StreamAddressPolicy::refusal(url)) {
        error("🟠 VLC: refusing the stream address of " + channel.name + ": " + *why);
        reportFailure(unplayableAddress(channel, *why));
        return;
    }
    std::optional<tesmora::Media> media;
    try {
        media.emplace(url.absoluteString());
    } catch (const std::exception&) {
        error("🟠 VLC: failed to create media for " + channel.name);
        reportFailure(unplayableAddress(channel, "the player cannot open it"));
        return;
    }
    const double seconds =
        collaborators_.bufferDuration ? collaborators_.bufferDuration() : IPTVConfiguration::load().bufferDuration;
    // 2.75 seconds become 2750 ms; 0.1 seconds give 100 and are raised to 500; the upper limit is
    // ten minutes. A non-finite setting is replaced first, since converting NaN to an integer is
    // undefined.
    double ms = std::isfinite(seconds) ? std::floor(seconds * 1000.0) : 500.0;
    ms = std::clamp(ms, 500.0, 600000.0);
    media->addOption(":network-caching=" + std::to_string(static_cast<long long>(ms)));

    // A local file is opened without HTTP, so it gets no user agent or referrer.
    if (!url.isFileURL()) {
        auto headers = defaultStreamRequestHeaders();
        // The channel's own headers are written over the defaults of the same name; defaults it
        // does not mention remain.
        if (channel.httpHeaders && channel.httpHeaders->hasAnyHeader())
            for (const auto& [name, value] : channel.httpHeaders->headerFields()) headers[name] = value;
        std::string userAgent = fallbackUserAgent;
        if (auto it = headers.find("User-Agent"); it != headers.end()) {
            // The value ends up in a header line, which a line break or similar character would
            // split. In that case the fallback agent stays in place, so a user agent is set either
            // way.
            if (StreamAddressPolicy::hasControlCharacters(it->second))
                error("🟠 VLC: ignoring a user agent with control characters for " + channel.name);
            else
                userAgent = it->second;
        }
        media->addOption(":http-user-agent=" + userAgent);
        std::optional<std::string> referrer;
        // HTTP spells the header "Referer", so that name wins; the dictionary spelling is looked
        // up only when it is absent.
        if (auto it = headers.find("Referer"); it != headers.end())
            referrer = it->second;
        else if (auto it2 = headers.find("Referrer"); it2 != headers.end())
            referrer = it2->second;
        if (referrer && StreamAddressPolicy::hasControlCharacters(*referrer)) {
            error("🟠 VLC: ignoring a referrer with control characters for " + channel.name);
            referrer.reset();
        }
        if (referrer) media->addOption(":http-referrer=" + *referrer);
    }

    info("🟠 VLC: playing " + channel.name + " | URL=" + redactURLCredentials(url.absoluteString()));
    try {
        player_->play(*media);
    } catch (const std::exception& e) {
        error("🟠 VLC: play failed for " + channel.name + ": " + e.what());
        // Unlike a refused address, a failed start may pass, so it goes through the retry delays.
        scheduleRetry("play() failed");
        return;
    }
    // The mute choice is kept in the engine and applied again after each start, so it survives
    // retries and channel changes.
    applyMute();
    if (!expectedPlaying) player_->pause();
}

void VLCLiveEngine::deactivateNativeTimeshift() {
    armNativePauseOnly_ = false;
    usingNativeTimeshift_ = false;
    // The seek handler is taken away along with the timeshift state, so the controller cannot call
    // into a buffer this engine does not offer.
    if (auto c = controller.lock()) {
        c->timeshiftSeekHandler = nullptr;
        c->updateTimeshift(false, std::nullopt, 0);
    }
}

// ---- host controls

void VLCLiveEngine::setExpectedPlaying(bool playing) {
    // Set before the player is touched: the paused event that follows would otherwise find
    // expectedPlaying still true and be reported as a pause from outside.
    expectedPlaying = playing;
    if (!playing) {
        player_->pause();
        return;
    }
    const auto state = player_->state();
    // A stopped or failed player has nothing to resume, so the channel is tuned again with a fresh
    // retry count. After teardown neither happens.
    if (state != tesmora::PlayerState::stopped && state != tesmora::PlayerState::error)
        player_->resume();
    else if (currentChannel_ && !tornDown_)
        tune(*currentChannel_);
}

// Only silence or sound is compared. With mute off, a volume of 0.4 stays at 0.4; the volume is
// set to 1.0 only when it was exactly 0.
void VLCLiveEngine::applyMute() {
    const bool playerMuted = player_->volume() == 0.0f;
    if (playerMuted != isMuted_) player_->setVolume(isMuted_ ? 0.0f : 1.0f);
}

void VLCLiveEngine::setMuted(bool muted) {
    isMuted_ = muted;
    applyMute();
}

void VLCLiveEngine::setTimeshiftAllowed(bool allowed) {
    if (timeshiftAllowed != allowed) timeshiftAllowed = allowed;
}

void VLCLiveEngine::teardown() {
    // Raising the number makes a resolve that is still under way drop its answer even if
    // cancellation comes too late for it.
    ++loadGeneration_;
    // Must be set before player_->stop() below, or the resulting stopped event would count as a
    // lost stream and schedule a retry. The next tune clears it.
    tornDown_ = true;
    loadTask_.cancel();
    retryTask_.cancel();
    metadataTask_.cancel();
    deactivateNativeTimeshift();
    clearTrackHooks();
    clearPiPHooks();
    retryMessage = std::nullopt;
    player_->stop();
}

// ---- events, readiness and retries

void VLCLiveEngine::handleEvent(const tesmora::PlayerEvent& event) {
    using K = tesmora::PlayerEvent::Kind;
    switch (event.kind) {
        case K::stateChanged:
            handleStateChange(event.state);
            break;
        case K::encounteredError:
            // An error may be told both as this event and as a state. Both take one path, where a
            // retry already waiting swallows the second.
            handleStateChange(tesmora::PlayerState::error);
            break;
        // A new video output can be the moment the visible size becomes known; publishTracks reads
        // it and passes it to the sink.
        case K::voutChanged:
        case K::tracksChanged:
            publishTracks();
            break;
        default:
            break;
    }
}

// True from the moment a retry is spawned until it has tuned or been cancelled; the handle is
// empty before the first one.
bool VLCLiveEngine::retryPending() const { return retryTask_ && !retryTask_.isDone() && !retryTask_.isCancelled(); }

void VLCLiveEngine::handleStateChange(tesmora::PlayerState state) {
    using S = tesmora::PlayerState;
    // Whatever the player does after the view went away (its own stop first of all) is not a
    // failure of the stream.
    if (tornDown_) return;
    switch (state) {
        case S::playing: {
            // Reaching playback clears the count, so the limit applies to failures in a row: a
            // stream that plays and drops again waits 2 seconds, not longer.
            retryCount_ = 0;
            // Playing is also reported after a pause, so the mark limits this block to once per
            // tune.
            if (!didSignalReady_) {
                didSignalReady_ = true;
                retryMessage = std::nullopt;
                if (failure.get()) failure = std::nullopt;
                info("🟠 VLC: ready for " + (currentChannel_ ? currentChannel_->name : std::string("?")));
                if (onPlaybackReady) onPlaybackReady();
                // The track hooks must come before publishTracks, which fills the controller's
                // lists only when the hooks have marked them as the engine's.
                installTrackHooks();
                applyVideoModes();
                installPiPHooks();
                publishTracks();
                metadataTask_.cancel();
                std::weak_ptr<VLCLiveEngine> weak = weak_from_this();
                // Tracks and sizes may become known after playback starts, so they are published
                // once more four seconds later. A new readiness or a teardown cancels the wait.
                metadataTask_ = dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
                    try {
                        co_await dispatch::sleep(std::chrono::seconds(4));
                    } catch (const dispatch::CancellationError&) {
                        co_return;
                    }
                    if (auto self = weak.lock()) self->publishTracks();
                });
            }
            // The player runs although the host wants it paused, so something other than the host
            // started it, and the host has to adjust its own state.
            if (!expectedPlaying && onExternalPlay) onExternalPlay();
            break;
        }
        case S::paused:
            // Before readiness a pause is part of starting up, and with expectedPlaying false it
            // is the host's own; neither is reported back.
            if (expectedPlaying && didSignalReady_ && onExternalPause) onExternalPause();
            break;
        case S::stopped:
            // A stop counts as a lost stream only after readiness and while playback is wanted. If
            // an error has just scheduled a retry, the stop that follows it must not use up a
            // second attempt.
            if (didSignalReady_ && expectedPlaying && currentChannel_ && !retryPending()) {
                error("🟠 VLC: live stream stopped unexpectedly — restarting");
                scheduleRetry("stream ended");
            }
            break;
        case S::error:
            if (retryPending()) break;
            error("🟠 VLC: playback error for " + (currentChannel_ ? currentChannel_->name : std::string("?")));
            scheduleRetry("player error");
            break;
        default:
            break;
    }
}

void VLCLiveEngine::scheduleRetry(const std::string& reason) {
    if (!currentChannel_ || tornDown_) return;
    const Channel channel = *currentChannel_;
    // With a limit of three, the first three failures in a row wait 2, 4 and 6 seconds, and the
    // fourth ends in the failure message.
    if (retryCount_ >= maxRetries) {
        error("🟠 VLC: giving up on " + channel.name + " after " + std::to_string(maxRetries) + " retries (" +
              reason + ")");
        reportFailure(
            {"Stream Unavailable",
             channel.name + " could not be played after " + std::to_string(maxRetries) + " attempts (" + reason + ").",
             {"Check your internet connection", "The channel may be offline; try again later", "Try another channel"},
             true,
             maxRetries,
             maxRetries});
        return;
    }
    retryCount_ += 1;
    // Unlike retryCount_, this is not cleared when playback begins, so the resolver is given a
    // higher number each time the same channel is lost.
    stremioAttempt_ += 1;
    const int delay = 2 * retryCount_;
    info("🟠 VLC: retrying " + channel.name + " in " + std::to_string(delay) + "s (attempt " +
         std::to_string(retryCount_) + "/" + std::to_string(maxRetries) + ") — " + reason);
    retryMessage = "Retrying in " + std::to_string(delay) + "s (attempt " + std::to_string(retryCount_) + " of " +
                   std::to_string(maxRetries) + ")";
    retryTask_.cancel();
    std::weak_ptr<VLCLiveEngine> weak = weak_from_this();
    // The channel is captured by value because currentChannel_ may change during the wait.
    retryTask_ = dispatch::spawn(dispatch::mainExecutor(), [weak, channel, delay]() -> dispatch::Task<void> {
        try {
            co_await dispatch::sleep(std::chrono::seconds(delay));
        } catch (const dispatch::CancellationError&) {
            co_return;
        }
        auto self = weak.lock();
        // Checked after the wait, since the engine may have been released or torn down meanwhile.
        // Passing true to tune keeps the count raised above.
        if (!self || dispatch::isCancelled() || self->tornDown_) co_return;
        self->tune(channel, true);
    });
}

void VLCLiveEngine::reportFailure(PlaybackErrorMessage message) {
    // The retry message goes first, so the overlay does not promise another attempt beside a final
    // failure.
    retryMessage = std::nullopt;
    failure = std::move(message);
}

// ---- overlay integration

void VLCLiveEngine::installTrackHooks() {
    auto c = controller.lock();
    if (!c) return;
    c->usesEngineTrackControls = true;
    // The controller stores these closures and may outlive the engine, so they hold it weakly and
    // do nothing once it is gone.
    std::weak_ptr<VLCLiveEngine> weak = weak_from_this();
    c->engineSelectAudioTrack = [weak](const std::string& id) {
        if (auto self = weak.lock()) self->selectAudioTrack(id);
    };
    c->engineSelectSubtitleTrack = [weak](const std::optional<std::string>& id) {
        if (auto self = weak.lock()) self->selectSubtitleTrack(id);
    };
}

void VLCLiveEngine::clearTrackHooks() {
    auto c = controller.lock();
    // The flag shows whether the hooks were installed; a stream that never became ready leaves the
    // controller untouched here.
    if (!c || !c->usesEngineTrackControls.get()) return;
    c->usesEngineTrackControls = false;
    c->engineAudioTracks = std::vector<EngineTrackOption>{};
    c->engineSubtitleTracks = std::vector<EngineTrackOption>{};
    c->engineSelectAudioTrack = nullptr;
    c->engineSelectSubtitleTrack = nullptr;
}

void VLCLiveEngine::publishTracks() {
    // Done ahead of the controller check because the sink needs the size even when no overlay is
    // attached.
    if (auto visible = player_->videoSize()) sink_->setVisibleSize(visible);
    if (auto c = controller.lock(); c && c->usesEngineTrackControls.get()) {
        auto audio = options(player_->audioTracks(), "Track ");
        auto subtitles = options(player_->subtitleTracks(), "Subtitle ");
        // This runs on each track and output event, so a list is written only when it differs,
        // sparing its observers needless updates.
        if (c->engineAudioTracks.get() != audio) c->engineAudioTracks = std::move(audio);
        if (c->engineSubtitleTracks.get() != subtitles) c->engineSubtitleTracks = std::move(subtitles);
    }
    postStreamInfo();
}

// Joins what is known about a track: the name " News ", language "eng" and 6 channels give "News •
// ENG • 5.1". Unknown parts are left out, a count without a common name becomes for instance
// "4ch", and the fallback is used when nothing is known.
std::string VLCLiveEngine::trackTitle(const tesmora::Track& track, const std::string& fallback) {
    std::vector<std::string> parts;
    if (auto name = trimmedSpacesAndTabs(track.name); !name.empty()) parts.push_back(name);
    if (track.language && !track.language->empty() && lowered(*track.language) != "und")
        parts.push_back(upper(*track.language));
    if (track.channels && *track.channels > 0) {
        switch (*track.channels) {
            case 1:
                parts.push_back("Mono");
                break;
            case 2:
                parts.push_back("Stereo");
                break;
            case 6:
                parts.push_back("5.1");
                break;
            case 8:
                parts.push_back("7.1");
                break;
            default:
                parts.push_back(std::to_string(*track.channels) + "ch");
        }
    }
    if (parts.empty()) return fallback;
    std::string out = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) out += " • " + parts[i];
    return out;
}

void VLCLiveEngine::selectAudioTrack(const std::string& id) {
    const auto& tracks = player_->audioTracks();
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const tesmora::Track& t) { return t.id == id; });
    // An id the player no longer lists (the stream changed under the menu) keeps the sound as it is.
    if (it != tracks.end()) player_->setSelectedAudioTrack(*it);
    // Read again after the choice, so that the menu's selection marks follow the player and not
    // the request.
    publishTracks();
}

void VLCLiveEngine::selectSubtitleTrack(const std::optional<std::string>& id) {
    // No id means subtitles off. An id the player no longer lists also switches them off, whereas
    // an unknown audio id changes nothing.
    if (!id) {
        player_->setSelectedSubtitleTrack(std::nullopt);
    } else {
        const auto& tracks = player_->subtitleTracks();
        auto it = std::find_if(tracks.begin(), tracks.end(), [&](const tesmora::Track& t) { return t.id == *id; });
        player_->setSelectedSubtitleTrack(it != tracks.end() ? std::optional(*it) : std::nullopt);
    }
    publishTracks();
}

void VLCLiveEngine::postStreamInfo() {
    if (!currentChannel_) return;
    const auto& videos = player_->videoTracks();
    const tesmora::Track* video = nullptr;
    for (const auto& t : videos)
        if (t.isSelected) {
            video = &t;
            break;
        }
    // With no track marked as selected, the first one stands in; the pointer stays null for a
    // stream without video.
    if (!video && !videos.empty()) video = &videos.front();

    StreamInfo streamInfo;
    streamInfo.streamType = StreamType::hls;
    streamInfo.isLive = true;
    // The size of the actual picture is preferred to the one the track declares. Zero sizes are
    // passed over, so the resolution stays empty rather than becoming 0x0.
    if (auto size = videoSize(); size && size->first > 0 && size->second > 0)
        streamInfo.resolution = VideoSize{static_cast<double>(size->first), static_cast<double>(size->second)};
    else if (video && video->width && video->height && *video->width >= 1 && *video->height >= 1)
        streamInfo.resolution = VideoSize{static_cast<double>(*video->width), static_cast<double>(*video->height)};
    if (video && video->frameRate && *video->frameRate > 0) streamInfo.framerate = *video->frameRate;
    for (const auto& t : player_->audioTracks()) {
        std::string language = t.language.value_or("");
        // "und" is the language code for undetermined, so it is passed on as no language.
        if (lowered(language) == "und") language.clear();
        streamInfo.audioTracks.push_back({t.name, language, t.channels});
    }
    for (const auto& t : player_->subtitleTracks())
        streamInfo.subtitleTracks.push_back({t.name, t.language.value_or("und"), false});
    // With neither a size nor an audio track the stream has not told enough yet, so nothing is
    // posted; a later event will bring this method back.
    if (!streamInfo.resolution && streamInfo.audioTracks.empty()) return;
    foundation::NotificationCenter::defaultCenter().post(
        streamInfoUpdated, nullptr,
        foundation::NotificationUserInfo{{"streamInfo", streamInfo}, {"channelId", currentChannel_->id}});
}

void VLCLiveEngine::applyVideoModes() {
    auto c = controller.lock();
    if (!c) return;
    applyZoomMode(caseName(c->zoomMode.get()));
    // Zoom and aspect ratio write the same value, and the later one wins. Automatic is skipped
    // because applying it would reset what zoom has just set: "zoom" with automatic stays fill,
    // while "zoom" with "fourThree" ends as 4:3.
    if (c->aspectRatioMode.get() != VideoAspectRatioMode::auto_) applyAspectRatio(caseName(c->aspectRatioMode.get()));
}

// Any name other than these two gives the default ratio, which also drops a ratio set earlier by
// applyAspectRatio.
void VLCLiveEngine::applyZoomMode(const std::string& mode) {
    if (mode == "zoom")
        aspectRatio = AspectRatio{AspectRatio::Kind::fill};
    else if (mode == "stretch")
        aspectRatio = AspectRatio::ratioOf(16, 9);
    else
        aspectRatio = AspectRatio{};
    info("🟠 VLC: zoom mode → " + mode);
}

// The names are the case names used by applyVideoModes; any other name, automatic included,
// returns to the default and so cancels a zoom as well.
void VLCLiveEngine::applyAspectRatio(const std::string& mode) {
    if (mode == "sixteenNine")
        aspectRatio = AspectRatio::ratioOf(16, 9);
    else if (mode == "twentyOneNine")
        aspectRatio = AspectRatio::ratioOf(21, 9);
    else if (mode == "fourThree")
        aspectRatio = AspectRatio::ratioOf(4, 3);
    else
        aspectRatio = AspectRatio{};
    info("🟠 VLC: aspect ratio → " + mode);
}

void VLCLiveEngine::installPiPHooks() {
    auto c = controller.lock();
    if (!c) return;
    // The libvlc host draws into the app's own window: there is no system picture in picture.
    c->enginePiPIsSupported = [] { return false; };
    // The hooks answer no instead of being left null, so the controller gets a definite answer
    // from this engine while it plays.
    c->enginePiPIsActive = [] { return false; };
    c->enginePiPToggle = [] {};
}

void VLCLiveEngine::clearPiPHooks() {
    auto c = controller.lock();
    if (!c) return;
    // Null hands the controls back: after teardown the controller no longer holds answers that
    // belonged to this engine.
    c->enginePiPIsSupported = nullptr;
    c->enginePiPIsActive = nullptr;
    c->enginePiPToggle = nullptr;
}

}  // namespace orvane
