/*
 * Defines the shared constants of the ranged playback values, the text of navigation actions and
 * aspect ratios, and the hashes of aspect ratios and viewpoints. Each hash follows its type's
 * equality, so values that compare equal also hash alike in unordered containers.
 */
#include "binding/playback_values.h"

namespace tesmora {

const PlaybackPosition PlaybackPosition::start{0.0}, PlaybackPosition::end{1.0};
const Volume Volume::muted{0.0}, Volume::unity{1.0}, Volume::maximum{2.0};
const PlaybackRate PlaybackRate::normal{1.0}, PlaybackRate::half{0.5}, PlaybackRate::twice{2.0},
    PlaybackRate::minimum{0.25}, PlaybackRate::maximum{4.0};
const SubtitleScale SubtitleScale::normal{1.0}, SubtitleScale::half{0.5}, SubtitleScale::twice{2.0};
const EqualizerGain EqualizerGain::flat{0.0}, EqualizerGain::minimum{-20.0}, EqualizerGain::maximum{20.0};

SubtitleScale SubtitleScale::fromSize(double size, double relativeTo) {
    // Written as a negation so that a not-a-number base takes this path too; `relativeTo <= 0`
    // would be false for it.
    if (!(relativeTo > 0)) return SubtitleScale(1.0);
    const float quotient = static_cast<float>(size / relativeTo);
    // The constructor clamps what comes out: 24 / 16 gives 1.5, while 1000 / 1 ends at the upper
    // bound 5.0.
    return SubtitleScale(std::isnan(quotient) ? 1.0 : quotient);
}

const char* description(NavigationAction action) {
    switch (action) {
        case NavigationAction::activate:
            return "activate";
        case NavigationAction::up:
            return "up";
        case NavigationAction::down:
            return "down";
        case NavigationAction::left:
            return "left";
        case NavigationAction::right:
            return "right";
        case NavigationAction::popup:
            return "popup";
    }
    // Reached by a value outside the enumerators, such as one cast from an integer.
    return "activate";
}

std::string AspectRatio::description() const {
    switch (kind_) {
        case Kind::automatic:
            return "default";
        case Kind::fill:
            return "fill";
        case Kind::ratio:
            break;
    }
    return std::to_string(width_) + ":" + std::to_string(height_);
}

std::optional<std::string> AspectRatio::vlcString() const {
    if (kind_ != Kind::ratio) return std::nullopt;
    return description();
}

}  // namespace tesmora

namespace {
std::size_t combine(std::size_t seed, std::size_t value) {
    // The shifted seed makes the result depend on order, so 16:9 and 9:16 are mixed differently.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
// -0.0f equals 0.0f under ==, so both are hashed as +0.
std::size_t hashFloat(float f) { return std::hash<float>{}(f == 0.0f ? 0.0f : f); }
}  // namespace

std::size_t std::hash<tesmora::AspectRatio>::operator()(const tesmora::AspectRatio& a) const {
    std::size_t h = static_cast<std::size_t>(a.kind());
    // The other kinds are built with 0 by 0, so the kind alone distinguishes them.
    if (a.kind() == tesmora::AspectRatio::Kind::ratio) {
        h = combine(h, std::hash<std::int32_t>{}(a.width()));
        h = combine(h, std::hash<std::int32_t>{}(a.height()));
    }
    return h;
}

std::size_t std::hash<tesmora::Viewpoint>::operator()(const tesmora::Viewpoint& v) const {
    std::size_t h = hashFloat(v.yaw);
    h = combine(h, hashFloat(v.pitch));
    h = combine(h, hashFloat(v.roll));
    return combine(h, hashFloat(v.fieldOfView));
}
