/*
 * Draws the engine's video feed with its error and retry cards on top, and turns changes of the
 * view's inputs into calls on that engine. Engines are built from one process-wide factory, with
 * default collaborators when none is installed, and a weak record of the newest engine is kept
 * beside it. One mutex guards both and is released while an engine is being built. On appearance
 * and on a new session the view first copies its callbacks and flags into the engine, then tunes
 * the channel; later changes go through single setters, and disappearance tears the engine down.
 */
#include "app/views/player/vlc_player_wrapper_view.h"

#include <limits>
#include <mutex>

#include "app/views/player/player_overlays.h"
#include "platform/ui/ui.h"
#include "platform/ui/video/video_surface.h"

namespace orvane {

using namespace ui;

namespace {
// The two functions below return references to shared statics, so a caller must hold this lock for
// as long as it uses the reference.
std::mutex gLock;
std::function<VLCLiveEngineCollaborators()>& collaboratorsFactory() {
    static std::function<VLCLiveEngineCollaborators()> make;
    return make;
}
// Weak, so the record does not prolong an engine's life: it expires once the last owner lets go.
std::weak_ptr<VLCLiveEngine>& latest() {
    static std::weak_ptr<VLCLiveEngine> engine;
    return engine;
}
constexpr Float kUnbounded = std::numeric_limits<Float>::infinity();

AnyView picture(const std::shared_ptr<VLCLiveEngine>& engine) {
    const AspectRatio aspect = engine->aspectRatio.get();
    switch (aspect.kind) {
        case AspectRatio::Kind::fill:
            // Filling scales the picture past the view's edges when the shapes differ, so the
            // surplus has to be clipped.
            return VideoSurface(engine->videoFeed(), VideoGravity::resizeAspectFill).clipped();
        case AspectRatio::Kind::ratio:
            // The surface stretches to a box of the requested shape, so 16 by 9 gives a ratio of
            // about 1.78. A zero or negative side is no usable ratio and falls through to the
            // automatic layout.
            if (aspect.width > 0 && aspect.height > 0)
                return VideoSurface(engine->videoFeed(), VideoGravity::resize)
                    .aspectRatio(static_cast<Float>(aspect.width) / static_cast<Float>(aspect.height),
                                 ContentMode::fit);
            [[fallthrough]];
        case AspectRatio::Kind::automatic:
            break;
    }
    return VideoSurface(engine->videoFeed(), VideoGravity::resizeAspect);
}
}  // namespace

void VLCPlayerWrapperView::setEngineCollaborators(std::function<VLCLiveEngineCollaborators()> make) {
    std::lock_guard guard(gLock);
    // Affects engines made from now on; an empty function brings back the default collaborators.
    collaboratorsFactory() = std::move(make);
}

std::shared_ptr<VLCLiveEngine> VLCPlayerWrapperView::makeEngine() {
    std::function<VLCLiveEngineCollaborators()> make;
    {
        std::lock_guard guard(gLock);
        // Copied so that the factory runs without the lock: the mutex is not recursive, and a
        // factory calling back into these functions would deadlock.
        make = collaboratorsFactory();
    }
    auto engine = VLCLiveEngine::create(make ? make() : VLCLiveEngineCollaborators{});
    std::lock_guard guard(gLock);
    latest() = engine;
    return engine;
}

std::optional<std::string> VLCPlayerWrapperView::engineUnavailableReason() {
    {
        std::lock_guard guard(gLock);
        // An installed factory counts as available without starting libvlc.
        if (collaboratorsFactory()) return std::nullopt;
    }
    try {
        // Called only to see whether it throws; the exception's text becomes the reason.
        tesmora::VLCInstance::shared();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

std::weak_ptr<VLCLiveEngine> VLCPlayerWrapperView::lastEngine() {
    std::lock_guard guard(gLock);
    return latest();
}

void VLCPlayerWrapperView::syncEngine() const {
    auto e = engine.get();
    e->controller = controller;
    e->onPlaybackReady = onPlaybackReady;
    e->onExternalPause = onExternalPause;
    e->onExternalPlay = onExternalPlay;
    e->expectedPlaying = isPlaying.get();
    e->timeshiftAllowed = timeshiftAllowed;
    if (e->isMuted() != isMuted) e->setMuted(isMuted);
}

AnyView VLCPlayerWrapperView::body() const {
    auto e = engine.get();
    std::vector<AnyView> layers;
    // The window draws video under the interface's picture: anything opaque here, a black
    // backdrop included, would hide the picture. The window's own background is black.
    layers.push_back(picture(e).frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = kUnbounded}));
    const auto failure = e->failure.get();
    const auto retry = e->retryMessage.get();
    if (failure || retry) {
        layers.push_back(GeometryReader([failure, retry](const GeometryProxy& proxy) -> AnyView {
            std::vector<AnyView> cards;
            if (failure) cards.push_back(placedOverPlayer(ErrorOverlayView(*failure), proxy.size.width));
            // Added after the failure card, so it lies on top when both are present.
            if (retry) cards.push_back(placedOverPlayer(RetryOverlayView(*retry), proxy.size.width));
            return ZStack(cards);
        }));
    }
    return ZStack(layers)
        .onAppear([this] {
            // Must precede tune, so that the engine starts the channel with the current callbacks
            // and flags.
            syncEngine();
            engine->tune(channel);
        })
        .onChange(playbackSessionId,
                  [this](const std::optional<foundation::UUID>&) {
                      syncEngine();
                      engine->tune(channel);
                  })
        .onChange(isPlaying.get(), [this](const bool& playing) { engine->setExpectedPlaying(playing); })
        .onChange(isMuted, [this](const bool& muted) { engine->setMuted(muted); })
        .onChange(timeshiftAllowed, [this](const bool& allowed) { engine->setTimeshiftAllowed(allowed); })
        .onDisappear([this] { engine->teardown(); })
        .accessibilityIdentifier("player.vlc");
}

}  // namespace orvane
