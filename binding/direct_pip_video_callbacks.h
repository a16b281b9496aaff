#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "binding/native_player_handle_lifetime.h"

namespace tesmora {

// Where the direct video path's displayed pictures go: the picture-in-picture pixel-buffer
// renderer (binding/pip), which the video callbacks know by its concrete type.
class DirectVideoDisplayTarget {
public:
    virtual ~DirectVideoDisplayTarget() = default;
};

// How a slot puts its callbacks on a native player and takes them off again (main executor).
struct DirectPiPVideoCallbackAPI {
    std::function<void(std::uintptr_t player, void* opaque)> install;
    std::function<void(std::uintptr_t player)> clear;
};

// The shared state of one installation of the direct video callbacks. libvlc's opaque is this
// object, retained once on libvlc's behalf; that retain is given up exactly once, when the native
// handle has been released and no display callback is in flight. Any thread; the lock guards only
// short field updates.
class PixelBufferRendererCallbackContext : public std::enable_shared_from_this<PixelBufferRendererCallbackContext> {
public:
    struct State {
        std::shared_ptr<DirectVideoDisplayTarget> displayRenderer;
        std::int64_t activeCallbacks = 0;
        std::int64_t openVoutCount = 0;
        bool retirementRequested = false;
        bool nativePlayerHandleReleased = false;
        bool opaqueRetainReleased = false;
    };

    // A context retained once for libvlc; `opaque()` is what libvlc is given.
    static std::shared_ptr<PixelBufferRendererCallbackContext> makeRetained(
        std::shared_ptr<DirectVideoDisplayTarget> renderer);
    ~PixelBufferRendererCallbackContext();

    // The context behind an opaque libvlc hands back; null for anything else.
    static PixelBufferRendererCallbackContext* from(void* opaque);
    void* opaque() { return this; }
    State snapshot() const;

    // Slot side (main executor).
    bool isUsable() const;
    void setDisplayRenderer(std::shared_ptr<DirectVideoDisplayTarget> renderer);
    // Clears the renderer unless the context is already retired, released or given up.
    void clearDisplayRendererIfOpen();
    void requestRetirement();

    // libvlc side (its video-output threads).
    // Counts a new video output; false (nothing counted) once the handle was released.
    bool openVideoOutput();
    void closeVideoOutput();
    // Brackets one display: true with the renderer (possibly none) when entered; false when the
    // opaque was already given up (drop the picture, do not call endCallback).
    bool beginDisplay(std::shared_ptr<DirectVideoDisplayTarget>& renderer);
    void endCallback();

    // The native handle's release action (whatever thread releases it).
    void nativePlayerHandleDidRelease();

private:
    PixelBufferRendererCallbackContext() = default;
    static constexpr std::uint64_t kTag = 0x7465736d6f726163ull;
    const std::uint64_t tag_ = kTag;  // tells our opaque from a foreign one
    mutable std::mutex lock_;
    State state_;
    // libvlc's reference; moved out (under the lock) and dropped after unlocking.
    std::shared_ptr<PixelBufferRendererCallbackContext> opaqueRetain_;
};

class DirectPiPVideoCallbackSlot;

// Says which renderer receives a player's pictures and how callbacks are installed; bound to at most
// one slot of one player at a time. Main executor.
class DirectPiPVideoCallbackRegistration {
public:
    struct Binding {
        std::shared_ptr<DirectPiPVideoCallbackSlot> slot;
        std::uint64_t generation = 0;
    };
    DirectPiPVideoCallbackRegistration(std::shared_ptr<DirectVideoDisplayTarget> renderer,
                                       DirectPiPVideoCallbackAPI api)
        : renderer(std::move(renderer)), api(std::move(api)) {}

    std::shared_ptr<DirectVideoDisplayTarget> renderer;
    DirectPiPVideoCallbackAPI api;
    std::optional<Binding> current;
};

// One installation of the callbacks on one native handle. Main executor. Created installed-not,
// installed, detached (reusable), retired (final).
class DirectPiPVideoCallbackSlot {
public:
    // Stops the program for a handle that is already released.
    DirectPiPVideoCallbackSlot(std::shared_ptr<NativePlayerHandleLifetime> lifetime,
                               std::shared_ptr<DirectVideoDisplayTarget> renderer, DirectPiPVideoCallbackAPI api);
    DirectPiPVideoCallbackSlot(const DirectPiPVideoCallbackSlot&) = delete;
    DirectPiPVideoCallbackSlot& operator=(const DirectPiPVideoCallbackSlot&) = delete;

    void install(std::shared_ptr<DirectVideoDisplayTarget> renderer);
    void detach();
    void retire();

    const std::shared_ptr<NativePlayerHandleLifetime>& lifetime() const { return lifetime_; }
    const std::shared_ptr<PixelBufferRendererCallbackContext>& context() const { return context_; }
    void* opaque() const { return opaque_; }
    bool callbacksInstalled() const { return callbacksInstalled_; }
    bool isRetired() const { return isRetired_; }

private:
    void clearCallbacks();
    std::shared_ptr<NativePlayerHandleLifetime> lifetime_;
    std::shared_ptr<PixelBufferRendererCallbackContext> context_;
    void* opaque_;
    DirectPiPVideoCallbackAPI api_;
    bool callbacksInstalled_ = false;
    bool isRetired_ = false;
};

}  // namespace tesmora
