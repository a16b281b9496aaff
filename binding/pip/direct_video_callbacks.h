#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "binding/direct_pip_video_callbacks.h"
#include "binding/native_player.h"
#include "binding/pip/pixel_buffer_renderer.h"
#include "binding/vlc_instance.h"

namespace tesmora {

// The picture's geometry as a geometry-aware video setup reports it, in that setup's order.
struct PixelBufferSourceGeometry {
    std::uint32_t codedWidth = 0, codedHeight = 0;
    std::uint32_t visibleWidth = 0, visibleHeight = 0;
    std::uint32_t xOffset = 0, yOffset = 0;
    std::uint32_t sarNumerator = 0, sarDenominator = 0;
    std::uint32_t sourceOrientationRawValue = 0;
    bool operator==(const PixelBufferSourceGeometry&) const = default;

    bool isValid() const;
    // The size to show the picture at: the visible size stretched by its pixel aspect ratio, only
    // by an exact division; none when there is none.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> displayDimensions() const;
};

// One video output libvlc opened through the direct callbacks: its own pool (in a decode renderer)
// and at most one pending picture. libvlc holds one reference from setup to cleanup. Its callbacks
// run on that output's thread; the lifecycle lock guards the pending picture.
class PixelBufferRendererVoutCallbackContext {
public:
    struct PendingPicture {
        av::CVPixelBuffer::Ref buffer;
        void* opaque = nullptr;
        bool isLocked = false;
    };
    struct LifecycleState {
        bool isCleaned = false;
        std::optional<PendingPicture> pendingPicture;
    };

    static PixelBufferRendererVoutCallbackContext* from(void* opaque);

    std::shared_ptr<PixelBufferRenderer> decodeRenderer;
    PixelBufferSourceGeometry sourceGeometry;
    std::shared_ptr<PixelBufferRendererCallbackContext> handleContext;
    void* handleOpaque = nullptr;

    LifecycleState lifecycle() const;

private:
    friend struct DirectVideoCallbacks;
    PixelBufferRendererVoutCallbackContext() = default;
    static constexpr std::uint64_t kTag = 0x7465736d766f7574ull;
    const std::uint64_t tag_ = kTag;  // first member: tells our opaque from a foreign one
    mutable std::mutex lock_;
    LifecycleState state_;
    // Buffers taken from the pool, reused while nobody else holds them, so a picture costs no
    // allocation; bounded by the pool's threshold. Output thread only.
    std::vector<av::CVPixelBuffer::Ref> ring_;
    std::size_t ringLimit_ = 0;
    // Where libvlc 3.0 writes a picture we could not give a buffer for: it copies into whatever
    // planes the lock answers, so a failed lock must still answer writable memory.
    std::vector<std::uint8_t> scratch_;
    std::shared_ptr<PixelBufferRendererVoutCallbackContext> libvlcRetain_;
};

// libvlc's entry points of the direct path (C calling convention through plain functions).
struct DirectVideoCallbacks {
    static unsigned formatSetup(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                                unsigned* lines);
    // The geometry-aware setup of libvlc builds that have it (not Debian's 3.0).
    static unsigned geometrySetup(void** opaque, char* chroma, const PixelBufferSourceGeometry* geometry,
                                  unsigned* width, unsigned* height, unsigned* pitches, unsigned* lines);
    static void cleanup(void* opaque);
    static void* lock(void* opaque, void** planes);
    static void unlock(void* opaque, void* picture, void* const* planes);
    static void display(void* opaque, void* picture);

    // The set handed to the engine.
    static const NativeVideoCallbacks& native();

private:
    static unsigned prepare(void** opaque, char* chroma, const PixelBufferSourceGeometry& geometry, std::uint32_t width,
                            std::uint32_t height, unsigned* pitches, unsigned* lines);
};

// Installs and clears the direct callbacks through the instance's engine.
DirectPiPVideoCallbackAPI directVideoCallbackAPI(std::shared_ptr<VLCInstance> instance);

}  // namespace tesmora
