/*
 * Draws the launch screen as layers: backdrop, blurred orbs, particles, then the logo above the
 * loading bar. The layers read their opacity, scale and offset from shared state values that begin
 * hidden or at rest. When the view appears, start() schedules changes to those values on the main
 * queue, and each change triggers its own animation. Several of the animations repeat forever, so
 * nothing here signals an end.
 */
#include "app/shell/splash_screen_view.h"

#include <random>

#include "app/views/design/theme.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

constexpr double kBarWidth = 180;
// The shimmer's offset is counted in bar widths: -1.0 puts it at -180 and 1.5 at 270, both wholly
// outside the 180-wide bar.
constexpr double kShimmerWidth = 72;

Color cyan(double opacity) { return system_colors::cyan().opacity(opacity); }
Color blue(double opacity) { return system_colors::blue().opacity(opacity); }
Color white(double opacity) { return system_colors::white().opacity(opacity); }

// Particle sizes and places are drawn again on every rebuild, as the design asks; they are not
// part of any state.
double uniform(double low, double high) {
    // Seeded once per thread and then reused, so successive calls continue one random sequence and
    // no lock is needed.
    static thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(low, high)(engine);
}

// Runs `change` `delay` seconds from now on the main queue, inside `animation`. The headless and
// real hosts both play a transaction from the moment it is opened, so a delayed animation is the
// same as an undelayed one started later.
void at(double delay, std::optional<Animation> animation, std::function<void()> change) {
    auto run = [animation, change = std::move(change)] { withAnimation(animation, change); };
    // A zero delay runs before at() returns, so the change belongs to the same pass as the caller
    // instead of waiting for the queue.
    if (delay <= 0) {
        run();
        return;
    }
    // The closure owns its own copy of the change, because the caller's arguments are gone by the
    // time it fires. A delay of 0.2 becomes 200,000,000 ns.
    dispatch::asyncAfter(dispatch::mainExecutor(), std::chrono::nanoseconds(static_cast<std::int64_t>(delay * 1e9)),
                         std::move(run));
}

// Copies of a State refer to the same stored value, which is why const methods and delayed
// closures can set it. The initial values describe the first frame: a logo at 0.6 scale with zero
// opacity.
struct Splash {
    State<double> logoScale{0.6};
    State<double> logoOpacity{0};
    State<double> glowRingOpacity{0};
    State<bool> glowPulse{false};
    State<double> shimmerOffset{-1.5};
    State<double> loadingBarOpacity{0};
    State<double> taglineOpacity{0};
    State<double> ambientRotation{0};
    State<bool> particlesVisible{false};

    AnyView backdrop() const {
        return ZStack({Rectangle().fill(LinearGradient{
                           Gradient(std::vector<Color>{Color::rgb(0.02, 0.02, 0.08), Color::rgb(0.05, 0.08, 0.18),
                                                       Color::rgb(0.03, 0.03, 0.10)}),
                           UnitPoint::topLeading(), UnitPoint::bottomTrailing()}),
                       Rectangle().fill(RadialGradient{Gradient(std::vector<Color>{blue(0.3), Color::clear()}),
                                                       UnitPoint::bottomTrailing(), 50, 500})});
    }

    AnyView orbs() const {
        // One flag drives both orbs in opposite directions: while the first grows from 0.9 to 1.1,
        // the second shrinks from 1.1 to 0.9. Their 4 s cycle is set here, apart from the 2.5 s
        // one that start() uses for the same flag.
        const bool pulse = glowPulse.get();
        return ZStack({Circle()
                           .fill(cyan(0.06))
                           .frame(300, 300)
                           .blur(80)
                           .offset(-150, -200)
                           .scaleEffect(pulse ? 1.1 : 0.9),
                       Circle()
                           .fill(blue(0.08))
                           .frame(400, 400)
                           .blur(100)
                           .offset(150, 200)
                           .scaleEffect(pulse ? 0.9 : 1.1)})
            .animation(Animation::easeInOut(4).repeatingForever(true), pulse);
    }

    AnyView particles() const {
        const bool visible = particlesVisible.get();
        std::vector<AnyView> dots;
        for (int i = 0; i < 8; ++i) {
            const double w = uniform(2, 5), h = uniform(2, 5);
            // The index serves as a fixed identity, so a dot remains the same view across rebuilds
            // even though its size and place are drawn anew.
            dots.push_back(Circle()
                               .fill(white(visible ? 0.15 : 0))
                               .frame(w, h)
                               .offset(uniform(-180, 180), uniform(-300, 300))
                               .scaleEffect(visible ? 1 : 0)
                               .id(ID(i)));
        }
        // start() sets the flag at 1.0 s without an animation; this one adds a 0.8 s delay, so the
        // dots fade in from about 1.8 s to 3.8 s.
        return ZStack(dots).animation(Animation::easeInOut(2).delayed(0.8), visible);
    }

    AnyView logoGroup() const {
        const bool pulse = glowPulse.get();
        AnyView glow = Circle()
                           .fill(RadialGradient{Gradient(std::vector<Color>{cyan(0.25), blue(0.10), Color::clear()}),
                                                UnitPoint::center(), 28, 77})
                           .frame(140, 140)
                           .scaleEffect(pulse ? 1.15 : 0.95)
                           .opacity(glowRingOpacity.get());
        // Follows the glow's opacity at 0.6 of its strength. The uneven gradient is what makes the
        // rotation visible, as a circle of one colour would look the same at every angle.
        AnyView ring = Circle()
                           .stroke(LinearGradient{Gradient(std::vector<Color>{cyan(0.4), blue(0.2), cyan(0.1)}),
                                                  UnitPoint::topLeading(), UnitPoint::bottomTrailing()},
                                   1.5)
                           .frame(91, 91)
                           .scaleEffect(pulse ? 1.05 : 0.98)
                           .opacity(glowRingOpacity.get() * 0.6)
                           .rotationEffect(Angle::degrees(ambientRotation.get()));
        AnyView logo = Image::asset("Orvane-Logo")
                           .resizable()
                           .aspectRatio(std::nullopt, ContentMode::fit)
                           .frame(std::nullopt, 52)
                           .shadow(cyan(0.4), 20, 0, 0)
                           .accessibilityIdentifier("splash.logo");
        // Group opacity multiplies that of the parts, so the glow and ring cannot show before the
        // logo does, whatever their own values are.
        return ZStack({glow, ring, logo}).scaleEffect(logoScale.get()).opacity(logoOpacity.get());
    }

    AnyView loadingGroup() const {
        // Leading alignment makes offset 0 the bar's left edge, and the clip hides the shimmer
        // wherever it lies outside the track. Without the clip it would be seen sliding in and out
        // beside the bar.
        AnyView bar = ZStack(Alignment::leading(),
                             {RoundedRectangle(3).fill(white(0.08)).frame(kBarWidth, 4),
                              RoundedRectangle(3)
                                  .fill(LinearGradient{Gradient(std::vector<Color>{Color::clear(), cyan(0.6), blue(0.8),
                                                                                   cyan(0.6), Color::clear()}),
                                                       UnitPoint::leading(), UnitPoint::trailing()})
                                  .frame(kShimmerWidth, 4)
                                  .offset(shimmerOffset.get() * kBarWidth, 0)})
                          .frame(kBarWidth, std::nullopt)
                          .clipShape(RoundedRectangle(3));
        // The caption's opacity is multiplied by the group's, so it needs both fades; its colour
        // caps it at half-white even when both reach 1.
        AnyView caption =
            Text("Loading...").font(Font::system(14)).foregroundStyle(white(0.5)).opacity(taglineOpacity.get());
        return VStack(VStackOptions{HorizontalAlignment::center, 12.0}, {bar, caption})
            .opacity(loadingBarOpacity.get());
    }

    // The calls are independent timers, so their delays set the timeline and not their order here:
    // logo at 0.2 s, glow at 0.5 s, pulse at 0.8 s, bar at 0.9 s, shimmer and particles at 1.0 s,
    // caption at 1.1 s.
    void start() const {
        at(0.2, Animation::spring(0.8, 0.7, 0), [s = logoScale, o = logoOpacity] {
            s.set(1.0);
            o.set(1.0);
        });
        at(0.5, Animation::easeOut(0.6), [g = glowRingOpacity] { g.set(1.0); });
        // The flag is set once and stays true; the autoreversing animation supplies the back and
        // forth.
        at(0.8, Animation::easeInOut(2.5).repeatingForever(true), [p = glowPulse] { p.set(true); });
        at(0.9, Animation::easeOut(0.5), [l = loadingBarOpacity] { l.set(1.0); });
        at(1.1, Animation::easeOut(0.5), [t = taglineOpacity] { t.set(1.0); });
        // Moves the shimmer to the start of its sweep without animation, before the timer fires.
        // The sweep then restarts from here without reversing, and since both ends are clipped the
        // jump back is not seen.
        shimmerOffset.set(-1.0);
        at(1.0, Animation::easeInOut(1.5).repeatingForever(false), [s = shimmerOffset] { s.set(1.5); });
        at(1.0, std::nullopt, [p = particlesVisible] { p.set(true); });
        // A full turn ends where it began, so together with the constant speed the repeat has no
        // visible seam.
        at(0, Animation::linear(20).repeatingForever(false), [r = ambientRotation] { r.set(360); });
    }

    AnyView body() const {
        // The closure keeps its own copy, whose State members still reach the shared values after
        // this Splash value is gone.
        Splash self = *this;
        // One spacer above and two below split the spare height 1 to 2, which places the logo
        // above the middle of the screen.
        return ZStack({backdrop(), orbs(), particles(),
                       VStack(VStackOptions{HorizontalAlignment::center, 28.0},
                              {Spacer(), logoGroup(), loadingGroup(), Spacer(), Spacer()})})
            .ignoresSafeArea()
            .onAppear([self] { self.start(); });
    }
};

}  // namespace

AnyView SplashScreenView() { return AnyView(Splash{}); }

}  // namespace orvane
