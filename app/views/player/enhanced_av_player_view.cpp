/*
 * Plays one channel at a time in a system player held by a coordinator, while the view draws the
 * video and the cards for errors and retries. The view hands its inputs to the coordinator on
 * appearance and after each update. A channel change starts an asynchronous load that resolves the
 * address, serves non-m3u8 streams through a wrapper playlist on a local HTTP server, and installs
 * a fresh player. Each load takes a generation number, so work resuming after a newer load or a
 * teardown is dropped. Failures pass through reportFailure into handleError, which waits and loads
 * again, or shows an error card once the attempts are spent.
 */
#include "app/views/player/enhanced_av_player_view.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/nowplaying/audio_session_configurator.h"
#include "app/services/nowplaying/av_player_subtitle_state.h"
#include "app/services/playback/player_configuration.h"
#include "app/services/playback/stream_resolver.h"
#include "app/views/player/player_overlays.h"
#include "app/views/player/stream_address_policy.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/ui/ui.h"
#include "platform/ui/video/video_surface.h"

namespace orvane {

namespace {

// Guards both function-local statics below. They return references, so the lock must be held for
// as long as the result is read or written.
std::mutex gCollaboratorsLock;
std::function<EnhancedAVPlayerCollaborators()>& collaboratorsFactory() {
    static std::function<EnhancedAVPlayerCollaborators()> make;
    return make;
}
// Held weakly, so remembering the last coordinator does not keep a closed player alive. The
// pointer may already have expired when it is read.
std::weak_ptr<EnhancedAVPlayerCoordinator>& latestCoordinator() {
    static std::weak_ptr<EnhancedAVPlayerCoordinator> coordinator;
    return coordinator;
}

// Fills in only what the caller left empty. The coordinator later uses the resolver, the server
// and the error handler without checking them for null, so every coordinator must be built through
// this step.
EnhancedAVPlayerCollaborators withDefaults(EnhancedAVPlayerCollaborators c) {
    if (!c.resolveStreamURL)
        c.resolveStreamURL = [](std::string address) { return StreamResolver::shared()->resolve(std::move(address)); };
    if (!c.localServer) c.localServer = LocalHTTPServer::shared().shared_from_this();
    if (!c.errorHandler) c.errorHandler = PlaybackErrorHandler::shared();
    return c;
}

// Changes ASCII letters only and ignores the locale, which is enough to make an extension such as
// "M3U8" match "m3u8".
std::string lowered(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A stream address the host will not hand to the player (a scheme that is no network stream, or
// control characters that would add lines to the wrapper playlist). Not retried: it cannot get better.
class RefusedStreamAddress final : public std::exception {
public:
    // The reason ends up both in the log and on the card shown by showRefusal, so it should read
    // as text for the viewer.
    explicit RefusedStreamAddress(std::string why) : why_(std::move(why)) {}
    const char* what() const noexcept override { return why_.c_str(); }

private:
    std::string why_;
};

constexpr ui::Float kUnbounded = std::numeric_limits<ui::Float>::infinity();

}  // namespace

// ---- the coordinator: loading

std::shared_ptr<EnhancedAVPlayerCoordinator> EnhancedAVPlayerCoordinator::make(
    EnhancedAVPlayerCollaborators collaborators) {
    // The coordinator must live in a shared_ptr: its delegate link and its tasks come from
    // weak_from_this, which gives an empty pointer for an object that no shared_ptr owns.
    return std::shared_ptr<EnhancedAVPlayerCoordinator>(
        new EnhancedAVPlayerCoordinator(withDefaults(std::move(collaborators))));
}

EnhancedAVPlayerCoordinator::EnhancedAVPlayerCoordinator(EnhancedAVPlayerCollaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

EnhancedAVPlayerCoordinator::~EnhancedAVPlayerCoordinator() {
    // A released host leaves nothing behind: no player, no observer, no playlist on the server.
    tornDown_ = true;
    // The tasks hold only weak pointers, so this destructor can run while one of them is
    // suspended. After an earlier teardown the steps below find no player and no registered
    // playlist and have nothing left to release there.
    loadTask_.cancel();
    retryTask_.cancel();
    subtitleTask_.cancel();
    removeObservers();
    if (player_) player_->pause();
    if (controller) controller->setPlayer(nullptr);
    player_.reset();
    if (registeredPlaylistURL_) {
        collaborators_.localServer->unregisterPlaylist(*registeredPlaylistURL_);
        registeredPlaylistURL_.reset();
    }
}

// Sets up the host for its first channel. The mute state is only stored, since there is no player
// yet; installPlayer applies it. The controller must be in place before startLoad, because the
// cards are dropped without one and the new player is attached to it.
void EnhancedAVPlayerCoordinator::makeController(const Channel& channel, bool muted) {
    auto made = std::make_shared<SystemPlayerViewController>();
    made->delegate = weak_from_this();
    made->showsPlaybackControls = false;
    made->allowsPictureInPicturePlayback = collaborators_.enablePictureInPicture;
    controller = std::move(made);
    currentChannel_ = channel;
    isMuted_ = muted;
    readySignaledChannelId_.reset();
    startLoad(channel);
}

// Brings the player in line with the view's inputs and is cheap to call repeatedly, as each step
// acts only on a difference. A rate above 0 counts as playing: with a rate of 0 and isPlaying
// true, play() is called.
void EnhancedAVPlayerCoordinator::update(const Channel& channel, bool muted) {
    if (player_) {
        const bool wanted = isPlaying.get();
        if (wanted != (player_->rate() > 0)) {
            if (wanted)
                player_->play();
            else
                player_->pause();
        }
    }
    updateChannelIfNeeded(channel);
    setMuted(muted, channel.name);
}

// Without a player the new value is just remembered, and installPlayer gives it to the next one,
// so a mute change during loading is not lost.
void EnhancedAVPlayerCoordinator::setMuted(bool muted, const std::string& channelName) {
    if (muted == isMuted_) return;
    isMuted_ = muted;
    if (!player_) return;
    player_->setMuted(muted);
    logger.info("🔊 Mute state SET to %s for channel: %s", muted, channelName);
}

// Only the id decides whether this is a new channel. The same id with other fields changed keeps
// the running load and the stored copy.
void EnhancedAVPlayerCoordinator::updateChannelIfNeeded(const Channel& channel) {
    if (currentChannel_ && currentChannel_->id == channel.id) return;
    // Replaced before the waiting retry is cancelled: a cancelled wait in handleError carries on
    // to compare ids, and it ends only because it finds another channel here.
    currentChannel_ = channel;
    readySignaledChannelId_.reset();
    AVPlayerSubtitleState::shared().reset();
    // A new channel gets all its attempts; a retry still waiting for the old one ends now.
    retryCount_ = 0;
    retryTask_.cancel();
    startLoad(channel);
}

// Captures the host weakly so that a pending load does not keep a released host alive. An older
// load is not cancelled here; it loses its effect once the new one takes the next generation in
// loadChannel.
void EnhancedAVPlayerCoordinator::startLoad(const Channel& channel) {
    std::weak_ptr<EnhancedAVPlayerCoordinator> weak = weak_from_this();
    loadTask_ = dispatch::spawn(dispatch::mainExecutor(),
                                [weak, channel]() -> dispatch::Task<void> { co_await loadChannel(weak, channel); });
}

// Runs one load from address to installed player. The host is locked only in short scopes that end
// before each co_await, so it can be released during a wait, and it must be locked and checked
// again afterwards. The channel is taken by value because the coroutine needs its own copy across
// suspensions.
dispatch::Task<void> EnhancedAVPlayerCoordinator::loadChannel(std::weak_ptr<EnhancedAVPlayerCoordinator> weak,
                                                              Channel channel) {
    std::uint64_t generation = 0;
    std::function<dispatch::Task<std::string>(std::string)> resolve;
    {
        auto self = weak.lock();
        if (!self || self->tornDown_) co_return;
        // If the first load takes 1 and a channel switch then takes 2, the first one resumes still
        // holding 1 and is dropped as superseded.
        generation = ++self->loadGeneration_;
        self->logger.info("Loading stream for channel: %s", channel.name);
        if (self->errorOverlay.get()) self->errorOverlay = std::nullopt;
        if (self->playerState) {
            self->playerState->isBuffering = true;
            self->playerState->clearError();
        }
        // The old player and its wrapper playlist go before the new address is resolved, so the
        // previous channel does not play on during the wait.
        self->stopPlayback();
        // Copied out so that the resolver can be called after the reference to the host has been
        // given up.
        resolve = self->collaborators_.resolveStreamURL;
    }
    // Errors are carried out of the handlers and dealt with after the generation check below. That
    // way a superseded load neither shows a card nor uses up an attempt, and the CancellationError
    // thrown by preparePlayableURL for a lost host or a newer load is not reported as a stream
    // failure.
    std::exception_ptr failure;
    std::string resolved;
    try {
        resolved = co_await resolve(channel.streamUrl);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<foundation::URL> url;
    if (!failure) {
        {
            auto self = weak.lock();
            if (!self || !self->isCurrentLoad(generation)) co_return;
            self->logger.info("Resolved stream URL for %s", channel.name);
        }
        try {
            url = co_await preparePlayableURL(weak, resolved, generation);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    auto self = weak.lock();
    if (!self) co_return;
    if (!self->isCurrentLoad(generation)) {
        self->logger.debug("Dropped a superseded load for channel: %s", channel.name);
        co_return;
    }
    if (failure) {
        if (self->playerState) self->playerState->isBuffering = false;
        // Rethrown only to tell the types apart. A refused address gets its card at once and
        // returns; everything else falls through the empty handler to reportFailure and may be
        // retried.
        try {
            std::rethrow_exception(failure);
        } catch (const RefusedStreamAddress& refused) {
            self->logger.error("Refused the stream address of %s: %s", channel.name, refused.what());
            self->showRefusal(channel, refused.what());
            co_return;
        } catch (...) {
        }
        self->logger.error("Failed to load stream: %s", redactedForLog(localizedDescriptionOf(failure)));
        self->reportFailure(failure, generation);
        co_return;
    }
    // The address is set on this path, since every way of not getting one has left an exception in
    // failure.
    self->installPlayer(channel, *url, generation);
}

// Turns the resolved text into an address the player can open. A path ending in m3u8, in upper or
// lower case, is already a playlist and is returned as it is; a path ending in ts, for example, is
// put into a wrapper playlist and the local server's address is returned instead. Refusals are
// thrown as RefusedStreamAddress, which skips the retries, while the IPTVError cases go through
// them.
dispatch::Task<foundation::URL> EnhancedAVPlayerCoordinator::preparePlayableURL(
    std::weak_ptr<EnhancedAVPlayerCoordinator> weak, std::string resolved, std::uint64_t generation) {
    // Playlists and resolvers are outside input: only network streams are played, and nothing that
    // could add lines to the wrapper playlist goes into it.
    if (StreamAddressPolicy::hasControlCharacters(resolved))
        throw RefusedStreamAddress("the address holds control characters");
    auto url = foundation::URL::fromString(resolved);
    if (!url) throw IPTVError::invalidURL("Failed to create URL from: " + resolved);
    if (auto why = StreamAddressPolicy::refusal(*url)) throw RefusedStreamAddress(*why);
    std::shared_ptr<LocalHTTPServer> server;
    {
        auto self = weak.lock();
        if (!self) throw dispatch::CancellationError();
        if (lowered(url->pathExtension()) == "m3u8") {
            self->unregisterWrapperPlaylist();
            co_return *url;
        }
        // Keeps the server alive through the wait below even if the host is released meanwhile, so
        // the registration can still be withdrawn.
        server = self->collaborators_.localServer;
    }
    co_await server->start();
    auto address = server->registerPlaylist(LocalHTTPServer::wrapperPlaylist(resolved));
    if (!address) throw IPTVError::configurationError("Failed to register playlist with HTTP server");
    auto self = weak.lock();
    if (!self || !self->isCurrentLoad(generation)) {
        // A newer load owns the host now: this registration would stay on the server for ever.
        server->unregisterPlaylist(*address);
        throw dispatch::CancellationError();
    }
    // Must come before the field is overwritten: it holds the only address by which the earlier
    // playlist can be unregistered.
    self->unregisterWrapperPlaylist();
    self->registeredPlaylistURL_ = *address;
    co_return *address;
}

// Starts from the default headers and lets the channel's own replace those of the same name. A
// value with control characters is skipped alone, leaving any default of that name in force and
// the other headers intact. The log may be null.
std::map<std::string, std::string> EnhancedAVPlayerCoordinator::requestHeaders(const Channel& channel,
                                                                               const oslog::Logger* log) {
    auto headers = defaultStreamRequestHeaders();
    if (channel.httpHeaders && channel.httpHeaders->hasAnyHeader())
        for (const auto& [name, value] : channel.httpHeaders->headerFields()) {
            if (StreamAddressPolicy::hasControlCharacters(value)) {
                if (log) log->error("Ignoring the %s header of %s: it holds control characters", name, channel.name);
                continue;
            }
            headers[name] = value;
        }
    return headers;
}

// Builds the player in a fixed order: observers, mute state and controller come first, and the
// item is inserted last. The observers are therefore in place before the item begins to load, and
// no sound is heard before the mute state applies.
void EnhancedAVPlayerCoordinator::installPlayer(const Channel& channel, const foundation::URL& url,
                                                std::uint64_t generation) {
    av::AVURLAssetOptions options;
    options.httpHeaderFields = requestHeaders(channel, &logger);
    options.preferPreciseDurationAndTiming = true;
    auto asset = av::AVURLAsset::create(url, std::move(options));
    auto item = av::AVPlayerItem::create(asset);
    // The hook sees the item before any player holds it, the last point at which it can be
    // configured ahead of loading.
    if (collaborators_.prepareItem) collaborators_.prepareItem(item);
    auto player = av::AVPlayer::create(nullptr, collaborators_.playerOptions);
    // Playback starts as soon as there is data instead of waiting for a buffer judged large enough
    // to avoid stalls, which suits the playImmediately call below.
    player->setAutomaticallyWaitsToMinimizeStalls(false);

    // Started without waiting, so the audio session does not delay the picture. The task captures
    // nothing of the host and returns at once when the session is already configured, which makes
    // repeating it for each new player harmless.
    if (collaborators_.configuresAudioSession)
        dispatch::spawn(dispatch::mainExecutor(), []() -> dispatch::Task<void> {
            if (AVAudioSessionConfigurator::shared().isConfigured()) co_return;
            co_await AVAudioSessionConfigurator::shared().takePrimaryAudioOffMainThread();
        });

    setupObservers(player, item, generation);
    player->setMuted(isMuted_);
    logger.info("🔊 New player created with mute=%s for channel: %s", isMuted_, channel.name);
    if (controller) controller->setPlayer(player);
    player_ = player;
    player->replaceCurrentItem(item);
    // When paused, the item is installed but not started; update() starts it once isPlaying turns
    // true.
    if (isPlaying.get()) player->playImmediately(1.0f);
}

// Clearing the field makes a second call do nothing, so callers need not know whether a playlist
// is registered.
void EnhancedAVPlayerCoordinator::unregisterWrapperPlaylist() {
    if (!registeredPlaylistURL_) return;
    collaborators_.localServer->unregisterPlaylist(*registeredPlaylistURL_);
    registeredPlaylistURL_.reset();
}

// Leaves the host without player, wrapper playlist and observers but keeps the controller and the
// channel, so another load can follow. Both loadChannel and teardown rely on it.
void EnhancedAVPlayerCoordinator::stopPlayback() {
    if (player_) player_->pause();
    if (controller) controller->setPlayer(nullptr);
    player_.reset();
    unregisterWrapperPlaylist();
    removeObservers();
}

// Ends the host for good; a second call returns at once. The flag and the generation change before
// the tasks are cancelled, so a load or retry that wakes up finds the host torn down and stops
// instead of installing a player.
void EnhancedAVPlayerCoordinator::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    ++loadGeneration_;
    loadTask_.cancel();
    retryTask_.cancel();
    subtitleTask_.cancel();
    stopPlayback();
    if (retryOverlay.get()) retryOverlay = std::nullopt;
}

// Shows the refusal without going through the retry policy. A retry card may still be up when the
// refused load was itself a retry, so it is taken down first. The message is moved only in the
// last step, after the player state has been given it.
void EnhancedAVPlayerCoordinator::showRefusal(const Channel& channel, const std::string& why) {
    PlaybackErrorMessage message = StreamAddressPolicy::refusalMessage(channel.name, why);
    if (retryOverlay.get()) retryOverlay = std::nullopt;
    if (playerState) playerState->setError(message);
    showErrorOverlay(std::move(message));
}

// ---- the retry policy

void EnhancedAVPlayerCoordinator::reportFailure(std::exception_ptr error, std::uint64_t generation) {
    // Lets one load count as one failure. Without the comparison with failedGeneration_, two error
    // reports from the same load would use up two attempts. A retry takes a new generation in
    // loadChannel, so its own failure counts again.
    if (!isCurrentLoad(generation)) return;
    if (failedGeneration_ == generation) {
        logger.debug("A further failure of the same load for channel: %s", currentChannelName());
        return;
    }
    failedGeneration_ = generation;
    if (!currentChannel_) return;
    // A load started by a retry runs inside retryTask_ itself. When loadChannel reports such a
    // failure, this cancels a task that has nothing left to do but return, and the next wait gets
    // a task of its own.
    retryTask_.cancel();
    std::weak_ptr<EnhancedAVPlayerCoordinator> weak = weak_from_this();
    Channel channel = *currentChannel_;
    retryTask_ = dispatch::spawn(dispatch::mainExecutor(), [weak, error, channel]() -> dispatch::Task<void> {
        co_await handleError(weak, error, channel);
    });
}

// Either waits and loads again, or, once maxRetries attempts are used, asks the error handler and
// shows the final card. Attempt n waits 2n seconds, so the second one waits 4.
dispatch::Task<void> EnhancedAVPlayerCoordinator::handleError(std::weak_ptr<EnhancedAVPlayerCoordinator> weak,
                                                              std::exception_ptr error, Channel channel) {
    const std::string description = localizedDescriptionOf(error);
    // Stays 0 when no attempt is left, which selects the path through the error handler below.
    int attempt = 0;
    std::shared_ptr<PlaybackErrorHandler> errorHandler;
    {
        auto self = weak.lock();
        if (!self || self->tornDown_) co_return;
        if (self->retryCount_ < maxRetries) {
            attempt = ++self->retryCount_;
            const int wait = attempt * 2;
            self->logger.error("Stream failed for channel %s. Retrying in %f seconds... (Attempt %ld/%ld). Error: %s",
                               channel.name, static_cast<double>(wait), attempt, maxRetries,
                               redactedForLog(description));
            self->showRetryOverlay("Retrying in " + std::to_string(wait) + "s (" + std::to_string(attempt) + "/" +
                                   std::to_string(maxRetries) + ")\n" + description);
        } else {
            if (self->retryOverlay.get()) self->retryOverlay = std::nullopt;
            self->logger.error("Stream failed after %ld retries. Showing error.", maxRetries);
            errorHandler = self->collaborators_.errorHandler;
        }
    }
    if (attempt > 0) {
        try {
            co_await dispatch::sleep(std::chrono::seconds(attempt * 2));
        } catch (const dispatch::CancellationError&) {
            // A cancelled wait goes on the same way: the channel check below decides.
        }
        {
            auto self = weak.lock();
            if (!self || self->tornDown_) co_return;
            // The wait can outlast the channel it was meant for. Loading regardless would put the
            // old channel back over the one the viewer has chosen.
            if (!self->currentChannel_ || self->currentChannel_->id != channel.id) {
                self->logger.info("Channel changed during retry wait. Aborting retry.");
                if (self->retryOverlay.get()) self->retryOverlay = std::nullopt;
                co_return;
            }
        }
        // Awaited here rather than passed to startLoad, so the reload remains part of retryTask_.
        co_await loadChannel(weak, channel);
        co_return;
    }
    PlaybackRecoveryAction action = co_await errorHandler->handlePlaybackError(error, channel);
    auto self = weak.lock();
    if (!self || self->tornDown_) co_return;
    // A channel chosen meanwhile has its own count.
    if (!self->currentChannel_ || self->currentChannel_->id != channel.id) co_return;
    // The final card closes this series of attempts, so a later failure on the same channel starts
    // again from the first.
    self->retryCount_ = 0;
    // The handler may still advise a retry of its own; the host's attempts are used up, so the
    // viewer is told what went wrong rather than left with a black picture.
    PlaybackErrorMessage message =
        action.errorMessage()
            ? *action.errorMessage()
            : PlaybackErrorHandler::message(PlaybackErrorHandler::analyze(error).category, channel.name);
    if (self->playerState) self->playerState->setError(message);
    self->showErrorOverlay(std::move(message));
}

// ---- the cards

void EnhancedAVPlayerCoordinator::showErrorOverlay(PlaybackErrorMessage message) {
    // With no controller the card is dropped, not kept for later.
    if (!controller) return;
    errorOverlay = std::move(message);
}

void EnhancedAVPlayerCoordinator::showRetryOverlay(std::string message) {
    if (!controller) return;
    retryOverlay = std::move(message);
}

// ---- the log's view of addresses

std::string EnhancedAVPlayerCoordinator::redactedForLog(const std::string& text) {
    // Every run of URL characters that holds "://" is one address.
    std::string out;
    std::size_t i = 0;
    auto isAddressChar = [](unsigned char c) {
        // The unsigned parameter matters: bytes from 0x80 up count as address characters, so UTF-8
        // text is not split. As signed values they would be negative and fail the first test.
        return c > 0x20 && c != 0x7F && c != '"' && c != '\'' && c != '<' && c != '>' && c != ',' && c != ')' &&
               c != '(' && c != '[' && c != ']' && c != '{' && c != '}';
    };
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && isAddressChar(static_cast<unsigned char>(text[i]))) ++i;
        // The current byte is a separator. It has to be consumed here, or the loop would never
        // advance.
        if (i == start) {
            out += text[i++];
            continue;
        }
        std::string token = text.substr(start, i - start);
        out += token.find("://") != std::string::npos ? redactURLCredentials(token) : token;
    }
    return out;
}

std::string EnhancedAVPlayerCoordinator::currentChannelName() const {
    return currentChannel_ ? currentChannel_->name : std::string("?");
}

// ---- the view

void EnhancedAVPlayerView::setCollaborators(std::function<EnhancedAVPlayerCollaborators()> make) {
    std::lock_guard guard(gCollaboratorsLock);
    // Affects only coordinators made from now on; existing ones keep what they were built with. An
    // empty function brings back the defaults.
    collaboratorsFactory() = std::move(make);
}

// The factory is copied under the lock and called outside it, so a factory that itself calls
// setCollaborators or lastCoordinator does not deadlock on the non-recursive mutex. The
// picture-in-picture setting is read from the configuration only when no factory is set; otherwise
// the factory's value stands.
std::shared_ptr<EnhancedAVPlayerCoordinator> EnhancedAVPlayerView::makeCoordinator() {
    std::function<EnhancedAVPlayerCollaborators()> make;
    {
        std::lock_guard guard(gCollaboratorsLock);
        make = collaboratorsFactory();
    }
    EnhancedAVPlayerCollaborators collaborators;
    if (make)
        collaborators = make();
    else
        collaborators.enablePictureInPicture = PlayerConfiguration::shared()->enablePictureInPicture().get();
    auto coordinator = EnhancedAVPlayerCoordinator::make(std::move(collaborators));
    std::lock_guard guard(gCollaboratorsLock);
    latestCoordinator() = coordinator;
    return coordinator;
}

std::weak_ptr<EnhancedAVPlayerCoordinator> EnhancedAVPlayerView::lastCoordinator() {
    std::lock_guard guard(gCollaboratorsLock);
    return latestCoordinator();
}

namespace {
// Never equal: the update step runs after every evaluation of the host, as the system's
// representable view controllers are updated after every change of their inputs.
struct EveryUpdate {
    bool operator==(const EveryUpdate&) const { return false; }
};
}  // namespace

// Stacks the video, or a clear placeholder until a controller exists, beneath the cards. Later
// entries in the stack lie on top, so the cards must be added after the video.
ui::AnyView EnhancedAVPlayerView::body() const {
    using namespace ui;
    auto c = coordinator.get();
    std::vector<AnyView> layers;
    // The window draws video under the interface's picture, so nothing opaque goes here.
    if (c->controller)
        layers.push_back(VideoSurface(c->controller->playerLayer()->feed(), c->controller->playerLayer()->gravity())
                             .frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = kUnbounded}));
    else
        layers.push_back(
            Rectangle().fill(Color::clear()).frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = kUnbounded}));
    const auto error = c->errorOverlay.get();
    const auto retry = c->retryOverlay.get();
    if (error || retry) {
        // The cards are captured by value because the closure can run after body() has returned.
        // The reader supplies the player's width, which placedOverPlayer needs to lay them out.
        layers.push_back(GeometryReader([error, retry](const GeometryProxy& proxy) -> AnyView {
            std::vector<AnyView> cards;
            if (error) cards.push_back(placedOverPlayer(ErrorOverlayView(*error), proxy.size.width));
            if (retry) cards.push_back(placedOverPlayer(RetryOverlayView(*retry), proxy.size.width));
            return ZStack(cards);
        }));
    }
    return ZStack(layers)
        .onAppear([this] {
            auto co = coordinator.get();
            // A repeated appearance keeps the existing controller and load. The inputs are copied
            // before makeController because that call starts the load, which reads isPlaying and
            // playerState.
            if (co->controller) return;
            co->isPlaying = isPlaying;
            co->showOverlay = showOverlay;
            co->showCustomMenu = showCustomMenu;
            co->playerState = playerState.get();
            co->onPlaybackReady = onPlaybackReady;
            co->onExternalPause = onExternalPause;
            co->makeController(channel, isMuted);
        })
        .onChange(EveryUpdate{},
                  [this](const EveryUpdate&) {
                      auto co = coordinator.get();
                      // Updates before the first appearance or after teardown are ignored. Of the
                      // inputs copied on appearance, only isPlaying and the two callbacks are
                      // handed over again here, and update() comes last because it reads
                      // isPlaying.
                      if (!co->controller || co->isTornDown()) return;
                      co->isPlaying = isPlaying;
                      co->onPlaybackReady = onPlaybackReady;
                      co->onExternalPause = onExternalPause;
                      co->update(channel, isMuted);
                  })
        .onDisappear([this] { coordinator->teardown(); })
        .accessibilityIdentifier("player.avplayer");
}

}  // namespace orvane
