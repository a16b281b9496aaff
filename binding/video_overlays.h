#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "binding/native_player.h"

namespace tesmora {

class Player;

// Where a logo or marquee sits: libvlc's position bits; center is the empty set.
struct OverlayPosition {
    std::int64_t rawValue = 0;
    static const OverlayPosition center, left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight;
    OverlayPosition() = default;
    constexpr explicit OverlayPosition(std::int64_t raw) : rawValue(raw) {}
    OverlayPosition(std::initializer_list<OverlayPosition> members) {
        for (auto m : members) rawValue |= m.rawValue;
    }
    OverlayPosition operator|(OverlayPosition o) const { return OverlayPosition(rawValue | o.rawValue); }
    OverlayPosition operator&(OverlayPosition o) const { return OverlayPosition(rawValue & o.rawValue); }
    bool contains(OverlayPosition o) const { return (rawValue & o.rawValue) == o.rawValue && o.rawValue != 0; }
    bool isEmpty() const { return rawValue == 0; }
    bool operator==(const OverlayPosition&) const = default;
};

// Values beyond 32 bits are clamped to the nearest end, as libvlc's options are 32-bit.
int clampToInt32(std::int64_t value);

// An image over the video (libvlc's logo filter) of the player's current native player. Main
// executor only; the file is kept on the player, as libvlc cannot report it back.
class Logo {
public:
    explicit Logo(Player& player) : player_(player) {}
    bool isEnabled() const;
    void setEnabled(bool on);
    void setFile(const std::string& file);
    std::int64_t x() const { return get(2); }
    void setX(std::int64_t v) { set(2, v); }
    std::int64_t y() const { return get(3); }
    void setY(std::int64_t v) { set(3, v); }
    std::int64_t delay() const { return get(4); }
    void setDelay(std::int64_t v) { set(4, v); }
    std::int64_t repeat() const { return get(5); }
    void setRepeat(std::int64_t v) { set(5, v); }
    std::int64_t opacity() const { return get(6); }
    void setOpacity(std::int64_t v) { set(6, v); }
    OverlayPosition position() const { return OverlayPosition(get(7)); }
    void setPosition(OverlayPosition p) { set(7, p.rawValue); }
    void show(const std::string& file, std::int64_t opacity, OverlayPosition position);
    void hide() { setEnabled(false); }

private:
    std::int64_t get(unsigned option) const;
    void set(unsigned option, std::int64_t value);
    Player& player_;
};

// A text over the video (libvlc's marquee filter). Style changes of a shown marquee redraw it: the
// text is written with a trailing space and put back 50 ms after the last change.
class Marquee {
public:
    explicit Marquee(Player& player) : player_(player) {}
    bool isEnabled() const;
    void setEnabled(bool on);
    const std::string& text() const;
    void setText(const std::string& text);
    std::int64_t color() const { return get(2); }
    void setColor(std::int64_t v) { setStyle(2, v); }
    std::int64_t opacity() const { return get(3); }
    void setOpacity(std::int64_t v) { setStyle(3, v); }
    OverlayPosition position() const { return OverlayPosition(get(4)); }
    void setPosition(OverlayPosition p) { set(4, p.rawValue); }
    std::int64_t refresh() const { return get(5); }
    void setRefresh(std::int64_t v) { set(5, v); }
    std::int64_t size() const { return get(6); }
    void setSize(std::int64_t v) { setStyle(6, v); }
    std::int64_t timeout() const { return get(7); }
    void setTimeout(std::int64_t v) { set(7, v); }
    std::int64_t x() const { return get(8); }
    void setX(std::int64_t v) { set(8, v); }
    std::int64_t y() const { return get(9); }
    void setY(std::int64_t v) { set(9, v); }
    void show(const std::string& text, std::int64_t size, std::int64_t color, std::int64_t opacity,
              OverlayPosition position, std::int64_t timeout);
    void hide() { setEnabled(false); }

private:
    std::int64_t get(unsigned option) const;
    void set(unsigned option, std::int64_t value);
    void setStyle(unsigned option, std::int64_t value);
    Player& player_;
};

// Contrast, brightness, hue, saturation and gamma (libvlc's adjust filter) of one native player.
class VideoAdjustments {
public:
    explicit VideoAdjustments(NativePlayer& native) : native_(native) {}
    bool isEnabled() const { return native_.videoFilterInt(NativePlayer::VideoFilter::adjust, 0) != 0; }
    void setEnabled(bool on) { native_.setVideoFilterInt(NativePlayer::VideoFilter::adjust, 0, on ? 1 : 0); }
    float contrast() const { return get(1); }
    void setContrast(float v) { set(1, v); }
    float brightness() const { return get(2); }
    void setBrightness(float v) { set(2, v); }
    float hue() const { return get(3); }
    void setHue(float v) { set(3, v); }
    float saturation() const { return get(4); }
    void setSaturation(float v) { set(4, v); }
    float gamma() const { return get(5); }
    void setGamma(float v) { set(5, v); }

private:
    float get(unsigned o) const { return native_.videoFilterFloat(NativePlayer::VideoFilter::adjust, o); }
    void set(unsigned o, float v) { native_.setVideoFilterFloat(NativePlayer::VideoFilter::adjust, o, v); }
    NativePlayer& native_;
};

}  // namespace tesmora
