#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace tesmora {

// A value with a fixed range: every construction narrows to the stored width, turns not-a-number
// into the neutral value and clamps into [Lo, Hi], so a control can never hold a value libvlc would
// misread. Equal, ordered and hashed by rawValue (+0 and -0 alike).
template <class Tag, class T, T Lo, T Hi, T Neutral>
class RangedValue {
public:
    constexpr RangedValue() : raw_(Neutral) {}
    constexpr RangedValue(double value) : raw_(clamp(value)) {}  // NOLINT: literals convert, clamped

    static constexpr T lowerBound = Lo;
    static constexpr T upperBound = Hi;

    constexpr T rawValue() const { return raw_; }
    constexpr auto operator<=>(const RangedValue& other) const { return raw_ <=> other.raw_; }
    constexpr bool operator==(const RangedValue& other) const { return raw_ == other.raw_; }

private:
    static constexpr T narrow(double value) {
        // A finite double beyond the float range becomes infinity, as IEEE narrowing gives.
        if (value > static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::infinity();
        if (value < static_cast<double>(std::numeric_limits<T>::lowest())) return -std::numeric_limits<T>::infinity();
        return static_cast<T>(value);
    }
    static constexpr T clamp(double value) {
        const T narrowed = narrow(value);
        if (narrowed != narrowed) return Neutral;
        T v = narrowed < Hi ? narrowed : Hi;
        return v < Lo ? Lo : v;
    }
    T raw_;
};

struct PlaybackPositionTag {};
struct VolumeTag {};
struct PlaybackRateTag {};
struct SubtitleScaleTag {};
struct EqualizerGainTag {};

// Fraction of the media's length.
struct PlaybackPosition : RangedValue<PlaybackPositionTag, double, 0.0, 1.0, 0.0> {
    using RangedValue::RangedValue;
    static const PlaybackPosition start, end;
};
// 1.0 is libvlc's 100 percent, 2.0 its 200 percent.
struct Volume : RangedValue<VolumeTag, float, 0.0f, 2.0f, 1.0f> {
    using RangedValue::RangedValue;
    static const Volume muted, unity, maximum;
    // What libvlc's volume call takes.
    int percent() const { return static_cast<int>(std::lround(rawValue() * 100.0f)); }
};
struct PlaybackRate : RangedValue<PlaybackRateTag, float, 0.25f, 4.0f, 1.0f> {
    using RangedValue::RangedValue;
    static const PlaybackRate normal, half, twice, minimum, maximum;
};
// 1.0 is the default subtitle text size.
struct SubtitleScale : RangedValue<SubtitleScaleTag, float, 0.1f, 5.0f, 1.0f> {
    using RangedValue::RangedValue;
    static const SubtitleScale normal, half, twice;
    // The scale that turns `base` into `size`; 1.0 when the base is not above zero.
    static SubtitleScale fromSize(double size, double relativeTo);
};
// Decibels; 0 is flat.
struct EqualizerGain : RangedValue<EqualizerGainTag, float, -20.0f, 20.0f, 0.0f> {
    using RangedValue::RangedValue;
    static const EqualizerGain flat, minimum, maximum;
};

// The menu-navigation keys, numbered as libvlc's navigation modes.
enum class NavigationAction : std::uint8_t { activate = 0, up = 1, down = 2, left = 3, right = 4, popup = 5 };
const char* description(NavigationAction action);

// How the picture fits the drawable: libvlc's own choice, a forced ratio, or covering it (cropped).
class AspectRatio {
public:
    enum class Kind : std::uint8_t { automatic = 0, ratio = 1, fill = 2 };
    static AspectRatio automatic() { return AspectRatio(Kind::automatic, 0, 0); }
    static AspectRatio ratio(std::int32_t width, std::int32_t height) {
        return AspectRatio(Kind::ratio, width, height);
    }
    static AspectRatio fill() { return AspectRatio(Kind::fill, 0, 0); }

    Kind kind() const { return kind_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // "default", "fill" or "W:H".
    std::string description() const;
    // The text libvlc's aspect-ratio call takes; none for automatic and fill.
    std::optional<std::string> vlcString() const;
    bool operator==(const AspectRatio&) const = default;

private:
    AspectRatio(Kind kind, std::int32_t w, std::int32_t h) : kind_(kind), width_(w), height_(h) {}
    Kind kind_;
    std::int32_t width_, height_;
};

// The view direction of 360-degree video.
struct Viewpoint {
    float yaw = 0, pitch = 0, roll = 0, fieldOfView = 0;
    bool operator==(const Viewpoint&) const = default;
};

}  // namespace tesmora

template <class Tag, class T, T Lo, T Hi, T N>
struct std::hash<tesmora::RangedValue<Tag, T, Lo, Hi, N>> {
    std::size_t operator()(const tesmora::RangedValue<Tag, T, Lo, Hi, N>& v) const {
        const T raw = v.rawValue();
        return std::hash<T>{}(raw == T(0) ? T(0) : raw);
    }
};
template <>
struct std::hash<tesmora::PlaybackPosition> : std::hash<tesmora::PlaybackPosition::RangedValue> {};
template <>
struct std::hash<tesmora::Volume> : std::hash<tesmora::Volume::RangedValue> {};
template <>
struct std::hash<tesmora::PlaybackRate> : std::hash<tesmora::PlaybackRate::RangedValue> {};
template <>
struct std::hash<tesmora::SubtitleScale> : std::hash<tesmora::SubtitleScale::RangedValue> {};
template <>
struct std::hash<tesmora::EqualizerGain> : std::hash<tesmora::EqualizerGain::RangedValue> {};
template <>
struct std::hash<tesmora::AspectRatio> {
    std::size_t operator()(const tesmora::AspectRatio& a) const;
};
template <>
struct std::hash<tesmora::Viewpoint> {
    std::size_t operator()(const tesmora::Viewpoint& v) const;
};
