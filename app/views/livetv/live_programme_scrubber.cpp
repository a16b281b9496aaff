/*
 * Draws the progress bar of a live programme and turns drags on it into seconds behind live. For
 * each build, content() asks geometry() for the positions and stacks the layers from them. Drags
 * take the opposite path: content() shifts them into the bar's coordinates, and behindSeconds()
 * converts x into a distance from now. While a drag runs, scrubBehind holds that distance and
 * geometry() draws from it; the release reports the value and clears it.
 */
#include "app/views/livetv/live_programme_scrubber.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "app/services/guide/epg_program_display.h"
#include "app/views/design/adjusted_font.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/date_formatter.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// Depends on the width, the moment and the members alone, so layout can be checked without
// rendering. With a 3600 s programme, 600 s aired and a width of 360, one point is ten seconds and
// now lies at x 60.
LiveProgrammeScrubber::Geometry LiveProgrammeScrubber::geometry(double w, foundation::Date now) const {
    Geometry g;
    // At least one second, so the divisions below hold even when the programme ends at or before
    // its start.
    g.duration = std::max(program.endTime - program.startTime, 1.0);
    const auto& scrub = scrubBehind.get();
    // A scrub from outside outranks the bar's own drag, which outranks the reported playback
    // position. With none of them the playhead sits at now.
    g.behind = externalScrub ? *externalScrub : scrub ? *scrub : rewind ? rewind->behindLive : 0;
    g.playheadX = w * clamp01((now - g.behind - program.startTime) / g.duration);
    g.progressX = w * programProgress(program, now);
    const double recorded = rewind ? rewind->recordedSeconds : 0;
    // A recording that began before the programme is clamped to the left edge. In the 360 point
    // example 300 recorded seconds start at x 30, and 5000 start at 0.
    g.recordedStartX = w * clamp01((now - recorded - program.startTime) / g.duration);
    g.active = externalScrub.has_value() || scrub.has_value() || isFocused;
    g.barHeight = g.active ? trackHeight + 4 : trackHeight;
    // The enlarged knob has a floor of 24: a track height of 4 gives 18, which is raised to 24,
    // against 9.6 at rest.
    g.knobDiameter = g.active ? std::max(4.5 * trackHeight, 24.0) : 2.4 * trackHeight;
    g.knobShadowRadius = g.active ? 6 : 3;
    g.showsKnob = g.active || (rewind && rewind->behindLive >= 1);
    g.showsRecordedSpan = rewind && rewind->recordedSeconds > 1;
    g.recordedSpanWidth = std::max(g.progressX - g.recordedStartX, 0.0);
    // No badge while scrubbing; otherwise paused wins over the resume indicator.
    if (!externalScrub && !scrub) {
        if (isPaused)
            g.badgeSymbol = "pause.fill";
        else if (showsResumeIndicator)
            g.badgeSymbol = "play.fill";
    }
    // Keeps the badge inside the bar. The inner max stops the upper bound from falling below the
    // lower one: for width 12 and badge size 20 it raises 2 to 10, and the badge sits at 10.
    g.badgeX = std::min(std::max(g.playheadX, badgeSize / 2), std::max(w - badgeSize / 2, badgeSize / 2));
    // Stays empty outside a scrub, even when playback lies behind live, so the bubble appears
    // during scrubbing alone.
    g.bubbleBehind = externalScrub ? externalScrub : scrub;
    g.bubbleX = std::min(std::max(g.playheadX, 52.0), std::max(w - 52, 52.0));
    g.gestureEnabled = onScrub && g.showsRecordedSpan;
    return g;
}

// The inverse of the playhead position. At x 50 of 360 in a 3600 s programme the target is 500 s
// in; with 600 s aired that is 100 s behind live. The width must be positive, which acceptsDrag()
// ensures for the drag handlers.
double LiveProgrammeScrubber::behindSeconds(double x, double w, foundation::Date now) const {
    const double duration = std::max(program.endTime - program.startTime, 1.0);
    const double fraction = clamp01(x / w);
    const foundation::Date target = program.startTime + fraction * duration;
    // A point in the part not yet aired counts as live.
    const double behind = std::max(now - target, 0.0);
    // Cannot reach further back than the recording: x 0 would be 600 s behind but gives 300 when
    // 300 are recorded, and 0 without a recording.
    return std::min(behind, rewind ? rewind->recordedSeconds : 0.0);
}

// Uses the same threshold of more than one recorded second as the recorded span, and is tested on
// each drag event because the recording may change during a drag.
bool LiveProgrammeScrubber::acceptsDrag(double w) const {
    return onScrub && rewind && rewind->recordedSeconds > 1 && w > 0;
}

void LiveProgrammeScrubber::dragChanged(const DragValue& value, double w) const {
    if (!acceptsDrag(w)) return;
    // An empty scrubBehind marks the first accepted change, so this test has to come before the
    // assignment below or the start would go unreported.
    if (!scrubBehind.get() && onScrubbingChanged) onScrubbingChanged(true);
    scrubBehind = behindSeconds(value.location.x, w, dispatch::clock().wallNow());
}

void LiveProgrammeScrubber::dragEnded(const DragValue& value, double w) const {
    // The position is reported before the scrub is cleared and its end announced. acceptsDrag()
    // has already established that onScrub is set.
    if (acceptsDrag(w)) onScrub(behindSeconds(value.location.x, w, dispatch::clock().wallNow()));
    scrubBehind = std::nullopt;
    // Sent even if no change was accepted, so a host can receive false without a preceding true.
    if (onScrubbingChanged) onScrubbingChanged(false);
}

std::string LiveProgrammeScrubber::timeBubbleLabel(double v) {
    if (!std::isfinite(v)) return "Live";
    // Keep the rounding inside what a 64-bit count of seconds holds.
    constexpr double limit = 9.0e18;
    const auto s = static_cast<std::int64_t>(std::llround(std::clamp(v, -limit, limit)));
    // Compares the rounded value: 4.4 reads "Live", while 4.5 rounds to 5 and reads "-0:05".
    // Negative values end here too.
    if (s < 5) return "Live";
    char text[48];
    // Minutes are not carried into hours, so 3725 s reads "-62:05".
    std::snprintf(text, sizeof text, "-%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

AnyView LiveProgrammeScrubber::badge(const std::string& systemName) const {
    return orvaneCustomFont(Image::system(systemName), 0.55 * badgeSize, FontWeight::bold)
        .foregroundStyle(Color::black())
        .frame(badgeSize, badgeSize)
        .background(Circle().fill(Color::white()))
        .transition(Transition::scaled(0.00001).combined(Transition::opacity()))
        .animation(Animation::spring(0.4, 0.8, 0), isPaused);
}

AnyView LiveProgrammeScrubber::timeBubble(double v) {
    std::string clockText;
    // Beyond this range the clock text stays empty and the distance label is still drawn.
    if (std::isfinite(v) && std::fabs(v) < 1e12) {
        foundation::DateFormatter formatter;
        formatter.setDateStyle(foundation::DateFormatter::Style::none);
        formatter.setTimeStyle(foundation::DateFormatter::Style::shortStyle);
        clockText = formatter.string(dispatch::clock().wallNow() - v);
    }
    auto row = HStack(
        HStackOptions{VerticalAlignment::center, 6.0},
        {orvaneCustomFont(Text(clockText).monospacedDigit().foregroundStyle(Color::white()), 13, FontWeight::semibold),
         orvaneCustomFont(Text(timeBubbleLabel(v)).monospacedDigit().foregroundStyle(Color::white().opacity(0.7)), 13,
                          FontWeight::semibold)});
    return row.padding(EdgeInsets{6, 10, 6, 10})
        .background(Capsule().fill(Color::black().opacity(0.75)))
        .fixedSize()
        .allowsHitTesting(false)
        .transition(Transition::opacity());
}

AnyView LiveProgrammeScrubber::content(double w, double originX) const {
    const auto g = geometry(w, dispatch::clock().wallNow());
    const Shape bar = RoundedRectangle(3, RoundedCornerStyle::continuous);
    const double mid = trackHeight / 2;
    std::vector<AnyView> layers;
    // Bars are centred on the track's line; a ZStack of the track's own height keeps them there.
    layers.push_back(Shape(bar).fill(Color::white().opacity(0.2)).frame(w, g.barHeight).position(w / 2, mid));
    // The aired part is dimmed when there is a recording, so that the full white recorded span on
    // top of it stands out.
    layers.push_back(Shape(bar)
                         .fill(Color::white().opacity(rewind ? 0.4 : 1.0))
                         .frame(g.progressX, g.barHeight)
                         .position(g.progressX / 2, mid));
    if (g.showsRecordedSpan)
        layers.push_back(Shape(bar)
                             .fill(Color::white())
                             .frame(g.recordedSpanWidth, g.barHeight)
                             .position(g.recordedStartX + g.recordedSpanWidth / 2, mid));
    if (g.showsKnob)
        layers.push_back(Circle()
                             .fill(Color::white())
                             .frame(g.knobDiameter, g.knobDiameter)
                             .shadow(Color::black().opacity(0.35), g.knobShadowRadius, 0, 1)
                             .position(g.playheadX, mid)
                             .accessibilityIdentifier("scrubber.knob"));
    // Added after the knob, so the badge lies over it when both are shown.
    if (g.badgeSymbol) layers.push_back(badge(*g.badgeSymbol).position(g.badgeX, mid));
    if (g.bubbleBehind)
        layers.push_back(
            timeBubble(*g.bubbleBehind).position(g.bubbleX, -20).accessibilityIdentifier("scrubber.bubble"));

    // The gesture closures hold a copy of the scrubber, since they run after this call has
    // returned.
    auto self = *this;
    auto stack = ZStack(Alignment::topLeading(), std::move(layers))
                     .frame(w, trackHeight, Alignment::topLeading())
                     .animation(Animation::easeInOut(0.15), g.active)
                     .contentShape(Rectangle().inset(-22));
    if (!g.gestureEnabled) return stack;
    // Drag values arrive in screen coordinates; the handlers work in the bar's own.
    auto local = [originX](DragValue v) {
        // With the bar starting at screen x 15, a touch at 65 becomes 50. The y value stays as it
        // is because the handlers read x alone.
        v.location.x -= originX;
        v.startLocation.x -= originX;
        return v;
    };
    return stack.highPriorityGesture(
        DragGesture(0)
            .onChanged([self, w, local](const DragValue& v) { self.dragChanged(local(v), w); })
            .onEnded([self, w, local](const DragValue& v) { self.dragEnded(local(v), w); }));
}

AnyView LiveProgrammeScrubber::body() const {
    auto self = *this;
    // The reader supplies the width and the screen position that content() needs. The height is
    // pinned to the track, as a geometry reader would otherwise take all the space offered.
    return GeometryReader(
               [self](const GeometryProxy& proxy) { return self.content(proxy.size.width, proxy.globalFrame.minX()); })
        .frame(std::nullopt, trackHeight);
}

}  // namespace orvane
