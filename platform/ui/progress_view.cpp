/*
 * Draws progress as either a bar or a spinner, from one optional fraction. The factories turn
 * value and total into that fraction, and an absent one means the progress is indeterminate. The
 * shape is decided from the environment's style each time it is needed, so size and attributes
 * follow a style set further up the tree.
 */
#include "platform/ui/progress_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/environment.h"
#include "platform/ui/modifier.h"
#include "platform/ui/node.h"
#include "platform/ui/stacks.h"
#include "platform/ui/text.h"

namespace ui {

namespace {

constexpr Float kSpinnerSide = 20;
constexpr Float kBarHeight = 4;
constexpr Float kBarIdealWidth = 150;

class ProgressImpl final : public ViewImpl {
public:
    explicit ProgressImpl(std::optional<double> fraction) : fraction(fraction) {}
    std::string name() const override { return "ProgressView"; }
    // Automatic picks the spinner when there is no fraction and the bar when there is one. An
    // explicit style overrides this, so a known fraction can be circular and an unknown one
    // linear.
    bool circular(const Node& node) const {
        auto style = node.environment().get<ProgressViewStyleKey>();
        if (style == ProgressViewStyle::automatic) return !fraction;
        return style == ProgressViewStyle::circular;
    }
    std::string attributes(const Node& node) const override {
        std::string s = circular(node) ? "circular" : "linear";
        if (fraction) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " %.2f", *fraction);
            s += buf;
        } else {
            s += " indeterminate";
        }
        return s;
    }
    Size sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext&) const override {
        if (circular(node)) return {kSpinnerSide, kSpinnerSide};
        // A bar takes the width it is offered, but an unbounded or missing offer falls back to the
        // ideal width, as an infinite size could not be laid out.
        Float w = p.width ? (std::isinf(*p.width) ? kBarIdealWidth : *p.width) : kBarIdealWidth;
        return {w, kBarHeight};
    }
    bool hasContent() const override { return true; }
    std::optional<double> fraction;
};

}  // namespace

AnyView ProgressView() { return AnyView(std::make_shared<ProgressImpl>(std::nullopt)); }
AnyView ProgressView(std::string label) {
    return VStack(VStackOptions{HorizontalAlignment::center, 8.0}, {ProgressView(), Text(std::move(label))});
}
AnyView ProgressView(std::optional<double> value, double total, std::optional<std::string> label) {
    std::optional<double> fraction;
    // 3 of 4 gives 0.75 and 5 of 4 is held at 1. A total of zero or less, or a value that is NaN
    // or infinite, leaves the fraction empty, so the view turns indeterminate.
    if (value && total > 0 && std::isfinite(*value)) fraction = std::clamp(*value / total, 0.0, 1.0);
    AnyView bar(std::make_shared<ProgressImpl>(fraction));
    if (!label) return bar;
    return VStack(VStackOptions{HorizontalAlignment::leading, 8.0}, {Text(std::move(*label)), bar});
}

AnyView progressViewStyle(const AnyView& v, ProgressViewStyle style) {
    return withEnvironment(v, "progressViewStyle",
                           [style](EnvironmentValues& env) { env.set<ProgressViewStyleKey>(style); });
}

// Nothing is also the answer for any other kind of view. That includes the stack around a labelled
// progress view, so ask the node of the bar itself.
std::optional<double> progressFraction(const Node& node) {
    auto* p = dynamic_cast<const ProgressImpl*>(&node.view());
    return p ? p->fraction : std::nullopt;
}

AnyView AnyView::progressViewStyle(ProgressViewStyle style) const { return ui::progressViewStyle(*this, style); }

}  // namespace ui
