/*
 * Draws two pieces of live-TV decoration from stacked shapes: a card background split at a
 * progress fraction, and a fixed text capsule. Neither changes any state.
 */
#include "app/views/livetv/live_progress_background.h"

#include "app/views/design/adjusted_font.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

AnyView LiveProgressBackground::body() const {
    // Copied to locals so the geometry closure holds values of its own and does not depend on this
    // struct still existing at layout time.
    const double p = progress;
    const LinearGradient filled = filledBackground;
    const LinearGradient unfilled = unfilledBackground;
    return GeometryReader([p, filled, unfilled](const GeometryProxy& geo) {
               // A 300-point card at 0.4 gives 120: the full gradient covers 0 to 120 and the
               // 2-point line starts there. At 1 the line starts at the right edge, where the clip
               // cuts it off.
               const Float fill = geo.size.width * p;
               return ZStack(Alignment::leading(),
                             {Rectangle().fill(unfilled).overlay(Rectangle().fill(filled).opacity(0.5)),
                              Rectangle().fill(filled).frame(std::max<Float>(0, fill), geo.size.height),
                              Rectangle().fill(Color::white().opacity(0.2)).frame(2, geo.size.height).offset(fill, 0)})
                   .frame(geo.size.width, geo.size.height, Alignment::leading());
           })
        .clipShape(RoundedRectangle(12, RoundedCornerStyle::continuous));
}

AnyView GuideHintView::body() const {
    const Shape capsule = Capsule(RoundedCornerStyle::continuous);
    return HStack(HStackOptions{VerticalAlignment::center, 6.0},
                  {orvaneCustomFont(Text("Full Guide"), 18, FontWeight::semibold)
                       .foregroundStyle(Color::white().opacity(0.85))})
        .padding(EdgeInsets{6, 12, 6, 12})
        .background(Shape(capsule).fill(Color::white().opacity(0.08)))
        .overlay(Shape(capsule).stroke(Color::white().opacity(0.2), 1))
        .accessibilityLabel("Press to open the full guide");
}

}  // namespace orvane
