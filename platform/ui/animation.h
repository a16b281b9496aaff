#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ui {

// The intent of an animated change. The headless host shows end states at once; tests read
// which animation a change ran in, and a backend may interpolate with these parameters.
struct Animation {
    enum class Curve : std::uint8_t {
        default_,
        linear,
        easeIn,
        easeOut,
        easeInOut,
        spring,
        interpolatingSpring,
        bouncy,
        smooth,
        snappy
    };

    Curve curve = Curve::default_;
    double duration = 0.35;
    // Springs: response (seconds), damping fraction, blend duration.
    double response = 0, dampingFraction = 0, blendDuration = 0;
    // Interpolating springs: stiffness and damping.
    double stiffness = 0, damping = 0;
    double delay = 0;
    double speed = 1;
    std::optional<int> repeatCount;  // absent: once
    bool repeatForever = false;
    bool autoreverses = false;

    static Animation default_() { return {}; }
    static Animation linear(double d = 0.35) {
        Animation a;
        a.curve = Curve::linear;
        a.duration = d;
        return a;
    }
    static Animation easeIn(double d = 0.35) {
        Animation a;
        a.curve = Curve::easeIn;
        a.duration = d;
        return a;
    }
    static Animation easeOut(double d = 0.35) {
        Animation a;
        a.curve = Curve::easeOut;
        a.duration = d;
        return a;
    }
    static Animation easeInOut(double d = 0.35) {
        Animation a;
        a.curve = Curve::easeInOut;
        a.duration = d;
        return a;
    }
    static Animation spring(double response = 0.5, double dampingFraction = 0.825, double blendDuration = 0) {
        Animation a;
        a.curve = Curve::spring;
        a.response = response;
        a.dampingFraction = dampingFraction;
        a.blendDuration = blendDuration;
        a.duration = response;
        return a;
    }
    static Animation interpolatingSpring(double stiffness, double damping) {
        Animation a;
        a.curve = Curve::interpolatingSpring;
        a.stiffness = stiffness;
        a.damping = damping;
        return a;
    }
    static Animation bouncy() {
        Animation a = spring(0.5, 0.7);
        a.curve = Curve::bouncy;
        return a;
    }
    static Animation smooth() {
        Animation a = spring(0.5, 1.0);
        a.curve = Curve::smooth;
        return a;
    }
    static Animation snappy() {
        Animation a = spring(0.5, 0.85);
        a.curve = Curve::snappy;
        return a;
    }

    Animation delayed(double seconds) const {
        Animation a = *this;
        a.delay = seconds;
        return a;
    }
    Animation speeded(double factor) const {
        Animation a = *this;
        a.speed = factor;
        return a;
    }
    Animation repeating(int count, bool reverses = true) const {
        Animation a = *this;
        a.repeatCount = count;
        a.autoreverses = reverses;
        return a;
    }
    Animation repeatingForever(bool reverses = true) const {
        Animation a = *this;
        a.repeatForever = true;
        a.autoreverses = reverses;
        return a;
    }

    bool operator==(const Animation&) const = default;
    std::string description() const;
};

// The context of a change: the animation it runs in, if any.
struct Transaction {
    std::optional<Animation> animation;
    bool disablesAnimations = false;

    // The transaction of the change being made on this thread now.
    static const Transaction& current();
};

// Runs `body` with its state changes in an animated transaction (withAnimation).
void withAnimation(std::optional<Animation> animation, const std::function<void()>& body);
inline void withAnimation(const std::function<void()>& body) { withAnimation(Animation::default_(), body); }
// Runs `body` in the given transaction (withTransaction).
void withTransaction(const Transaction& transaction, const std::function<void()>& body);

}  // namespace ui
