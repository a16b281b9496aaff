/*
 * Drives libvlc's logo and marquee through numbered filter options of the player's native player,
 * and copies all overlay and adjust settings so they can be applied to another one. Integer writes
 * from Logo and Marquee check for the main executor and are clamped to 32 bits. The logo file and
 * marquee text are also kept on the player, where the delayed marquee redraw and the snapshot read
 * them.
 */
#include "binding/video_overlays.h"

#include <limits>

#include "binding/player.h"
#include "platform/dispatch/sleep.h"

namespace tesmora {

using F = NativePlayer::VideoFilter;

// Corners are the sums of their edges: topLeft is 4 + 1 = 5 and bottomRight is 8 + 2 = 10.
const OverlayPosition OverlayPosition::center{0}, OverlayPosition::left{1}, OverlayPosition::right{2},
    OverlayPosition::top{4}, OverlayPosition::bottom{8}, OverlayPosition::topLeft{5}, OverlayPosition::topRight{6},
    OverlayPosition::bottomLeft{9}, OverlayPosition::bottomRight{10};

int clampToInt32(std::int64_t value) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    // Compared in 64 bits, so `lo + 1` cannot overflow. -5'000'000'000 and -2147483648 both return
    // the minimum here, while -2147483647 passes through unchanged.
    if (value < lo + 1) return static_cast<int>(lo);
    if (value >= hi) return static_cast<int>(hi);
    return static_cast<int>(value);
}

bool Logo::isEnabled() const { return get(0) != 0; }
void Logo::setEnabled(bool on) { set(0, on ? 1 : 0); }
// Looks up the native player on each call, so a Logo kept across a replacement reads the current
// one.
std::int64_t Logo::get(unsigned option) const { return player_.native_->videoFilterInt(F::logo, option); }
void Logo::set(unsigned option, std::int64_t value) {
    player_.checkMain();
    player_.native_->setVideoFilterInt(F::logo, option, clampToInt32(value));
}

void Logo::setFile(const std::string& file) {
    player_.checkMain();
    player_.logoFile_ = file;
    player_.native_->setVideoFilterString(F::logo, 1, file);
}

// Enables the logo last, once its file, opacity and position are set.
void Logo::show(const std::string& file, std::int64_t opacity, OverlayPosition position) {
    setFile(file);
    set(6, opacity);
    set(7, position.rawValue);
    set(0, 1);
}

bool Marquee::isEnabled() const { return get(0) != 0; }
void Marquee::setEnabled(bool on) { set(0, on ? 1 : 0); }
const std::string& Marquee::text() const { return player_.marqueeText_; }
std::int64_t Marquee::get(unsigned option) const { return player_.native_->videoFilterInt(F::marquee, option); }
void Marquee::set(unsigned option, std::int64_t value) {
    player_.checkMain();
    player_.native_->setVideoFilterInt(F::marquee, option, clampToInt32(value));
}

void Marquee::setText(const std::string& text) {
    player_.checkMain();
    player_.marqueeText_ = text;
    player_.native_->setVideoFilterString(F::marquee, 1, text);
}

void Marquee::setStyle(unsigned option, std::int64_t value) {
    set(option, value);
    // A hidden marquee needs no redraw; the stored option is enough.
    if (!isEnabled()) return;
    // libvlc redraws a shown marquee only when its text changes: nudge the text, and put it back
    // 50 ms after the last style change.
    Player& p = player_;
    // The space goes to libvlc alone; `marqueeText_` stays as it is, so text() never reports it.
    p.native_->setVideoFilterString(F::marquee, 1, p.marqueeText_ + " ");
    // Restarts the wait: changes at 0 and 30 ms put the text back once, at 80 ms.
    if (p.marqueeRestoreTask_) p.marqueeRestoreTask_->cancel();
    // The task may outlive the player, so it holds a weak token instead of the player itself.
    std::weak_ptr<Player::Alive> alive = p.alive_;
    p.marqueeRestoreTask_ = dispatch::spawn(dispatch::mainExecutor(), [alive]() -> dispatch::Task<void> {
        try {
            co_await dispatch::sleep(std::chrono::milliseconds(50));
        } catch (const dispatch::CancellationError&) {
        }
        auto a = alive.lock();
        // A cancelled sleep also ends up here. Such a task must stop before the reset below, since
        // `marqueeRestoreTask_` may already hold its successor.
        if (!a || dispatch::isCancelled()) co_return;
        a->self->native_->setVideoFilterString(F::marquee, 1, a->self->marqueeText_);
        a->self->marqueeRestoreTask_.reset();
    });
}

void Marquee::show(const std::string& text, std::int64_t size, std::int64_t color, std::int64_t opacity,
                   OverlayPosition position, std::int64_t timeout) {
    setText(text);
    set(6, size);
    set(2, color);
    set(3, opacity);
    set(4, position.rawValue);
    set(7, timeout);
    // Off and on again, so a marquee already showing restarts with the new settings.
    set(0, 0);
    set(0, 1);
}

// Reads the values now and returns a function that owns copies, so `from` may be gone when it is
// applied.
std::function<void(NativePlayer&)> Player::videoFilterSnapshot(const NativePlayer& from) const {
    struct Setting {
        F filter;
        unsigned option;
        int value;
    };
    std::vector<Setting> ints;
    // Option 0, the on/off switch, comes last so the filter is enabled with its settings in place.
    // Option 1 is a string and is written separately.
    for (unsigned o : {2u, 3u, 4u, 5u, 6u, 7u, 0u}) ints.push_back({F::logo, o, from.videoFilterInt(F::logo, o)});
    for (unsigned o : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 0u})
        ints.push_back({F::marquee, o, from.videoFilterInt(F::marquee, o)});
    std::vector<std::pair<unsigned, float>> floats;
    for (unsigned o : {1u, 2u, 3u, 4u, 5u}) floats.emplace_back(o, from.videoFilterFloat(F::adjust, o));
    int adjustOn = from.videoFilterInt(F::adjust, 0);
    return [ints, floats, adjustOn, logo = logoFile_, text = marqueeText_](NativePlayer& p) {
        if (logo) p.setVideoFilterString(F::logo, 1, *logo);
        p.setVideoFilterString(F::marquee, 1, text);
        for (const auto& s : ints) p.setVideoFilterInt(s.filter, s.option, s.value);
        for (const auto& [o, v] : floats) p.setVideoFilterFloat(F::adjust, o, v);
        p.setVideoFilterInt(F::adjust, 0, adjustOn);
    };
}

}  // namespace tesmora
