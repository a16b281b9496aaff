// The player's controls that sit directly on quick libvlc calls: audio output, equalizer, titles,
// viewpoint, teletext, renderer and deinterlacing, and the ones libvlc 3.0 lacks.
#include <cmath>

#include "binding/conversions.h"
#include "binding/player.h"
#include "binding/vlc_error.h"

namespace tesmora {

// The arguments are checked before the operation is refused, so a caller can tell bad input from a
// missing feature: 5 and 5 ms give invalidInput, 1 and 5 ms give operationFailed. A negative time
// is refused by the conversion, under the name passed to it.
void Player::setABLoop(std::chrono::milliseconds a, std::chrono::milliseconds b) {
    checkMain();
    auto aMs = checkedMilliseconds(Duration::from(a), "a");
    auto bMs = checkedMilliseconds(Duration::from(b), "b");
    if (aMs >= bMs) throw VLCError::invalidInput("A-B loop requires a < b");
    throw VLCError::operationFailed("Set A-B loop by time");
}

void Player::setABLoopPosition(double aPosition, double bPosition) {
    checkMain();
    // Written as a negated "less than" because any comparison with NaN is false: NaN is refused
    // here, while a test for aPosition >= bPosition would let it through.
    if (!(aPosition < bPosition)) throw VLCError::invalidInput("A-B loop requires aPosition < bPosition");
    throw VLCError::operationFailed("Set A-B loop by position");
}

void Player::resetABLoop() {
    checkMain();
    throw VLCError::operationFailed("Reset A-B loop");
}

// The hook is stored inside the equalizer, so a shared pointer to it in the capture would keep it
// alive for good. The player is reached through a weak pointer as well, so a change made after the
// player is gone does nothing.
void Player::installEqualizerHook() {
    if (!equalizer_) return;
    std::weak_ptr<Alive> alive = alive_;
    std::weak_ptr<Equalizer> weak = equalizer_;
    // Reads the current native player when it runs, so a replacement gets later changes too.
    equalizer_->onChange = [alive, weak] {
        auto a = alive.lock();
        auto e = weak.lock();
        if (a && e) a->self->native_->setEqualizer(&e->native());
    };
}

void Player::setEqualizer(std::shared_ptr<Equalizer> equalizer) {
    checkMain();
    // Detaches the old equalizer first, or its later changes would still be applied over the new
    // one. Passing the same equalizer again works, since the hook is put back at the end. Null
    // turns the effect off and leaves no hook.
    if (equalizer_) equalizer_->onChange = nullptr;
    equalizer_ = std::move(equalizer);
    native_->setEqualizer(equalizer_ ? &equalizer_->native() : nullptr);
    installEqualizerHook();
}

void Player::setAudioOutput(const std::string& name) {
    checkMain();
    // The name is stored only after the native player accepts it, so a refused output leaves the
    // earlier one remembered. setAudioDevice() keeps the same order.
    if (!native_->setAudioOutput(name)) throw VLCError::operationFailed("Set audio output '" + name + "'");
    audioOutputModule_ = name;
}

// Asks the native player on each call; nothing is cached on this side.
std::vector<AudioDevice> Player::audioDevices() const { return native_->audioDevices(); }

void Player::setAudioDevice(const std::string& deviceId) {
    checkMain();
    if (!native_->setAudioDevice(deviceId)) throw VLCError::operationFailed("Set audio device '" + deviceId + "'");
    audioOutputDevice_ = deviceId;
}

std::optional<std::string> Player::currentAudioDevice() const { return native_->currentAudioDevice(); }

StereoMode Player::stereoMode() const { return stereoModeFromLibvlc(native_->stereoMode()); }

// A refusal does not throw, unlike those of the output and device setters; it only leaves the
// stored mode as it was.
void Player::setStereoMode(StereoMode mode) {
    checkMain();
    // Without an audio output libvlc ignores it; the next read shows libvlc's own value.
    if (native_->setStereoMode(libvlcValue(mode))) stereoMode_ = mode;
}

void Player::setMixMode(MixMode) {
    checkMain();
    throw VLCError::operationFailed("Set mix mode");
}

std::vector<Title> Player::titles() const { return native_->titles(); }
std::vector<Chapter> Player::chapters(int forTitle) const { return native_->chapters(forTitle); }
int Player::titleCount() const { return native_->titleCount(); }
int Player::chapterCount() const { return native_->chapterCount(); }
int Player::currentTitle() const { return native_->currentTitle(); }
int Player::currentChapter() const { return native_->currentChapter(); }

void Player::setCurrentTitle(int title) {
    checkMain();
    native_->setCurrentTitle(title);
}

void Player::setCurrentChapter(int chapter) {
    checkMain();
    native_->setCurrentChapter(chapter);
}

void Player::nextChapter() {
    checkMain();
    native_->nextChapter();
}

void Player::previousChapter() {
    checkMain();
    native_->previousChapter();
}

void Player::navigate(NavigationAction action) {
    checkMain();
    native_->navigate(action);
}

// Keeps the running viewpoint next to the native one. An absolute update replaces it and a
// relative one is added to it, but only after the native call succeeds, so a failure changes
// nothing here.
void Player::updateViewpoint(const Viewpoint& v, bool absolute) {
    checkMain();
    int result = native_->updateViewpoint(v, absolute);
    if (result == -2) throw VLCError::operationFailed("Allocate viewpoint");
    if (result != 0) throw VLCError::operationFailed("Update viewpoint");
    if (absolute) {
        viewpoint_ = v;
        return;
    }
    // With no viewpoint stored yet, sums start from a field of view of 80: updates {10, 5, 0, 0}
    // and {10, 0, 0, -10} leave {20, 5, 0, 70}.
    Viewpoint base = viewpoint_.value_or(Viewpoint{0, 0, 0, 80});
    viewpoint_ =
        Viewpoint{base.yaw + v.yaw, base.pitch + v.pitch, base.roll + v.roll, base.fieldOfView + v.fieldOfView};
}

int Player::teletextPage() const { return native_->teletext(); }

void Player::setTeletextPage(int page) {
    checkMain();
    if (page < 0 || page > 999) throw VLCError::invalidInput("teletext page must be 0 or in 1...999");
    native_->setTeletext(page);
    teletextPage_ = page;
}

// Keys and pages share one native call. The codes are 98 << 16 or more, far above page 999, so the
// two ranges cannot meet. The key is not stored in teletextPage_, which keeps the last real page.
void Player::sendTeletextKey(TeletextKey key) {
    checkMain();
    native_->setTeletext(teletextCode(key));
}

std::vector<Program> Player::programs() const { throw VLCError::operationFailed("List programs"); }
std::optional<Program> Player::selectedProgram() const { throw VLCError::operationFailed("Read selected program"); }
void Player::selectProgram(std::int64_t) { throw VLCError::operationFailed("Select program"); }

void Player::setRenderer(const std::optional<RendererItem>& renderer) {
    checkMain();
    // Checked before the native call, so opening, buffering, playing, paused and stopping leave
    // both the native player and the stored renderer alone.
    if (state_ != PlayerState::idle && state_ != PlayerState::stopped && state_ != PlayerState::error)
        throw VLCError::invalidState("setRenderer requires idle, stopped, or error state; current state is " +
                                     std::string(toString(state_)));
    // No renderer is passed on as a null pointer, and selectedRenderer_ then becomes empty too.
    if (!native_->setRenderer(renderer ? renderer->native().get() : nullptr))
        throw VLCError::operationFailed("Set renderer");
    selectedRenderer_ = renderer;
}

void Player::setDeinterlace(int state, const std::string& mode) {
    checkMain();
    // Two kinds of refusal: 2 is bad input, while -1 is a valid request that cannot be carried out
    // and ends in operationFailed.
    if (state < -1 || state > 1) throw VLCError::invalidInput("state must be -1 (auto), 0 (off), or 1 (on)");
    if (state == -1) throw VLCError::operationFailed("Set deinterlace");
    // Stays empty for state 0, which means off, and the mode is then ignored; only state 1 passes
    // it on as the filter.
    std::optional<std::string> filter;
    if (state == 1) filter = mode;
    if (!native_->setDeinterlace(filter)) throw VLCError::operationFailed("Set deinterlace");
    deinterlace_ = filter;
}

}  // namespace tesmora
