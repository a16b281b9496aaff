#pragma once

// A pager that shows one page of a list at a time: a horizontal pan drags the page sideways with
// its neighbours beside it, and a long or fast enough pan settles on the previous or next page
// with the design system's spring. Main executor only.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "app/views/design/layout_modifiers.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/ui.h"

namespace orvane {

// The design system's spring: response 0.4 s, damping fraction 0.8.
ui::Animation standardSpring();

// The page before (previous) or after a page in a list, by the page's first index; none at the
// ends or when the page is not listed. No wrap-around.
template <class Page>
std::optional<Page> neighbourPage(const Page& of, bool before, const std::vector<Page>& pages) {
    auto it = std::find(pages.begin(), pages.end(), of);
    if (it == pages.end()) return std::nullopt;
    const auto index = static_cast<std::ptrdiff_t>(it - pages.begin()) + (before ? -1 : 1);
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(pages.size())) return std::nullopt;
    return pages[static_cast<std::size_t>(index)];
}

namespace swipe {
// The gap between one page's right edge and the next page's left edge while dragging.
inline constexpr double neighbourGap = 32;
// How far the page follows a pan of dx: a third of it toward a missing neighbour.
inline double dragOffset(double dx, bool hasNeighbourThatWay) { return hasNeighbourThatWay ? dx : dx / 3; }
// Whether a released pan moves to a neighbour: true for the previous page, false for the next, none
// to spring back.
inline std::optional<bool> settleTarget(double dx, double vx, double width, bool hasPrevious, bool hasNext) {
    const bool towardPrevious = dx >= 0;
    const bool fastEnough = std::abs(vx) > 500 && ((vx >= 0) == towardPrevious);
    const bool qualifies = std::abs(dx) > 0.3 * width || fastEnough;
    if (!qualifies || width <= 0) return std::nullopt;
    if (towardPrevious ? !hasPrevious : !hasNext) return std::nullopt;
    return towardPrevious;
}
}  // namespace swipe

enum class NeighbourSizing { matchPage, natural };

template <class Page>
struct SwipePager {
    std::vector<Page> pages;
    ui::Binding<Page> selection;
    bool neighboursReady = true;
    NeighbourSizing neighbourSizing = NeighbourSizing::matchPage;
    std::function<ui::AnyView(const Page&)> content;
    ui::State<double> offset{0};
    ui::State<double> width{0};

    void dragChanged(double dx) const {
        const bool hasNeighbour = neighbourPage(selection.get(), dx >= 0, pages).has_value();
        ui::withTransaction(ui::Transaction{std::nullopt, true}, [&] { offset = swipe::dragOffset(dx, hasNeighbour); });
    }

    void dragEnded(double dx, double vx) const {
        const Page current = selection.get();
        auto previous = neighbourPage(current, true, pages);
        auto next = neighbourPage(current, false, pages);
        auto target = swipe::settleTarget(dx, vx, *width, previous.has_value(), next.has_value());
        if (!target) {
            ui::withAnimation(standardSpring(), [&] { offset = 0; });
            return;
        }
        const Page page = *target ? *previous : *next;
        const double travel = (*width + swipe::neighbourGap) * (*target ? 1 : -1);
        ui::withAnimation(standardSpring(), [&] { offset = travel; });
        // Once the spring has logically settled, the neighbour becomes the page, without animation.
        auto settleTime = std::chrono::milliseconds(static_cast<int>(standardSpring().response * 1000));
        auto binding = selection;
        auto off = offset;
        (void)dispatch::clock().scheduleAfter(settleTime, dispatch::mainExecutor(), [binding, off, page] {
            ui::withTransaction(ui::Transaction{std::nullopt, true}, [&] {
                binding.set(page);
                off = 0;
            });
        });
    }

    ui::AnyView preview(const Page& page) const {
        if (neighbourSizing == NeighbourSizing::natural)
            return content(page).frame(*width, std::nullopt, ui::Alignment::topLeading()).fixedSize(false, true);
        return content(page)
            .frame(*width, std::nullopt, ui::Alignment::center())
            .frame(ui::FlexFrame{.maxHeight = ui::infinity, .alignment = ui::Alignment::top()});
    }

    ui::AnyView neighbours() const {
        if (!neighboursReady || *width <= 0) return ui::EmptyView();
        std::vector<ui::AnyView> layers;
        const double shift = *width + swipe::neighbourGap;
        if (auto p = neighbourPage(selection.get(), true, pages)) layers.push_back(preview(*p).offset(-shift, 0));
        if (auto n = neighbourPage(selection.get(), false, pages)) layers.push_back(preview(*n).offset(shift, 0));
        return ui::ZStack(ui::Alignment::topLeading(), std::move(layers)).allowsHitTesting(false).accessibilityHidden();
    }

    ui::AnyView body() const {
        const Page current = selection.get();
        auto strip = content(current)
                         .id(ui::ID(current))
                         .frame(ui::FlexFrame{.maxWidth = ui::infinity, .alignment = ui::Alignment::topLeading()})
                         .overlay(neighbours(), ui::Alignment::topLeading())
                         .offset(*offset, 0);
        auto w = width;
        auto off = offset;
        ui::Gesture pan =
            ui::DragGesture(10)
                .onChanged([this](const ui::DragValue& v) { dragChanged(v.translation.width); })
                .onEnded([this](const ui::DragValue& v) { dragEnded(v.translation.width, v.velocity.width); });
        return ui::ZStack(ui::Alignment::topLeading(), {strip})
            .clipShape(HorizontalBand())
            .contentShape(ui::Rectangle())
            .background(ui::GeometryReader([w](const ui::GeometryProxy& proxy) {
                return ui::ColorView(ui::Color::clear())
                    .onChange(
                        proxy.size.width, [w](const double& now) { w = now; }, true);
            }))
            .simultaneousGesture(pan)
            .onChange(ui::ID(current), [off](const ui::ID&) { off = 0; });
    }
};

}  // namespace orvane
