/*
 * Builds the row of playback buttons and turns taps into calls on two observed objects: play and
 * pause go to the coordinator, seeks go to the controller. body() reads both, picks the buttons
 * that apply and gives each handler its own copy of the view, so a tap works from the position at
 * that moment and not from the one last drawn. Seek targets leave here without limits; the
 * controller holds them inside the recorded window. The distance that decides whether the capsule
 * appears is also the one it prints.
 */
#include "app/views/liveoverlay/transport_controls.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/views/liveoverlay/live_tv_transport_button_style.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

Color transportWhite(double opacity) { return Color::white().opacity(opacity); }

// The capsule repeats this fill, stroke and shadow on its own shape, so a change here has to be
// made there too for the row to stay uniform.
AnyView transportRoundBackground() {
    return AnyView(Circle().fill(Color::black().opacity(0.55)))
        .overlay(Circle().stroke(transportWhite(0.3), 1))
        .shadow(Color::black().opacity(0.25), 8, 0, 4);
}

}  // namespace

// With 120 s recorded and playback at 113.7 this gives 6.3; a position past the elapsed time gives
// a negative number, which callers must expect.
double LiveTVTransportControlsIOS::distanceBehindLive() const {
    return controller->timeshiftElapsedSeconds() - controller->timeshiftPosition.get();
}

// The target may fall below zero: from 10 this asks for -5.
void LiveTVTransportControlsIOS::skipBack() const {
    controller->seekTimeshift(controller->timeshiftPosition.get() - skipSeconds);
}

void LiveTVTransportControlsIOS::togglePlay() const {
    playbackCoordinator->setPlaying(!playbackCoordinator->isPlaying.get());
}

// The target may lie beyond the live edge: from 110 of 120 recorded seconds this asks for 125, and
// the controller settles on 117.
void LiveTVTransportControlsIOS::skipForward() const {
    controller->seekTimeshift(controller->timeshiftPosition.get() + skipSeconds);
}

// The seek is requested before playback resumes, so a paused viewer continues from the edge and
// not from the old position. Without a timeshift there is nothing to seek in and this only starts
// playback.
void LiveTVTransportControlsIOS::goLive() const {
    if (controller->isTimeshiftActive.get()) controller->seekTimeshift(controller->timeshiftElapsedSeconds());
    playbackCoordinator->setPlaying(true);
}

std::string LiveTVTransportControlsIOS::formatOffset(double seconds) {
    // The row only passes finite, non-negative values; anything else reads as zero, and a value
    // beyond what the counter holds is held at its largest.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Rounding comes before the choice of format: 3599.5 becomes 3600 and prints "1:00:00", where
    // a choice made on the raw value would print "60:00".
    const double rounded = std::round(seconds);
    // Converting a double outside the integer's range is undefined, so the limit is tested while
    // the value is still a double. Half the maximum leaves ample room for the inexact conversion
    // of the limit itself.
    const long long n = rounded >= static_cast<double>(std::numeric_limits<long long>::max() / 2)
                            ? std::numeric_limits<long long>::max() / 2
                            : static_cast<long long>(rounded);
    char buf[48];
    if (n < 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld", n / 60, n % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", n / 3600, (n % 3600) / 60, n % 60);
    return buf;
}

// The glyph scales with the button: 17.6 points in a 44-point circle, 23.2 in a 58-point one.
AnyView LiveTVTransportControlsIOS::roundButtonLabel(const std::string& systemImage, double size) const {
    return Image::system(systemImage)
        .font(Font::system(size * 0.4, FontWeight::semibold))
        .foregroundStyle(Color::white())
        .frame(size, size)
        .background(transportRoundBackground())
        .contentShape(Circle());
}

AnyView LiveTVTransportControlsIOS::liveCapsule() const {
    // The distance is read again here, after body() has compared it, so a negative value is still
    // held at zero.
    const double behind = std::max(distanceBehindLive(), 0.0);
    const std::string offset = "-" + formatOffset(behind);
    AnyView capsuleBackground = AnyView(Capsule().fill(Color::black().opacity(0.55)))
                                    .overlay(Capsule().stroke(transportWhite(0.3), 1))
                                    .shadow(Color::black().opacity(0.25), 8, 0, 4);
    return HStack(HStackOptions{.spacing = 6},
                  {Image::system("forward.end.fill").font(Font::system(12, FontWeight::bold)),
                   Text("LIVE").font(Font::system(13, FontWeight::bold)),
                   Text(offset).font(Font::system(13, FontWeight::semibold)).foregroundStyle(transportWhite(0.75))})
        .foregroundStyle(Color::white())
        .padding(Edges::horizontal(), 14)
        .frame(std::nullopt, 44)
        .background(capsuleBackground)
        .contentShape(Capsule());
}

AnyView LiveTVTransportControlsIOS::body() const {
    // The handlers capture this copy by value and so stay valid after the struct that built them
    // is gone.
    const auto self = *this;
    const LiveTVTransportButtonStyle style{onPressed};
    // Read once, so both skip buttons and the capsule agree within one pass.
    const bool timeshift = controller->isTimeshiftActive.get();
    std::vector<AnyView> items;
    if (timeshift)
        items.push_back(Button([self] { self.skipBack(); }, roundButtonLabel("gobackward.15", 44))
                            .buttonStyle(style)
                            .accessibilityIdentifier("transport.skipBack"));
    // The symbol shows what a tap will do, not the present state: pause while playing.
    const std::string playSymbol = playbackCoordinator->isPlaying.get() ? "pause.fill" : "play.fill";
    items.push_back(Button([self] { self.togglePlay(); }, roundButtonLabel(playSymbol, 58))
                        .buttonStyle(style)
                        .prefersDefaultFocus()
                        .accessibilityIdentifier("transport.playPause"));
    if (timeshift)
        items.push_back(Button([self] { self.skipForward(); }, roundButtonLabel("goforward.15", 44))
                            .buttonStyle(style)
                            .accessibilityIdentifier("transport.skipForward"));
    // The comparison is strict: exactly 6 s behind shows no capsule. Going live settles 3 s behind
    // the edge, inside the tolerance, so the capsule disappears after its own tap.
    if (timeshift && distanceBehindLive() > liveTolerance)
        items.push_back(Button([self] { self.goLive(); }, liveCapsule())
                            .buttonStyle(style)
                            .accessibilityIdentifier("transport.live"));
    return HStack(HStackOptions{.spacing = 20}, std::move(items));
}

}  // namespace orvane
