/*
 * Declares the modifier behind all presentations and the functions that attach it to a view. The
 * forms driven by an optional item reduce to the bool forms: they derive a flag from whether the
 * item is present and build the content from its value. Sheet options are separate modifiers
 * placed inside the content, and the query functions at the end read them back from the presenting
 * node.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/host_core.h"
#include "platform/ui/modifier.h"
#include "platform/ui/state.h"

namespace ui {

// Something that shows content above the screen and can be asked to close it.
class PresentationModifier final : public Modifier {
public:
    // Has no default, so whoever creates the modifier must set it before the modifier is used.
    PresentationInfo::Kind kind;
    // Called on every build without a test for empty, so it must be set. The content function must
    // be set as well, as it is called whenever this returns true.
    std::function<bool()> isPresented;
    std::function<void()> dismissBinding;  // writes the binding (flag false, item nil)
    std::function<AnyView()> content;
    // May be empty. Runs after the update in which the flag went from true to false.
    std::function<void()> onDismiss;
    std::string label;

    std::string name() const override;
    void build(Node& node, const AnyView& base) const override;
    void disappear(Node& node) const override;
    // Closes as a user would; refuses when interactive and the content disabled that.
    bool dismiss(Node& node, bool interactive) const;
};

AnyView presentation(const AnyView& v, PresentationInfo::Kind kind, Binding<bool> isPresented,
                     std::function<AnyView()> content, std::function<void()> onDismiss = {});

AnyView sheet(const AnyView& v, Binding<bool> isPresented, std::function<AnyView()> content,
              std::function<void()> onDismiss = {});
AnyView fullScreenCover(const AnyView& v, Binding<bool> isPresented, std::function<AnyView()> content,
                        std::function<void()> onDismiss = {});

// sheet(item:): shown while the item is present, with content built from it.
template <class T>
AnyView sheet(const AnyView& v, Binding<std::optional<T>> item, std::function<AnyView(const T&)> content,
              std::function<void()> onDismiss = {}) {
    // Presence of the item stands for the flag. Writing false clears the item; writing true is
    // ignored, because there is no value to put in.
    Binding<bool> flag([item] { return item.get().has_value(); },
                       [item](bool on) {
                           if (!on) item.set(std::nullopt);
                       });
    return sheet(
        v, flag,
        [item, content] {
            // The item is read afresh when the content is built and copied, so the reference
            // passed on stays valid during the call. An empty view covers an item that has become
            // nil.
            auto value = item.get();
            return value ? content(*value) : AnyView();
        },
        std::move(onDismiss));
}
template <class T>
AnyView fullScreenCover(const AnyView& v, Binding<std::optional<T>> item, std::function<AnyView(const T&)> content,
                        std::function<void()> onDismiss = {}) {
    Binding<bool> flag([item] { return item.get().has_value(); },
                       [item](bool on) {
                           if (!on) item.set(std::nullopt);
                       });
    return fullScreenCover(
        v, flag,
        [item, content] {
            auto value = item.get();
            return value ? content(*value) : AnyView();
        },
        std::move(onDismiss));
}

template <class T, class F>
AnyView AnyView::sheet(Binding<std::optional<T>> item, F content, std::function<void()> onDismiss) const {
    // Wraps the result in AnyView, so the callable may return a concrete view type.
    std::function<AnyView(const T&)> make = [content](const T& value) { return AnyView(content(value)); };
    return ui::sheet<T>(*this, std::move(item), std::move(make), std::move(onDismiss));
}
template <class T, class F>
AnyView AnyView::fullScreenCover(Binding<std::optional<T>> item, F content, std::function<void()> onDismiss) const {
    std::function<AnyView(const T&)> make = [content](const T& value) { return AnyView(content(value)); };
    return ui::fullScreenCover<T>(*this, std::move(item), std::move(make), std::move(onDismiss));
}

// An alert with a title, its buttons (an "OK" button when none is given) and a message. Any
// button closes it after running its action.
AnyView alert(const AnyView& v, std::string title, Binding<bool> isPresented, std::vector<AnyView> actions,
              std::optional<std::string> message = std::nullopt);
AnyView confirmationDialog(const AnyView& v, std::string title, Binding<bool> isPresented, std::vector<AnyView> actions,
                           std::optional<std::string> message = std::nullopt, bool titleVisible = true);

// A height at which a sheet can rest. The value is a share of the screen height, except for the
// height kind, where it is a length that sheetHeightFraction divides by the screen height.
struct PresentationDetent {
    enum class Kind : std::uint8_t { medium, large, fraction, height };
    Kind kind = Kind::large;
    Float value = 1;
    static PresentationDetent medium() { return {Kind::medium, 0.5}; }
    static PresentationDetent large() { return {Kind::large, 1}; }
    static PresentationDetent fraction(Float f) { return {Kind::fraction, f}; }
    static PresentationDetent height(Float h) { return {Kind::height, h}; }
    bool operator==(const PresentationDetent&) const = default;
};

// Only carries data: it does not override build, and an empty field means that option was not set
// here. Readers walk the presented content to find it, so it has an effect only inside that
// content, not on the presenting view.
class SheetOptionsModifier final : public Modifier {
public:
    std::optional<std::vector<PresentationDetent>> detents;
    std::optional<Visibility> dragIndicator;
    std::optional<bool> interactiveDismissDisabled;
    std::string name() const override;
};

AnyView presentationDetents(const AnyView& v, std::vector<PresentationDetent> detents);
AnyView presentationDragIndicator(const AnyView& v, Visibility visibility);
AnyView interactiveDismissDisabled(const AnyView& v, bool disabled = true);

// The sheet options found in a presentation's content.
std::optional<std::vector<PresentationDetent>> sheetDetents(Node& presenter);
std::optional<Visibility> sheetDragIndicator(Node& presenter);
// Null when the presenter is showing nothing.
Node* presentedContent(Node& presenter);

}  // namespace ui
