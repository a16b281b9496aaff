#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/ui/environment_values.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/id.h"
#include "platform/ui/style.h"
#include "platform/ui/text_measurer.h"

namespace foundation {
class URL;
}

namespace ui {

class Node;
class AnyView;
class Shape;
class Modifier;
struct LayoutContext;
// Types of the member modifiers below, defined in the headers that hold their free forms.
class ButtonStyle;
struct Gesture;
struct Transition;
struct Animation;
struct PresentationDetent;
template <class T>
class Binding;
template <class V>
class FocusState;
enum class PickerStyle : std::uint8_t;
enum class EditMode : std::uint8_t;
enum class ToolbarPlacement : std::uint8_t;
enum class LabelStyle : std::uint8_t;
enum class MoveDirection : std::uint8_t;
enum class ProgressViewStyle : std::uint8_t;
enum class ListStyle : std::uint8_t;
enum class FormStyle : std::uint8_t;
enum class HorizontalEdge : std::uint8_t;
struct ToolbarItem;

// The description of one view, immutable once made and shared by the values that copy it. The
// retained render tree (Node) holds the latest description of each view; a description knows
// how to build its node's children and how to lay them out.
class ViewImpl {
public:
    virtual ~ViewImpl() = default;

    // The type that decides identity: a node is reused for a new description at the same place
    // only when this matches.
    virtual const std::type_info& viewType() const { return typeid(*this); }
    virtual std::string name() const = 0;
    // Extra text for the tree dump ("" for none).
    virtual std::string attributes(const Node&) const { return {}; }
    // A video picture shows through this view's frame: the window draws video under the UI's
    // picture, so the UI leaves the frame transparent over whatever was drawn beneath it.
    virtual bool showsVideo() const { return false; }

    // Reconciles the node's children with this description (the node's environment is set).
    virtual void build(Node& node) const;

    // Layout: the size chosen for a proposal, then placement in a global frame. The default lays
    // out the node's layout children on top of each other, centred.
    virtual Size sizeThatFits(Node& node, const ProposedSize& proposal, const LayoutContext& ctx) const;
    virtual void place(Node& node, const Rect& frame, const LayoutContext& ctx) const;

    // Appends the views a stack lays out for this node: itself, or for groups, ForEach,
    // conditions and custom views, their children's.
    virtual void flatten(Node& node, std::vector<Node*>& out) const;

    // Whether a description of the same type compares equal, so the subtree can be kept as is
    // (EquatableView). The default never does.
    virtual bool equals(const ViewImpl&) const { return false; }

    // Whether this view draws something that takes touches (text, images, shapes, colours).
    virtual bool hasContent() const { return false; }

    // The views a lazy container lays out in place of this one (groups, sections), or null.
    virtual const std::vector<AnyView>* groupedChildren() const { return nullptr; }
};

// A value-type description of a custom view: anything with `body()` returning a view.
template <class V>
concept View = std::is_copy_constructible_v<V> && requires(const V& v) {
    { v.body() } -> std::convertible_to<AnyView>;
};

template <class V>
class CustomViewImpl;

// Frame arguments of frame(minWidth:idealWidth:maxWidth:minHeight:idealHeight:maxHeight:alignment:).
struct FlexFrame {
    std::optional<Float> minWidth = std::nullopt, idealWidth = std::nullopt, maxWidth = std::nullopt;
    std::optional<Float> minHeight = std::nullopt, idealHeight = std::nullopt, maxHeight = std::nullopt;
    Alignment alignment = Alignment::center();
};

enum class ContentMode : std::uint8_t { fit, fill };
enum class Visibility : std::uint8_t { automatic, visible, hidden };

// A type-erased view (AnyView). Every modifier returns a new AnyView wrapping this one.
class AnyView {
public:
    AnyView();  // an empty view
    explicit AnyView(std::shared_ptr<const ViewImpl> impl) : impl_(std::move(impl)) {}
    template <View V>
    requires(!std::is_base_of_v<AnyView, V>) AnyView(V view);  // NOLINT: implicit, like placing a view in a builder

    const ViewImpl& impl() const { return *impl_; }
    const std::shared_ptr<const ViewImpl>& implPtr() const { return impl_; }

    // Wraps this view in a modifier.
    AnyView modifier(std::shared_ptr<const Modifier> m) const;

    // ---- layout
    AnyView padding(Float length = 16) const { return padding(Edges::all(), length); }
    AnyView padding(Edges edges, Float length = 16) const;
    AnyView padding(EdgeInsets insets) const;
    AnyView frame(std::optional<Float> width, std::optional<Float> height,
                  Alignment alignment = Alignment::center()) const;
    AnyView frame(const FlexFrame& f) const;
    AnyView fixedSize(bool horizontal = true, bool vertical = true) const;
    AnyView layoutPriority(double priority) const;
    AnyView offset(Float x, Float y) const;
    AnyView position(Float x, Float y) const;
    AnyView zIndex(double z) const;
    AnyView ignoresSafeArea(Edges edges = Edges::all()) const;
    AnyView overlay(AnyView content, Alignment alignment = Alignment::center()) const;
    AnyView background(AnyView content, Alignment alignment = Alignment::center()) const;
    AnyView background(ShapeStyle style) const;
    AnyView background(ShapeStyle style, const Shape& in) const;
    AnyView aspectRatio(std::optional<Float> ratio = std::nullopt, ContentMode mode = ContentMode::fit) const;
    AnyView safeAreaInset(Edge edge, AnyView content, Float spacing = 0) const;
    AnyView hidden() const;
    // Identity: a changed id is a new view (its state starts over).
    AnyView id(ID identity) const;
    AnyView equatable() const;

    // ---- environment (more in environment.h: environment<K>(), environmentObject())
    AnyView font(std::optional<Font> font) const;
    AnyView fontWeight(FontWeight weight) const;
    AnyView bold(bool active = true) const;
    AnyView foregroundStyle(ShapeStyle style) const;
    AnyView foregroundColor(Color color) const { return foregroundStyle(std::move(color)); }
    AnyView tint(std::optional<Color> color) const;
    AnyView lineLimit(std::optional<int> lines) const;
    AnyView multilineTextAlignment(TextAlignment alignment) const;
    AnyView truncationMode(TruncationMode mode) const;
    AnyView minimumScaleFactor(Float factor) const;
    AnyView disabled(bool disabled = true) const;
    AnyView colorScheme(ColorScheme scheme) const;
    AnyView preferredColorScheme(std::optional<ColorScheme> scheme) const;

    // ---- look, recorded for the backend
    AnyView opacity(double value) const;
    AnyView scaleEffect(Float scale, UnitPoint anchor = UnitPoint::center()) const {
        return scaleEffect(scale, scale, anchor);
    }
    AnyView scaleEffect(Float x, Float y, UnitPoint anchor = UnitPoint::center()) const;
    AnyView rotationEffect(Angle angle, UnitPoint anchor = UnitPoint::center()) const;
    AnyView blur(Float radius) const;
    AnyView shadow(Color color, Float radius, Float x = 0, Float y = 0) const;
    AnyView shadow(Float radius) const { return shadow(Color::black().opacity(0.33), radius); }
    AnyView clipShape(const Shape& shape) const;
    AnyView clipped() const;
    AnyView cornerRadius(Float radius) const;
    AnyView mask(AnyView content) const;
    AnyView brightness(double amount) const;
    AnyView saturation(double amount) const;
    AnyView grayscale(double amount) const;

    // ---- accessibility
    AnyView accessibilityLabel(std::string label) const;
    AnyView accessibilityIdentifier(std::string identifier) const;
    AnyView accessibilityValue(std::string value) const;
    AnyView accessibilityHint(std::string hint) const;
    AnyView accessibilityHidden(bool hidden = true) const;
    // Makes the view one element whose label joins its children's texts.
    AnyView accessibilityElementCombine() const;

    // ---- lifecycle
    AnyView onAppear(std::function<void()> action) const;
    AnyView onDisappear(std::function<void()> action) const;
    // onChange(of: value, initial:) { old, new in } or { new in }
    template <class T, class F>
    AnyView onChange(T value, F action, bool initial = false) const;
    template <class P, class F>
    AnyView onReceive(const P& publisher, F action) const;
    // task { co_await ... } (or a TaskStarter), task(id:) { ... }
    template <class F>
    AnyView task(F body) const;
    template <class F>
    AnyView task(ID id, F body) const;
    AnyView onOpenURL(std::function<void(const foundation::URL&)> handler) const;

    // ---- the modifiers of the other headers, as members so that chains read in order. Each
    // is its free function of the same name (defined beside it).
    AnyView alignmentGuide(HorizontalAlignment alignment,
                           std::function<Float(const ViewDimensions&)> computeValue) const;
    AnyView alignmentGuide(VerticalAlignment alignment, std::function<Float(const ViewDimensions&)> computeValue) const;
    // controls
    template <class S>
    AnyView buttonStyle(S style) const;
    AnyView onSubmit(std::function<void()> action) const;
    AnyView pickerStyle(PickerStyle style) const;
    AnyView tag(ID value) const;
    AnyView contextMenu(std::vector<AnyView> items) const;
    AnyView contextMenu(std::function<std::vector<AnyView>()> makeItems) const;
    AnyView editMode(Binding<EditMode> mode) const;
    AnyView labelStyle(LabelStyle style) const;
    // environment
    template <class K>
    AnyView environment(typename K::Value value) const;
    template <class T>
    AnyView environmentObject(std::shared_ptr<T> object) const;
    template <class K>
    AnyView preference(typename K::Value value) const;
    template <class K>
    AnyView onPreferenceChange(std::function<void(const typename K::Value&)> action) const;
    // focus and commands
    AnyView focusable(bool isFocusable = true) const;
    AnyView focusSection() const;
    AnyView prefersDefaultFocus(bool prefers = true) const;
    AnyView focused(const FocusState<bool>& state) const;
    template <class T>
    AnyView focused(const FocusState<std::optional<T>>& state, T value) const;
    AnyView onMoveCommand(std::function<void(MoveDirection)> action) const;
    AnyView onExitCommand(std::function<void()> action) const;
    AnyView onPlayPauseCommand(std::function<void()> action) const;
    // gestures
    AnyView gesture(Gesture g) const;
    AnyView highPriorityGesture(Gesture g) const;
    AnyView simultaneousGesture(Gesture g) const;
    AnyView onTapGesture(std::function<void()> action, int count = 1) const;
    AnyView onLongPressGesture(std::function<void()> action, double minimumDuration = 0.5,
                               std::function<void(bool)> pressing = {}) const;
    AnyView allowsHitTesting(bool enabled) const;
    AnyView contentShape(const Shape& shape) const;
    // navigation
    AnyView navigationDestination(Binding<bool> isPresented, std::function<AnyView()> destination) const;
    // navigationDestination(for: T.self) { value in ... }
    template <class T, class F>
    AnyView navigationDestination(F destination) const;
    AnyView navigationTitle(std::string title) const;
    AnyView tabItem(AnyView label) const;
    AnyView toolbar(Visibility visibility, ToolbarPlacement placement) const;
    AnyView toolbar(std::vector<ToolbarItem> items) const;
    AnyView searchable(Binding<std::string> text, std::string prompt = "Search") const;
    // lists, forms and progress
    AnyView listStyle(ListStyle style) const;
    AnyView formStyle(FormStyle style) const;
    AnyView swipeActions(HorizontalEdge edge, bool allowsFullSwipe, std::vector<AnyView> actions) const;
    AnyView swipeActions(std::vector<AnyView> actions) const;
    AnyView progressViewStyle(ProgressViewStyle style) const;
    // presentation
    AnyView sheet(Binding<bool> isPresented, std::function<AnyView()> content,
                  std::function<void()> onDismiss = {}) const;
    AnyView fullScreenCover(Binding<bool> isPresented, std::function<AnyView()> content,
                            std::function<void()> onDismiss = {}) const;
    template <class T, class F>
    AnyView sheet(Binding<std::optional<T>> item, F content, std::function<void()> onDismiss = {}) const;
    template <class T, class F>
    AnyView fullScreenCover(Binding<std::optional<T>> item, F content, std::function<void()> onDismiss = {}) const;
    AnyView alert(std::string title, Binding<bool> isPresented, std::vector<AnyView> actions,
                  std::optional<std::string> message = std::nullopt) const;
    AnyView confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<AnyView> actions,
                               std::optional<std::string> message = std::nullopt, bool titleVisible = true) const;
    AnyView presentationDetents(std::vector<PresentationDetent> detents) const;
    AnyView presentationDragIndicator(Visibility visibility) const;
    AnyView interactiveDismissDisabled(bool disabled = true) const;
    // lists (on a ForEach)
    AnyView onMove(std::function<void(std::vector<std::size_t> from, std::size_t to)> action) const;
    AnyView onDelete(std::function<void(std::vector<std::size_t> offsets)> action) const;
    // animation
    AnyView transition(Transition t) const;
    template <class T>
    AnyView animation(std::optional<Animation> animation, T value) const;

private:
    std::shared_ptr<const ViewImpl> impl_;
};

// A view that shows nothing and takes no space in stacks.
AnyView EmptyView();

// Views as one unit without layout of their own (Group): a stack lays out their children.
AnyView Group(std::vector<AnyView> children);

// A view that is one of two branches; each branch has its own identity, so switching resets the
// state of what the branch holds. This form makes both branches; the forms below taking closures
// make only the one shown.
AnyView If(bool condition, AnyView then, AnyView otherwise = EmptyView());

namespace detail {
// One branch of a condition, under the key that gives it its identity.
AnyView makeBranch(std::string name, std::string attributes, ID key, AnyView content);
template <class F, class... A>
concept ViewBuilder = std::is_invocable_v<F&, A...> && std::is_convertible_v<std::invoke_result_t<F&, A...>, AnyView>;
}  // namespace detail

// if condition { then() } else { otherwise() }: only the branch shown is made, with the same
// identities as the eager form.
template <detail::ViewBuilder Then, detail::ViewBuilder Else>
AnyView If(bool condition, Then then, Else otherwise) {
    return detail::makeBranch("If", condition ? "true" : "false", ID(condition ? "then" : "else"),
                              condition ? AnyView(then()) : AnyView(otherwise()));
}
template <detail::ViewBuilder Then>
AnyView If(bool condition, Then then) {
    return detail::makeBranch("If", condition ? "true" : "false", ID(condition ? "then" : "else"),
                              condition ? AnyView(then()) : AnyView());
}

// if let value { then(value) } else { otherwise() }
template <class T, class Then>
requires detail::ViewBuilder<Then, const T&> AnyView IfLet(const std::optional<T>& value, Then then) {
    return detail::makeBranch("IfLet", value ? "some" : "none", ID(value ? "then" : "else"),
                              value ? AnyView(then(*value)) : AnyView());
}
template <class T, class Then, detail::ViewBuilder Else>
requires detail::ViewBuilder<Then, const T&> AnyView IfLet(const std::optional<T>& value, Then then, Else otherwise) {
    return detail::makeBranch("IfLet", value ? "some" : "none", ID(value ? "then" : "else"),
                              value ? AnyView(then(*value)) : AnyView(otherwise()));
}

// switch value { case a: ...; case b: ...; default: ... }: each case is a branch of its own
// identity (its position), made only when it is the one that matches.
template <class T>
struct SwitchCase {
    T value;
    std::function<AnyView()> content;
};
template <class T, detail::ViewBuilder F>
SwitchCase<T> Case(T value, F content) {
    return {std::move(value), [content = std::move(content)]() mutable { return AnyView(content()); }};
}
template <class T>
AnyView Switch(const T& value, const std::vector<SwitchCase<T>>& cases,
               const std::function<AnyView()>& otherwise = {}) {
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i].value == value)
            return detail::makeBranch("Switch", "case " + std::to_string(i), ID(static_cast<std::int64_t>(i)),
                                      cases[i].content());
    return detail::makeBranch("Switch", "default", ID("default"), otherwise ? otherwise() : AnyView());
}

// Identity for a custom view's type name in dumps (the demangled C++ name, without namespaces).
std::string readableTypeName(const std::type_info& t);

namespace detail {

// While a custom view is copied into its node, the property wrappers inside it (State,
// Environment, StateObject, ...) find their storage here by their offset in the view value.
struct BindingScope {
    Node* node = nullptr;
    const char* begin = nullptr;
    std::size_t size = 0;
    const BindingScope* outer = nullptr;
};

// The scope a wrapper at `member` is being copied in, or null when it is copied elsewhere.
const BindingScope* bindingScopeFor(const void* member);

class ScopedBinding {
public:
    ScopedBinding(Node* node, const void* begin, std::size_t size);
    ~ScopedBinding();
    ScopedBinding(const ScopedBinding&) = delete;
    ScopedBinding& operator=(const ScopedBinding&) = delete;

private:
    BindingScope scope_;
};

void buildSingleChild(Node& node, const AnyView& child);
void noteStateWrite();
void flattenChildren(Node& node, std::vector<Node*>& out);
void countBodyEvaluation(Node& node);

}  // namespace detail

// The erasure of a custom view. The node keeps one copy of the view value at a fixed address
// for its whole life: each update destroys it and copy-constructs the new description in the
// same place, so the property wrappers rebind to the node's storage and closures made by body()
// may capture `this`. The closures that the layer keeps (task bodies, onAppear, onChange,
// onReceive, button and submit actions) hold that storage alive while they run, and a running
// task keeps it until the task ends, so `this` stays valid in them after the view has gone;
// writes to state through it then change nothing on screen. A closure handed anywhere else
// (a timer, a model) captures the view by value (`[self = *this]`).
template <class V>
class CustomViewImpl final : public ViewImpl {
public:
    explicit CustomViewImpl(V view) : view_(std::move(view)) {}

    const std::type_info& viewType() const override { return typeid(V); }
    std::string name() const override { return readableTypeName(typeid(V)); }
    void build(Node& node) const override;
    void flatten(Node& node, std::vector<Node*>& out) const override;
    bool equals(const ViewImpl& other) const override {
        if constexpr (std::equality_comparable<V>) {
            auto* o = dynamic_cast<const CustomViewImpl*>(&other);
            return o && o->view_ == view_;
        } else {
            return false;
        }
    }
    const V& value() const { return view_; }

private:
    V view_;
};

template <View V>
requires(!std::is_base_of_v<AnyView, V>) AnyView::AnyView(V view)
    : impl_(std::make_shared<CustomViewImpl<V>>(std::move(view))) {}

namespace detail {

// The node's bound copy of a custom view. It is shared: closures that may run after the node has
// gone keep it (and, through `outer`, the custom views around it) alive.
struct BoundViewBase {
    virtual ~BoundViewBase() = default;
    std::shared_ptr<BoundViewBase> outer;
};

// The bound view whose body() is running on this thread (its outer chain holds the enclosing
// ones), or null outside a body.
const std::shared_ptr<BoundViewBase>& currentBodyOwner();
class BodyScope {
public:
    explicit BodyScope(std::shared_ptr<BoundViewBase> owner);
    ~BodyScope();
    BodyScope(const BodyScope&) = delete;
    BodyScope& operator=(const BodyScope&) = delete;

private:
    std::shared_ptr<BoundViewBase> saved_;
};

// Views made outside a body run (rows a lazy container makes during layout, a geometry reader's
// content, a node rebuilt on its own) belong to the nearest custom view around `node`: while this
// lives they are made as if in its body.
class EnclosingBodyScope {
public:
    explicit EnclosingBodyScope(Node& node);
    ~EnclosingBodyScope();
    EnclosingBodyScope(const EnclosingBodyScope&) = delete;
    EnclosingBodyScope& operator=(const EnclosingBodyScope&) = delete;

private:
    std::optional<BodyScope> scope_;
};

// Wraps a closure made while a body runs so that the views it may reach through `this` stay alive
// for each call; once they are gone, a call does nothing. Outside a body it is returned as is.
template <class F>
std::function<F> keepingViewAlive(std::function<F> f) {
    if (!f) return f;
    const auto& owner = currentBodyOwner();
    if (!owner) return f;
    return [weak = std::weak_ptr<BoundViewBase>(owner), f = std::move(f)](auto&&... args) {
        if (auto keep = weak.lock()) return f(std::forward<decltype(args)>(args)...);
        using R = typename std::function<F>::result_type;
        if constexpr (!std::is_void_v<R>) return R{};
    };
}

template <class V>
struct BoundView final : BoundViewBase {
    alignas(V) unsigned char storage[sizeof(V)];
    bool constructed = false;

    V& value() { return *std::launder(reinterpret_cast<V*>(storage)); }
    void rebind(Node& node, const V& from) {
        destroy();
        ScopedBinding scope(&node, storage, sizeof(V));
        ::new (static_cast<void*>(storage)) V(from);
        constructed = true;
    }
    void destroy() {
        if (constructed) {
            constructed = false;
            value().~V();
        }
    }
    ~BoundView() override { destroy(); }
};

BoundViewBase* boundView(Node& node);
void setBoundView(Node& node, std::shared_ptr<BoundViewBase> bound);
const std::shared_ptr<BoundViewBase>& boundViewPtr(Node& node);
// The bound view of the nearest custom view above `node`, or null.
std::shared_ptr<BoundViewBase> enclosingBoundViewAbove(Node& node);

}  // namespace detail

template <class V>
void CustomViewImpl<V>::build(Node& node) const {
    auto* bound = dynamic_cast<detail::BoundView<V>*>(detail::boundView(node));
    if (!bound) {
        auto fresh = std::make_shared<detail::BoundView<V>>();
        fresh->outer = detail::enclosingBoundViewAbove(node);
        bound = fresh.get();
        detail::setBoundView(node, std::move(fresh));
    }
    bound->rebind(node, view_);
    detail::countBodyEvaluation(node);
    detail::BodyScope scope(detail::boundViewPtr(node));
    AnyView body = bound->value().body();
    detail::buildSingleChild(node, body);
}

template <class V>
void CustomViewImpl<V>::flatten(Node& node, std::vector<Node*>& out) const {
    detail::flattenChildren(node, out);
}

}  // namespace ui
