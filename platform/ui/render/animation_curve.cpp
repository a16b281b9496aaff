/*
 * Maps the time since an animation began to its progress, and computes when it is over. Time is
 * first scaled by the speed and reduced by the delay. Spring curves then follow the closed-form
 * response of a damped spring, and the others an easing curve over the duration.
 */
#include "platform/ui/render/animation_curve.h"

#include <algorithm>
#include <cmath>

namespace ui::render {

namespace {

// The timing curves as cubic Béziers through (0,0), (x1,y1), (x2,y2), (1,1), solved for x = t.
double bezier(double x1, double y1, double x2, double y2, double t) {
    // One coordinate at parameter s; the fixed end points 0 and 1 leave just these three terms.
    auto at = [](double a, double b, double s) {
        return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s;
    };
    // Bisection relies on x growing with s, which holds while x1 and x2 lie in 0..1. Forty
    // halvings narrow s to about 1e-12.
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (at(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return at(y1, y2, s);
}

struct SpringParams {
    double omega;  // natural angular frequency
    double zeta;   // damping ratio
};

SpringParams springOf(const Animation& a) {
    switch (a.curve) {
        case Animation::Curve::interpolatingSpring: {
            // The mass is taken as 1: stiffness 100 and damping 10 give omega 10 and zeta 10 / 20
            // = 0.5. The lower bound on k keeps the division off zero.
            double k = std::max(1e-6, a.stiffness), c = std::max(0.0, a.damping);
            return {std::sqrt(k), c / (2 * std::sqrt(k))};
        }
        case Animation::Curve::default_:
            return {2 * M_PI / 0.55, 1.0};
        default:
            return {2 * M_PI / std::max(0.01, a.response), std::clamp(a.dampingFraction, 0.0, 2.0)};
    }
}

// Springs take their length from their own parameters and ignore the duration field.
bool isSpring(const Animation& a) {
    switch (a.curve) {
        case Animation::Curve::default_:
        case Animation::Curve::spring:
        case Animation::Curve::interpolatingSpring:
        case Animation::Curve::bouncy:
        case Animation::Curve::smooth:
        case Animation::Curve::snappy:
            return true;
        default:
            return false;
    }
}

// A unit step response of a damped spring, starting at rest.
double springAt(SpringParams p, double t) {
    double w = p.omega, z = p.zeta;
    if (z < 1) {
        double wd = w * std::sqrt(1 - z * z);
        return 1 - std::exp(-z * w * t) * (std::cos(wd * t) + (z * w / wd) * std::sin(wd * t));
    }
    // Critical damping needs its own formula, since both of the others would divide by zero at
    // zeta 1.
    if (z == 1) return 1 - std::exp(-w * t) * (1 + w * t);
    double r = std::sqrt(z * z - 1);
    double s1 = -w * (z - r), s2 = -w * (z + r);
    return 1 - (s2 * std::exp(s1 * t) - s1 * std::exp(s2 * t)) / (s2 - s1);
}

}  // namespace

double animationEnd(const Animation& a) {
    double speed = a.speed > 0 ? a.speed : 1;
    double own;
    if (isSpring(a)) {
        SpringParams p = springOf(a);
        // Within a thousandth of the target.
        own = std::log(1000.0) / std::max(0.05, std::min(p.zeta, 1.0) * p.omega);
    } else {
        own = std::max(0.0, a.duration);
    }
    return (a.delay + own) / speed;
}

double animationProgress(const Animation& a, double t) {
    double speed = a.speed > 0 ? a.speed : 1;
    // The delay is shortened by speed too: a delay of 1 at speed 2 ends after half a second.
    double local = t * speed - a.delay;
    if (local <= 0) return 0;
    if (isSpring(a)) {
        if (local * speed >= animationEnd(a) * speed - a.delay) return 1;
        return springAt(springOf(a), local);
    }
    double d = a.duration;
    // Without a duration the value jumps to the end once the delay has passed, and the division
    // below is avoided.
    if (d <= 0 || local >= d) return 1;
    double x = local / d;
    switch (a.curve) {
        case Animation::Curve::linear:
            return x;
        case Animation::Curve::easeIn:
            return bezier(0.42, 0, 1, 1, x);
        case Animation::Curve::easeOut:
            return bezier(0, 0, 0.58, 1, x);
        case Animation::Curve::easeInOut:
            return bezier(0.42, 0, 0.58, 1, x);
        default:
            return x;
    }
}

}  // namespace ui::render
