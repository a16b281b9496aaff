#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/model/playlist/epg_program.h"
#include "platform/foundation/date.h"
#include "platform/ui/environment.h"
#include "platform/ui/gestures.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The recording behind a live channel as the now-playing cards hand it on: how many seconds back
// from now are recorded, and how far playback lies behind the live edge.
struct LiveRewindState {
    double recordedSeconds = 0;
    double behindLive = 0;
    bool operator==(const LiveRewindState&) const = default;
};

// The thin bar of the airing programme on the now-playing cards: aired part, recorded span,
// playhead, a pause or play badge and, while dragging, a bubble with the clock time and the
// distance from live. A released drag reports seconds behind live; the host seeks. Main thread.
struct LiveProgrammeScrubber {
    EPGProgram program;
    std::optional<LiveRewindState> rewind;
    double trackHeight = 3;
    double badgeSize = 18;
    bool isPaused = false;
    bool showsResumeIndicator = false;
    std::function<void(double)> onScrub;
    std::function<void(bool)> onScrubbingChanged;
    bool isFocused = false;
    std::optional<double> externalScrub;
    ui::State<std::optional<double>> scrubBehind;

    // What one build draws, for a width and a moment.
    struct Geometry {
        double duration = 1;
        double behind = 0;
        double playheadX = 0;
        double progressX = 0;
        double recordedStartX = 0;
        bool active = false;
        double barHeight = 0;
        double knobDiameter = 0;
        double knobShadowRadius = 0;
        bool showsKnob = false;
        bool showsRecordedSpan = false;
        double recordedSpanWidth = 0;
        std::optional<std::string> badgeSymbol;
        double badgeX = 0;
        std::optional<double> bubbleBehind;
        double bubbleX = 0;
        bool gestureEnabled = false;
    };
    Geometry geometry(double width, foundation::Date now) const;
    double behindSeconds(double x, double width, foundation::Date now) const;

    void dragChanged(const ui::DragValue& value, double width) const;
    void dragEnded(const ui::DragValue& value, double width) const;

    // "-m:ss" behind live, or "Live" under five seconds. A value that is not finite reads "Live";
    // one beyond what a whole number of seconds can hold is clamped.
    static std::string timeBubbleLabel(double behind);

    ui::AnyView body() const;

private:
    bool acceptsDrag(double width) const;
    ui::AnyView content(double width, double originX) const;
    ui::AnyView badge(const std::string& systemName) const;
    static ui::AnyView timeBubble(double behind);
};

}  // namespace orvane
