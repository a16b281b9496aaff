/*
 * Builds forms and swipeable rows out of existing views, and passes list and form styles down
 * through the environment. A form reads its style when its body runs and becomes either a padded
 * scrolling column or an inset grouped list. A swipe row turns the end of a drag into one of three
 * results: run the first action, show the buttons or hide them. Its revealed state then decides
 * whether the body returns the bare row or the row with its buttons beside it.
 */
#include "platform/ui/list_style.h"

#include "platform/ui/controls.h"
#include "platform/ui/environment.h"
#include "platform/ui/gestures.h"
#include "platform/ui/modifier.h"
#include "platform/ui/scroll.h"
#include "platform/ui/stacks.h"
#include "platform/ui/state.h"

namespace ui {

namespace {

struct FormView {
    std::vector<AnyView> content;
    Environment<FormStyleKey> style;
    AnyView body() const {
        if (*style == FormStyle::columns)
            return ScrollView(VStack(VStackOptions{HorizontalAlignment::leading, 12.0}, content)
                                  .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
                                  .padding(20));
        return listStyle(List(content), ListStyle::insetGrouped);
    }
};

// Peels off modifier wrappers until it reaches the innermost view, so a styled button is still
// found. Returns null when that view is not a button; the pointer is valid only as long as the
// view's implementation lives.
const ButtonImpl* buttonIn(const AnyView& v) {
    const ViewImpl* impl = &v.impl();
    while (auto* mv = dynamic_cast<const ModifiedView*>(impl)) impl = &mv->content().impl();
    return dynamic_cast<const ButtonImpl*>(impl);
}

struct SwipeRow {
    AnyView content;
    HorizontalEdge edge = HorizontalEdge::trailing;
    bool allowsFullSwipe = true;
    std::vector<AnyView> actions;
    State<bool> revealed{false};

    AnyView body() const {
        // Towards the leading side for trailing actions, and the other way for leading ones.
        auto ended = [this](const DragValue& v) {
            // Makes a swipe that opens the actions positive for either edge: a width of -50 gives
            // 50 on a trailing row and -50 on a leading one.
            Float toward = edge == HorizontalEdge::trailing ? -v.translation.width : v.translation.width;
            // Tested before the reveal distance, which a full swipe also passes. At 230 the first
            // action runs, but with allowsFullSwipe off the same swipe just shows the buttons.
            // Between -40 and 40 neither branch applies and the state stays as it was.
            if (toward >= kFullSwipeDistance && allowsFullSwipe && !actions.empty()) {
                // The action is called directly here, not through a shown button, so the row has
                // to be closed by hand.
                revealed = false;
                if (auto* b = buttonIn(actions.front()); b && b->action) b->action();
            } else if (toward >= kSwipeRevealDistance) {
                revealed = true;
            } else if (toward <= -kSwipeRevealDistance) {
                revealed = false;
            }
        };
        AnyView row = gesture(content.frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()}),
                              DragGesture().onEnded(ended));
        if (!*revealed) return row;
        std::vector<AnyView> items;
        if (edge == HorizontalEdge::leading) items = actions;
        items.push_back(row);
        if (edge == HorizontalEdge::trailing) items.insert(items.end(), actions.begin(), actions.end());
        // Handed to the buttons through the environment, so they can close the row without knowing
        // about it.
        auto close = [this] { revealed = false; };
        return environment<ActionDismissKey>(HStack(HStackOptions{VerticalAlignment::center, 0.0}, std::move(items)),
                                             close);
    }
};

}  // namespace

AnyView listStyle(const AnyView& v, ListStyle style) {
    return withEnvironment(v, "listStyle", [style](EnvironmentValues& env) { env.set<ListStyleKey>(style); });
}

AnyView Form(std::vector<AnyView> content) { return AnyView(FormView{std::move(content), {}}); }

AnyView formStyle(const AnyView& v, FormStyle style) {
    return withEnvironment(v, "formStyle", [style](EnvironmentValues& env) { env.set<FormStyleKey>(style); });
}

AnyView swipeActions(const AnyView& row, HorizontalEdge edge, bool allowsFullSwipe, std::vector<AnyView> actions) {
    return AnyView(SwipeRow{row, edge, allowsFullSwipe, std::move(actions)});
}

AnyView AnyView::listStyle(ListStyle style) const { return ui::listStyle(*this, style); }
AnyView AnyView::formStyle(FormStyle style) const { return ui::formStyle(*this, style); }
AnyView AnyView::swipeActions(HorizontalEdge edge, bool allowsFullSwipe, std::vector<AnyView> actions) const {
    return ui::swipeActions(*this, edge, allowsFullSwipe, std::move(actions));
}
AnyView AnyView::swipeActions(std::vector<AnyView> actions) const {
    return ui::swipeActions(*this, std::move(actions));
}

}  // namespace ui
