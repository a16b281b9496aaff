/*
 * Draws the reconnect card from the retry value it is given: attemptText writes the count line,
 * and body stacks it with the spinner, title and reason on a rounded panel. The view keeps no
 * state, so a new attempt shows once the parent builds it again with a new retry.
 */
#include "app/views/livescreen/live_tv_retrying_view.h"

#include <cstdio>

#include "app/views/design/typography.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

std::string LiveTVRetryingView::attemptText(const LGPLLiveTVPlayerController::EngineRetry& retry) {
    char text[96];
    // The casts match %lld whatever integer type the counts have. The fixed words take 12
    // characters and a 64-bit number at most 20, so 96 bytes hold the longest text.
    std::snprintf(text, sizeof text, "Attempt %lld of %lld", static_cast<long long>(retry.attempt),
                  static_cast<long long>(retry.total));
    return text;
}

AnyView LiveTVRetryingView::body() const {
    using Named = OrvaneFontStyle::Named;
    // The reason is the engine's own text and may be long, so it is cut at three lines and 460
    // wide.
    return VStack(
               VStackOptions{HorizontalAlignment::center, 16.0},
               {progressViewStyle(ProgressView(), ProgressViewStyle::circular).tint(Color::white().opacity(0.92)),
                orvaneFont(Text("Reconnecting…"), Named::cardTitle, false)
                    .foregroundStyle(Color::white().opacity(0.92)),
                orvaneFont(Text(attemptText(retry)), Named::body, false).foregroundStyle(Color::white().opacity(0.7)),
                orvaneFont(Text(retry.reason), Named::bodySmall, false)
                    .foregroundStyle(Color::white().opacity(0.5))
                    .multilineTextAlignment(TextAlignment::center)
                    .lineLimit(3)
                    .frame(FlexFrame{.maxWidth = 460})
                    .accessibilityIdentifier("liveRetry.reason")})
        .padding(24)
        .background(RoundedRectangle(24, RoundedCornerStyle::continuous)
                        .fill(Material::regular)
                        .shadow(Color::black().opacity(0.35), 20, 0, 0))
        .allowsHitTesting(false)
        .accessibilityIdentifier("liveRetry.card");
}

}  // namespace orvane
