/*
 * Carries settings and shared objects down the view tree, from the modifier that sets them to the
 * views that read them. environment() and environmentObject() wrap a view with a setter that runs
 * on its EnvironmentValues. Environment and EnvironmentObject are members of a view and do their
 * lookup in the copy constructor, when a binding scope covers the member being constructed.
 * Outside such a scope a copy just keeps what its source held. A key nobody set reads as its
 * defaultValue(), while a missing object throws on first use.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ui/environment_values.h"
#include "platform/ui/modifier.h"
#include "platform/ui/node.h"
#include "platform/ui/observation.h"
#include "platform/ui/view.h"

namespace foundation {
class URL;  // foundation/url.h: its headers are heavy, and a screen that names a URL includes it
}

namespace ui {

enum class ScenePhase : std::uint8_t { active, inactive, background };
enum class UserInterfaceSizeClass : std::uint8_t { compact, regular };
enum class UserInterfaceIdiom : std::uint8_t { phone, pad, tv, mac, carPlay, vision };
// Order matters: isAccessibilitySize() compares positions, so the accessibility sizes must stay
// together at the end. xxxLarge gives false, accessibility1 and accessibility5 give true.
enum class DynamicTypeSize : std::uint8_t {
    xSmall,
    small,
    medium,
    large,
    xLarge,
    xxLarge,
    xxxLarge,
    accessibility1,
    accessibility2,
    accessibility3,
    accessibility4,
    accessibility5
};
inline bool isAccessibilitySize(DynamicTypeSize s) { return s >= DynamicTypeSize::accessibility1; }
enum class LayoutDirection : std::uint8_t { leftToRight, rightToLeft };
enum class EditMode : std::uint8_t { inactive, transient, active };

// Opens a URL (the environment's openURL); the host records what was opened.
struct OpenURLAction {
    // May be empty, as it is in the key's default value; calling the action then does nothing.
    std::function<void(const foundation::URL&)> handler;
    void operator()(const foundation::URL& url) const {
        if (handler) handler(url);
    }
};

// Dismisses the presentation the view is in (a sheet, a cover, a pushed screen).
struct DismissAction {
    std::function<void()> handler;
    void operator()() const {
        if (handler) handler();
    }
};

// The built-in keys the screens read.
struct ScenePhaseKey {
    using Value = ScenePhase;
    static Value defaultValue() { return ScenePhase::active; }
};
struct HorizontalSizeClassKey {
    using Value = std::optional<UserInterfaceSizeClass>;
    // Compact width, regular height and the phone idiom agree with each other: together the
    // defaults describe an upright phone. Change them together.
    static Value defaultValue() { return UserInterfaceSizeClass::compact; }
};
struct VerticalSizeClassKey {
    using Value = std::optional<UserInterfaceSizeClass>;
    static Value defaultValue() { return UserInterfaceSizeClass::regular; }
};
struct UserInterfaceIdiomKey {
    using Value = UserInterfaceIdiom;
    static Value defaultValue() { return UserInterfaceIdiom::phone; }
};
struct DynamicTypeSizeKey {
    using Value = DynamicTypeSize;
    static Value defaultValue() { return DynamicTypeSize::large; }
};
// focusEffectDisabled(): the view draws its own focus look, so a focused button does not lift.
struct FocusEffectDisabledKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
struct IsFocusedKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
struct IsEnabledKey {
    using Value = bool;
    static Value defaultValue() { return true; }
};
struct ColorSchemeKey {
    using Value = ColorScheme;
    static Value defaultValue() { return ColorScheme::dark; }
};
struct LayoutDirectionKey {
    using Value = LayoutDirection;
    static Value defaultValue() { return LayoutDirection::leftToRight; }
};
// Points added to the app's adjustable fonts (the user's text-size preference).
struct FontSizeAdjustmentKey {
    using Value = Float;
    static Value defaultValue() { return 0; }
};
struct OpenURLKey {
    using Value = OpenURLAction;
    // An action with an empty handler, so a view can call it without checking whether anything
    // above it supplied one.
    static Value defaultValue() { return {}; }
};
struct DismissKey {
    using Value = DismissAction;
    static Value defaultValue() { return {}; }
};
struct IsPresentedKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
struct EditModeKey {
    using Value = EditMode;
    static Value defaultValue() { return EditMode::inactive; }
};

// Text and look settings handed down by modifiers.
struct FontKey {
    using Value = std::optional<Font>;
    // An empty optional means that no modifier above set a font, which a reader can tell apart
    // from a font that was chosen. The other optional keys below work the same way.
    static Value defaultValue() { return std::nullopt; }
};
struct ForegroundStyleKey {
    using Value = std::optional<ShapeStyle>;
    static Value defaultValue() { return std::nullopt; }
};
struct TintKey {
    using Value = std::optional<Color>;
    static Value defaultValue() { return std::nullopt; }
};
struct LineLimitKey {
    using Value = std::optional<int>;
    static Value defaultValue() { return std::nullopt; }
};
struct MultilineTextAlignmentKey {
    using Value = TextAlignment;
    static Value defaultValue() { return TextAlignment::leading; }
};
struct TruncationModeKey {
    using Value = TruncationMode;
    static Value defaultValue() { return TruncationMode::tail; }
};
struct MinimumScaleFactorKey {
    using Value = Float;
    static Value defaultValue() { return 1; }
};
struct BoldKey {
    using Value = std::optional<FontWeight>;
    static Value defaultValue() { return std::nullopt; }
};

// @Environment(\.key): reads the value the view's environment holds when the view is built.
//     ui::Environment<ui::ScenePhaseKey> scenePhase;   ...   if (*scenePhase == ui::ScenePhase::active)
template <EnvironmentKey K>
class Environment {
public:
    using Value = typename K::Value;
    // Holds the default until a copy is made inside a binding scope, so a read is valid even
    // before that.
    Environment() : value_(K::defaultValue()) {}
    // Takes the source's value first and then, if this very member is being bound, replaces it
    // with the value from the node's environment. The address of the new object decides, so the
    // lookup has to happen in this constructor.
    Environment(const Environment& o) : value_(o.value_) {
        if (auto* scope = detail::bindingScopeFor(this)) value_ = scope->node->environment().template get<K>();
    }
    // Copies the held value only. Assignment does no lookup, even inside a binding scope.
    Environment& operator=(const Environment& o) {
        value_ = o.value_;
        return *this;
    }
    const Value& get() const { return value_; }
    const Value& operator*() const { return value_; }
    const Value* operator->() const { return &value_; }

private:
    // A snapshot: a later change of the environment shows up here only when the view is copied in
    // a binding scope again.
    Value value_;
};

class MissingEnvironmentObject : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// @EnvironmentObject: an observable object put into the environment by an ancestor; the view
// re-renders when it sends objectWillChange. Reading it when no ancestor supplied it throws.
template <class T>
class EnvironmentObject {
public:
    EnvironmentObject() = default;
    // In a binding scope the lookup result replaces even an object the source carried, with null
    // if no ancestor supplied one. The node then observes the object under this member's offset in
    // the view.
    EnvironmentObject(const EnvironmentObject& o) : object_(o.object_) {
        if (auto* scope = detail::bindingScopeFor(this)) {
            object_ = scope->node->environment().template object<T>();
            if (object_) detail::observe(*scope->node, detail::offsetIn(*scope, this), object_);
        }
    }
    EnvironmentObject& operator=(const EnvironmentObject& o) {
        object_ = o.object_;
        return *this;
    }
    T& operator*() const { return *get(); }
    T* operator->() const { return get().get(); }
    // A null pointer put in by an ancestor throws just like a missing object. Test isPresent()
    // first where the object is optional.
    const std::shared_ptr<T>& get() const {
        if (!object_) throw MissingEnvironmentObject("no environment object of type " + readableTypeName(typeid(T)));
        return object_;
    }
    bool isPresent() const { return object_ != nullptr; }

private:
    std::shared_ptr<T> object_;
};

// The setter keeps its own copy of the value, so it can run more than once. An inner setting hides
// an outer one, because a lookup starts at the newest entry.
template <EnvironmentKey K>
AnyView environment(const AnyView& view, typename K::Value value) {
    return withEnvironment(
        view, "environment", [value](EnvironmentValues& env) { env.template set<K>(value); },
        readableTypeName(typeid(K)));
}

// The object is filed under the static type T. One passed as shared_ptr<Base> is found by
// EnvironmentObject<Base>, not by EnvironmentObject<Derived>.
template <class T>
AnyView environmentObject(const AnyView& view, std::shared_ptr<T> object) {
    return withEnvironment(
        view, "environmentObject", [object](EnvironmentValues& env) { env.template setObject<T>(object); },
        readableTypeName(typeid(T)));
}

template <class K>
AnyView AnyView::environment(typename K::Value value) const {
    // The ui:: prefix is needed, since the plain name would find this member instead of the free
    // function.
    return ui::environment<K>(*this, std::move(value));
}
template <class T>
AnyView AnyView::environmentObject(std::shared_ptr<T> object) const {
    return ui::environmentObject<T>(*this, std::move(object));
}

}  // namespace ui
