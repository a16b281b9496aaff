/*
 * Wraps a view in a vertical stack with bars or a search field around it. toolbar sorts its items
 * by slot, has bar build a top and a bottom row where there are items, and lets the content fill
 * the space between. searchable puts a bound text field above the content in the same way. Both
 * results go through marked, and the AnyView members forward to the free functions.
 */
#include "platform/ui/toolbar.h"

#include "platform/ui/controls.h"
#include "platform/ui/modifier.h"
#include "platform/ui/stacks.h"
#include "platform/ui/state.h"

namespace ui {

namespace {
constexpr Float kBarHeight = 44;

enum class Slot { leading, principal, trailing, bottom };
// Automatic, the trailing placements, and the primary and confirmation actions share the default,
// so a newly added placement lands at the trailing end unless it gets a case here.
Slot slotOf(ToolbarItemPlacement p) {
    switch (p) {
        case ToolbarItemPlacement::principal:
            return Slot::principal;
        case ToolbarItemPlacement::topBarLeading:
        case ToolbarItemPlacement::navigationBarLeading:
        case ToolbarItemPlacement::cancellationAction:
            return Slot::leading;
        case ToolbarItemPlacement::bottomBar:
        case ToolbarItemPlacement::status:
            return Slot::bottom;
        default:
            return Slot::trailing;
    }
}

// The ends of the bar, with the principal items centred on the bar whatever the ends hold.
AnyView bar(std::vector<AnyView> leading, std::vector<AnyView> principal, std::vector<AnyView> trailing,
            std::string id) {
    // The spacer between the two groups pushes them to opposite ends, and it is there even when
    // one group is empty.
    std::vector<AnyView> ends = std::move(leading);
    ends.push_back(Spacer(0));
    for (auto& t : trailing) ends.push_back(std::move(t));
    return ZStack({HStack(HStackOptions{VerticalAlignment::center, 16.0}, std::move(ends)),
                   HStack(HStackOptions{VerticalAlignment::center, 16.0}, std::move(principal))})
        .padding(Edges::horizontal(), 16)
        .frame(FlexFrame{.maxWidth = infinity, .minHeight = kBarHeight, .maxHeight = kBarHeight})
        .accessibilityIdentifier(std::move(id));
}

// The environment callback changes nothing; the wrapper is there only to carry the name.
AnyView marked(const AnyView& v, std::string name) {
    return withEnvironment(v, std::move(name), [](EnvironmentValues&) {});
}
}  // namespace

AnyView toolbar(const AnyView& v, std::vector<ToolbarItem> items) {
    std::vector<AnyView> leading, principal, trailing, bottom;
    // Items sharing a slot keep the order they were given in.
    for (auto& item : items) {
        switch (slotOf(item.placement)) {
            case Slot::leading:
                leading.push_back(item.content);
                break;
            case Slot::principal:
                principal.push_back(item.content);
                break;
            case Slot::trailing:
                trailing.push_back(item.content);
                break;
            case Slot::bottom:
                bottom.push_back(item.content);
                break;
        }
    }
    std::vector<AnyView> column;
    if (!leading.empty() || !principal.empty() || !trailing.empty())
        column.push_back(bar(std::move(leading), std::move(principal), std::move(trailing), "toolbar.top"));
    // The unlimited frame lets the content take what the bars leave, which holds them against the
    // top and bottom edges.
    column.push_back(v.frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity}));
    if (!bottom.empty()) {
        // Bottom bar items are spread out, as the platform lays them out (one alone is centred).
        std::vector<AnyView> spread;
        // Spacers go between items only, so three items get two.
        for (std::size_t i = 0; i < bottom.size(); ++i) {
            if (i) spread.push_back(Spacer(0));
            spread.push_back(std::move(bottom[i]));
        }
        AnyView row = HStack(HStackOptions{VerticalAlignment::center, 16.0}, std::move(spread));
        // Moving the elements out left the vector's size intact, so it still tells how many items
        // there were. Several items need the full width for their spacers to open up; a single one
        // keeps its own width and is centred as the bar's principal item.
        if (bottom.size() > 1) row = row.frame(FlexFrame{.maxWidth = infinity});
        column.push_back(bar({}, {row}, {}, "toolbar.bottom"));
    }
    return marked(VStack(VStackOptions{HorizontalAlignment::center, 0.0}, std::move(column)), "toolbar");
}

AnyView searchable(const AnyView& v, Binding<std::string> text, std::string prompt) {
    // The prompt is passed twice, as the field's title and as its option, so it is copied rather
    // than moved.
    AnyView field = TextField(prompt, std::move(text), TextFieldOptions{.prompt = prompt})
                        .padding(EdgeInsets{8, 16, 8, 16})
                        .accessibilityIdentifier("search");
    return marked(VStack(VStackOptions{HorizontalAlignment::center, 0.0},
                         {field, v.frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity})}),
                  "searchable");
}

// The ui:: prefix is needed: inside the member, a plain toolbar would find the member itself and
// not the free function.
AnyView AnyView::toolbar(std::vector<ToolbarItem> items) const { return ui::toolbar(*this, std::move(items)); }
AnyView AnyView::searchable(Binding<std::string> text, std::string prompt) const {
    return ui::searchable(*this, std::move(text), std::move(prompt));
}

}  // namespace ui
