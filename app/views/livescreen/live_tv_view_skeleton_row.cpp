/*
 * Draws the placeholder row from plain shapes: a logo and a name bar of fixed size, and two cards
 * that share the remaining width. One boolean state picks the position of the name bar's gradient,
 * and setting it when the row appears starts the endless sweep.
 */
#include "app/views/livescreen/live_tv_view_skeleton_row.h"

#include "platform/ui/animation.h"
#include "platform/ui/shapes.h"
#include "platform/ui/stacks.h"
#include "platform/ui/style.h"

namespace orvane {

ui::AnyView SkeletonChannelRow::body() const {
    const auto white = [](double opacity) { return ui::Color::white().opacity(opacity); };
    const bool sweep = animateGradient.get();
    // The gradient's ends move from 0 and -0.5 to 1 and 1.5 across the bar's width.
    const ui::LinearGradient shimmer{ui::Gradient(std::vector<ui::Color>{white(0.12), white(0.05), white(0.12)}),
                                     sweep ? ui::UnitPoint::trailing() : ui::UnitPoint::leading(),
                                     sweep ? ui::UnitPoint{1.5, 0} : ui::UnitPoint{-0.5, 0}};
    auto card = [&](const char* id) {
        return ui::RoundedRectangle(12)
            .fill(white(0.08))
            .frame(ui::FlexFrame{.maxWidth = ui::infinity})
            .frame(std::nullopt, 72)
            .accessibilityIdentifier(id);
    };
    // The callback captures a copy of the state handle rather than the row itself.
    const auto state = animateGradient;
    return ui::HStack(ui::HStackOptions{ui::VerticalAlignment::center, 12},
                      {ui::RoundedRectangle(4).fill(white(0.12)).frame(58, 33).accessibilityIdentifier("skeleton.logo"),
                       ui::RoundedRectangle(4).fill(shimmer).frame(140, 16).accessibilityIdentifier("skeleton.name"),
                       ui::HStack(ui::HStackOptions{ui::VerticalAlignment::center, 8},
                                  {card("skeleton.card.0"), card("skeleton.card.1")})})
        .padding(ui::Edges::horizontal(), 16)
        .padding(ui::Edges::vertical(), 6)
        .onAppear([state] {
            // The flag is set once; the repeating, reversing animation carries the highlight back
            // and forth.
            ui::withAnimation(ui::Animation::easeInOut(1.5).repeatingForever(true), [&] { state.set(true); });
        });
}

}  // namespace orvane
