/*
 * Keeps the context behind a native player's video callbacks alive for as long as native code may
 * use its raw pointer. The context holds a reference to itself, given up once the player handle is
 * released and no counted callback is running. The slot creates the context, hooks it to the
 * handle's release, and installs or clears the native callbacks. Detaching allows a later install,
 * while retiring is final; neither gives up the self-reference.
 */
#include "binding/direct_pip_video_callbacks.h"

#include "platform/dispatch/diagnostics.h"

namespace tesmora {

std::shared_ptr<PixelBufferRendererCallbackContext> PixelBufferRendererCallbackContext::makeRetained(
    std::shared_ptr<DirectVideoDisplayTarget> renderer) {
    std::shared_ptr<PixelBufferRendererCallbackContext> context(new PixelBufferRendererCallbackContext());
    context->state_.displayRenderer = std::move(renderer);
    // A deliberate reference cycle: native code holds only a raw pointer, which counts for
    // nothing. endCallback() or nativePlayerHandleDidRelease() breaks it, and without one of them
    // the context is never freed.
    context->opaqueRetain_ = context;
    return context;
}

PixelBufferRendererCallbackContext::~PixelBufferRendererCallbackContext() = default;

// Yields null for a null pointer or a tag mismatch, so callers must test the result before using
// it.
PixelBufferRendererCallbackContext* PixelBufferRendererCallbackContext::from(void* opaque) {
    if (!opaque) return nullptr;
    auto* context = static_cast<PixelBufferRendererCallbackContext*>(opaque);
    return context->tag_ == kTag ? context : nullptr;
}

// Copies the whole state under one lock, so its fields agree with each other. The copy also shares
// ownership of the renderer while it exists.
PixelBufferRendererCallbackContext::State PixelBufferRendererCallbackContext::snapshot() const {
    std::lock_guard guard(lock_);
    return state_;
}

bool PixelBufferRendererCallbackContext::isUsable() const {
    std::lock_guard guard(lock_);
    return !state_.retirementRequested && !state_.nativePlayerHandleReleased && !state_.opaqueRetainReleased;
}

void PixelBufferRendererCallbackContext::setDisplayRenderer(std::shared_ptr<DirectVideoDisplayTarget> renderer) {
    std::lock_guard guard(lock_);
    state_.displayRenderer = std::move(renderer);
}

void PixelBufferRendererCallbackContext::clearDisplayRendererIfOpen() {
    // Declared before the guard so that it is destroyed after the unlock: if this was the last
    // reference, the renderer's destructor runs without the lock held.
    std::shared_ptr<DirectVideoDisplayTarget> dropped;
    std::lock_guard guard(lock_);
    if (state_.retirementRequested || state_.nativePlayerHandleReleased || state_.opaqueRetainReleased) return;
    dropped = std::move(state_.displayRenderer);
    state_.displayRenderer.reset();
}

void PixelBufferRendererCallbackContext::requestRetirement() {
    std::shared_ptr<DirectVideoDisplayTarget> dropped;
    std::lock_guard guard(lock_);
    state_.retirementRequested = true;
    dropped = std::move(state_.displayRenderer);
    state_.displayRenderer.reset();
}

bool PixelBufferRendererCallbackContext::openVideoOutput() {
    std::lock_guard guard(lock_);
    // A retirement request alone does not refuse a new output; only a released handle or a
    // surrendered self-reference does.
    if (state_.nativePlayerHandleReleased || state_.opaqueRetainReleased) return false;
    ++state_.openVoutCount;
    return true;
}

void PixelBufferRendererCallbackContext::closeVideoOutput() {
    std::lock_guard guard(lock_);
    // Stops at zero, so a close without a counted open leaves the count intact.
    if (state_.openVoutCount > 0) --state_.openVoutCount;
}

// A true result must be paired with one endCallback(), and a false one with none. The renderer can
// be null even on true, because clearing or retirement may have dropped it.
bool PixelBufferRendererCallbackContext::beginDisplay(std::shared_ptr<DirectVideoDisplayTarget>& renderer) {
    std::lock_guard guard(lock_);
    if (state_.opaqueRetainReleased) return false;
    ++state_.activeCallbacks;
    renderer = state_.displayRenderer;
    return true;
}

void PixelBufferRendererCallbackContext::endCallback() {
    std::shared_ptr<PixelBufferRendererCallbackContext> giveUp;
    {
        std::lock_guard guard(lock_);
        --state_.activeCallbacks;
        // The last callback finishes a release that had to wait. With two callbacks running when
        // the handle goes, the count falls from 2 to 1 and nothing happens; at 0 the
        // self-reference is given up.
        if (state_.activeCallbacks == 0 && state_.nativePlayerHandleReleased && !state_.opaqueRetainReleased) {
            state_.opaqueRetainReleased = true;
            giveUp = std::move(opaqueRetain_);
        }
    }
    // May be the last reference: nothing of this object is touched after this line.
}

// Drops the renderer at once but gives up the self-reference only if no callback is running;
// otherwise endCallback() does it later. Both locals outlive the guard, so the mutex is unlocked
// before this object can be destroyed.
void PixelBufferRendererCallbackContext::nativePlayerHandleDidRelease() {
    std::shared_ptr<PixelBufferRendererCallbackContext> giveUp;
    std::shared_ptr<DirectVideoDisplayTarget> dropped;
    {
        std::lock_guard guard(lock_);
        if (state_.opaqueRetainReleased) return;
        state_.nativePlayerHandleReleased = true;
        dropped = std::move(state_.displayRenderer);
        state_.displayRenderer.reset();
        if (state_.activeCallbacks == 0) {
            state_.opaqueRetainReleased = true;
            giveUp = std::move(opaqueRetain_);
        }
    }
}

// Members are initialised in the order the class declares them, so context_ must be declared
// before opaque_, which is read from it.
DirectPiPVideoCallbackSlot::DirectPiPVideoCallbackSlot(std::shared_ptr<NativePlayerHandleLifetime> lifetime,
                                                       std::shared_ptr<DirectVideoDisplayTarget> renderer,
                                                       DirectPiPVideoCallbackAPI api)
    : lifetime_(std::move(lifetime)),
      context_(PixelBufferRendererCallbackContext::makeRetained(std::move(renderer))),
      opaque_(context_->opaque()),
      api_(std::move(api)) {
    if (lifetime_->isReleased()) dispatch::detail::fatal("direct video callbacks on a released native player handle");
    // The action holds the context weakly: the record must not keep it alive after its retain went.
    std::weak_ptr<PixelBufferRendererCallbackContext> weak = context_;
    if (!lifetime_->addReleaseAction([weak] {
            if (auto c = weak.lock()) c->nativePlayerHandleDidRelease();
        })) {
        // The refused action will not run, so the context's self-reference is given up here by
        // hand.
        context_->nativePlayerHandleDidRelease();
        dispatch::detail::fatal("native player handle released while direct video callbacks were set up");
    }
}

void DirectPiPVideoCallbackSlot::install(std::shared_ptr<DirectVideoDisplayTarget> renderer) {
    if (isRetired_ || lifetime_->isReleased() || !context_->isUsable())
        dispatch::detail::fatal("direct video callbacks installed on a retired or released slot");
    // The renderer is set before the native install, so that the first callback already finds it.
    // On a slot that is already installed, this only swaps the renderer.
    context_->setDisplayRenderer(std::move(renderer));
    if (callbacksInstalled_) return;
    if (api_.install) api_.install(lifetime_->pointer(), opaque_);
    callbacksInstalled_ = true;
}

void DirectPiPVideoCallbackSlot::clearCallbacks() {
    if (!callbacksInstalled_) return;
    callbacksInstalled_ = false;
    if (api_.clear) api_.clear(lifetime_->pointer());
}

// Leaves isRetired_ unset, so install() can attach a renderer again afterwards.
void DirectPiPVideoCallbackSlot::detach() {
    if (isRetired_) return;
    context_->clearDisplayRendererIfOpen();
    clearCallbacks();
}

void DirectPiPVideoCallbackSlot::retire() {
    if (isRetired_) return;
    isRetired_ = true;
    // Dropping the renderer before clearing the native callbacks means that a callback starting in
    // between gets a null renderer.
    context_->requestRetirement();
    clearCallbacks();
}

}  // namespace tesmora
