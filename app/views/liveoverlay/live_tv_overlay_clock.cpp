/*
 * Formats the time of day and redraws it as a pill on a 30-second timeline, whose context supplies
 * the time to show.
 */
#include "app/views/liveoverlay/live_tv_overlay_clock.h"

#include <chrono>

#include "platform/foundation/date_formatter.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

// The argument counts seconds from the start of 2001 in UTC. A new formatter is made for each
// call, so no formatter is kept between redraws.
std::string OverlayClockView::timeText(double secondsSinceReferenceDate) {
    foundation::DateFormatter formatter;
    formatter.setTimeStyle(foundation::DateFormatter::Style::shortStyle);
    return formatter.string(foundation::Date::fromTimeIntervalSinceReferenceDate(secondsSinceReferenceDate));
}

AnyView OverlayClockView::body() const {
    return TimelineView(std::chrono::seconds(30),
                        [](const TimelineContext& context) {
                            return Text(timeText(context.date))
                                .font(Font::system(24, FontWeight::semibold))
                                .foregroundStyle(Color::white().opacity(0.92))
                                .padding(EdgeInsets{8, 18, 8, 18});
                        })
        .background(Material::glassRegular, RoundedRectangle(20, RoundedCornerStyle::continuous));
}

}  // namespace orvane
