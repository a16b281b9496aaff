/*
 * Receives libvlc's memory-output callbacks, lets it decode into pooled pixel buffers and passes
 * finished pictures to a display target. Setup finds the handle context behind the opaque, builds
 * a pool and puts a per-output context in the opaque's place, which the later callbacks receive. A
 * picture travels through lock, unlock and display in a single pending slot guarded by the
 * output's lock. Cleanup empties that slot, closes the output on the handle context and drops the
 * reference that kept the output alive.
 */
#include "binding/pip/direct_video_callbacks.h"

#include <cstring>
#include <limits>

namespace tesmora {

namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// a * n / d when exact, at least 1 and within 32 bits.
std::optional<std::uint32_t> exactScale(std::uint32_t a, std::uint32_t n, std::uint32_t d) {
    // Widened first, since the product of two 32-bit values can need 64 bits. 720 * 64 / 45 gives
    // exactly 1024; 100 * 4 / 3 leaves a remainder and is refused.
    const std::uint64_t product = static_cast<std::uint64_t>(a) * n;
    if (d == 0 || product % d != 0) return std::nullopt;
    const std::uint64_t value = product / d;
    if (value < 1 || value > kMax32) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Clearing the flag makes repeated calls harmless, so each base address lock is undone once
// whichever callback gets here first.
void unlockIfLocked(PixelBufferRendererVoutCallbackContext::PendingPicture& p) {
    if (p.isLocked) {
        p.buffer->unlockBaseAddress(0);
        p.isLocked = false;
    }
}

}  // namespace

bool PixelBufferSourceGeometry::isValid() const {
    if (codedWidth == 0 || codedHeight == 0 || visibleWidth == 0 || visibleHeight == 0) return false;
    // Comparing the offset first keeps the unsigned subtraction from wrapping, and adding offset
    // and visible size could overflow.
    if (xOffset > codedWidth || codedWidth - xOffset < visibleWidth) return false;
    if (yOffset > codedHeight || codedHeight - yOffset < visibleHeight) return false;
    return sarNumerator != 0 && sarDenominator != 0 && sourceOrientationRawValue <= 7;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> PixelBufferSourceGeometry::displayDimensions() const {
    if (!isValid()) return std::nullopt;
    const std::uint32_t n = sarNumerator, d = sarDenominator;
    if (n == d) return std::make_pair(visibleWidth, visibleHeight);
    if (n > d) {
        // Wide pixels: stretch the width if that is exact, otherwise shrink the height. 720x576 at
        // 64:45 becomes 1024x576; 100x80 at 4:3 cannot widen evenly and becomes 100x60.
        if (auto w = exactScale(visibleWidth, n, d)) return std::make_pair(*w, visibleHeight);
        if (auto h = exactScale(visibleHeight, d, n)) return std::make_pair(visibleWidth, *h);
        return std::nullopt;
    }
    // Narrow pixels mirror this and stretch the height first: 720x480 at 8:9 becomes 720x540.
    if (auto h = exactScale(visibleHeight, d, n)) return std::make_pair(visibleWidth, *h);
    if (auto w = exactScale(visibleWidth, n, d)) return std::make_pair(*w, visibleHeight);
    return std::nullopt;
}

PixelBufferRendererVoutCallbackContext* PixelBufferRendererVoutCallbackContext::from(void* opaque) {
    if (!opaque) return nullptr;
    auto* context = static_cast<PixelBufferRendererVoutCallbackContext*>(opaque);
    // The tag is read from the object itself, so the pointer must still refer to live memory; a
    // mismatch gives null, and the callbacks then do nothing.
    return context->tag_ == kTag ? context : nullptr;
}

PixelBufferRendererVoutCallbackContext::LifecycleState PixelBufferRendererVoutCallbackContext::lifecycle() const {
    std::lock_guard guard(lock_);
    return state_;
}

unsigned DirectVideoCallbacks::formatSetup(void** opaque, char* chroma, unsigned* width, unsigned* height,
                                           unsigned* pitches, unsigned* lines) {
    if (!width || !height) return 0;
    PixelBufferSourceGeometry g;
    // The plain setup is given only a size, so the whole picture counts as visible, with square
    // pixels.
    g.codedWidth = g.visibleWidth = *width;
    g.codedHeight = g.visibleHeight = *height;
    g.sarNumerator = g.sarDenominator = 1;
    return prepare(opaque, chroma, g, *width, *height, pitches, lines);
}

unsigned DirectVideoCallbacks::geometrySetup(void** opaque, char* chroma, const PixelBufferSourceGeometry* geometry,
                                             unsigned* width, unsigned* height, unsigned* pitches, unsigned* lines) {
    if (!geometry || !width || !height) return 0;
    auto size = geometry->displayDimensions();
    if (!size) return 0;
    *width = size->first;
    *height = size->second;
    return prepare(opaque, chroma, *geometry, size->first, size->second, pitches, lines);
}

unsigned DirectVideoCallbacks::prepare(void** opaque, char* chroma, const PixelBufferSourceGeometry& geometry,
                                       std::uint32_t width, std::uint32_t height, unsigned* pitches, unsigned* lines) {
    if (!opaque || !chroma || !pitches || !lines || !geometry.isValid() || width == 0 || height == 0) return 0;
    auto* context = PixelBufferRendererCallbackContext::from(*opaque);
    if (!context) return 0;
    // A chroma is four characters with no terminating zero.
    std::memcpy(chroma, "BGRA", 4);
    auto pool = PixelBufferRenderer::makePool(width, height);
    if (!pool) return 0;
    std::size_t bytesPerRow = 0;
    {
        // Only to learn the row length; the buffer goes back to the pool.
        auto probe = PixelBufferRenderer::takeBuffer(*pool);
        if (!probe) return 0;
        bytesPerRow = probe->bytesPerRowOfPlane(0);
    }
    if (bytesPerRow == 0 || bytesPerRow > kMax32) return 0;
    pitches[0] = static_cast<unsigned>(bytesPerRow);
    lines[0] = height;

    auto decode = PixelBufferRenderer::make(nullptr, nullptr);
    decode->setPool(pool, width, height);
    // The last step that can refuse: an earlier failure returns without an opened output that
    // would need closing.
    if (!context->openVideoOutput()) return 0;
    std::shared_ptr<PixelBufferRendererVoutCallbackContext> vout(new PixelBufferRendererVoutCallbackContext());
    vout->decodeRenderer = std::move(decode);
    vout->sourceGeometry = geometry;
    // The handle context is kept by every open output, even after libvlc's retain of it went.
    vout->handleContext = context->shared_from_this();
    vout->handleOpaque = *opaque;
    vout->ringLimit_ = static_cast<std::size_t>(PixelBufferRenderer::allocationThreshold(width, height));
    vout->ring_.reserve(vout->ringLimit_);
    // One full picture in size, so libvlc has somewhere to write when lock has no buffer to offer.
    vout->scratch_.assign(bytesPerRow * height, 0);
    // A deliberate reference to itself: libvlc holds just a raw pointer, and this keeps the output
    // alive until cleanup.
    vout->libvlcRetain_ = vout;
    *opaque = vout.get();
    return 1;
}

void* DirectVideoCallbacks::lock(void* opaque, void** planes) {
    auto* vout = PixelBufferRendererVoutCallbackContext::from(opaque);
    if (!vout || !planes) return nullptr;
    auto fail = [&]() -> void* {
        // libvlc writes to the planes whatever lock returns. The null picture makes unlock and
        // display return early, so the scratch contents are never shown.
        if (!vout->scratch_.empty()) planes[0] = vout->scratch_.data();
        return nullptr;
    };
    auto pool = vout->decodeRenderer->pool();
    if (!pool) return fail();
    av::CVPixelBuffer::Ref buffer;
    // A count of one means the ring alone holds the buffer; a higher count means its picture is
    // still in use elsewhere and must not be overwritten.
    for (auto& candidate : vout->ring_)
        if (candidate.use_count() == 1) {
            buffer = candidate;
            break;
        }
    if (!buffer) {
        // With the ring full and every buffer in use, this picture is dropped rather than memory
        // growing.
        if (vout->ring_.size() >= vout->ringLimit_) return fail();
        buffer = PixelBufferRenderer::takeBuffer(*pool);
        if (!buffer) return fail();
        vout->ring_.push_back(buffer);
    }
    if (buffer->lockBaseAddress(0) != av::kCVReturnSuccess) return fail();
    std::uint8_t* base = buffer->baseAddressOfPlane(0);
    if (!base) {
        buffer->unlockBaseAddress(0);
        return fail();
    }
    std::optional<PixelBufferRendererVoutCallbackContext::PendingPicture> replaced;
    {
        std::lock_guard guard(vout->lock_);
        // This buffer never reaches the pending slot, so nobody else would unlock it.
        if (vout->state_.isCleaned) {
            buffer->unlockBaseAddress(0);
            return fail();
        }
        // A picture that was locked but never displayed gives way here. It is unlocked under the
        // lock, but its reference goes later, when the function returns.
        replaced = std::move(vout->state_.pendingPicture);
        vout->state_.pendingPicture =
            PixelBufferRendererVoutCallbackContext::PendingPicture{buffer, buffer.get(), true};
        if (replaced) unlockIfLocked(*replaced);
    }
    planes[0] = base;
    return buffer.get();
}

void DirectVideoCallbacks::unlock(void* opaque, void* picture, void* const*) {
    auto* vout = PixelBufferRendererVoutCallbackContext::from(opaque);
    if (!vout || !picture) return;
    std::lock_guard guard(vout->lock_);
    auto& pending = vout->state_.pendingPicture;
    // A picture that has since been replaced no longer matches, and was already unlocked by then.
    if (pending && pending->opaque == picture) unlockIfLocked(*pending);
}

void DirectVideoCallbacks::display(void* opaque, void* picture) {
    auto* vout = PixelBufferRendererVoutCallbackContext::from(opaque);
    if (!vout || !picture) return;
    av::CVPixelBuffer::Ref buffer;
    {
        std::lock_guard guard(vout->lock_);
        auto& pending = vout->state_.pendingPicture;
        if (!pending || pending->opaque != picture) return;
        unlockIfLocked(*pending);
        // Moved out so that the renderer is called without the output's lock held.
        buffer = std::move(pending->buffer);
        pending.reset();
    }
    std::shared_ptr<DirectVideoDisplayTarget> target;
    auto& handle = *vout->handleContext;
    if (!handle.beginDisplay(target)) return;
    // A target of another type gets nothing, but the call still goes on to endCallback, which must
    // pair with a successful beginDisplay.
    if (auto* renderer = dynamic_cast<PixelBufferRenderer*>(target.get())) renderer->display(buffer);
    // Both references go before endCallback, so this callback holds neither once it reports its
    // end.
    target.reset();
    buffer.reset();
    handle.endCallback();
}

void DirectVideoCallbacks::cleanup(void* opaque) {
    auto* vout = PixelBufferRendererVoutCallbackContext::from(opaque);
    if (!vout) return;
    std::optional<PixelBufferRendererVoutCallbackContext::PendingPicture> dropped;
    bool first = false;
    {
        std::lock_guard guard(vout->lock_);
        if (!vout->state_.isCleaned) {
            first = true;
            vout->state_.isCleaned = true;
            dropped = std::move(vout->state_.pendingPicture);
            vout->state_.pendingPicture.reset();
            if (dropped) unlockIfLocked(*dropped);
        }
    }
    if (!first) return;
    vout->decodeRenderer->resetPoolAndAdvanceGeneration();
    vout->ring_.clear();
    // Must come before the self-reference is dropped, because handleContext belongs to the output
    // that may die with it.
    vout->handleContext->closeVideoOutput();
    // libvlc's reference ends here; nothing of the output is touched afterwards.
    auto retain = std::move(vout->libvlcRetain_);
}

// The table is filled by position in the struct's order, with cleanup second, and is static, so
// the returned reference stays valid.
const NativeVideoCallbacks& DirectVideoCallbacks::native() {
    // The linked libvlc has no geometry-aware setup (the shim says so): the plain one serves.
    static const NativeVideoCallbacks callbacks{&DirectVideoCallbacks::formatSetup, &DirectVideoCallbacks::cleanup,
                                                &DirectVideoCallbacks::lock, &DirectVideoCallbacks::unlock,
                                                &DirectVideoCallbacks::display};
    return callbacks;
}

DirectPiPVideoCallbackAPI directVideoCallbackAPI(std::shared_ptr<VLCInstance> instance) {
    // Both closures hold the instance, so its engine stays reachable for as long as the returned
    // API is kept.
    return {[instance](std::uintptr_t player, void* opaque) {
                instance->engine().installDirectVideoCallbacks(player, DirectVideoCallbacks::native(), opaque);
            },
            [instance](std::uintptr_t player) { instance->engine().clearDirectVideoCallbacks(player); }};
}

}  // namespace tesmora
