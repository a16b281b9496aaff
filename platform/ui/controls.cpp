/*
 * Implements the interactive controls and menus on top of simpler views. Values live in bindings
 * owned by the caller, and what a control must remember for itself, such as a press or an open
 * menu, lives in node state or State. Touches, keys and focus changes arrive as calls on the view
 * classes, which write the binding or run an action; build then reads the value afresh and
 * reconciles its child. Styles, enablement and focus travel down through the environment, and
 * pickers and menus are themselves made of Buttons.
 */
#include "platform/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/environment.h"
#include "platform/ui/focus.h"
#include "platform/ui/host_core.h"
#include "platform/ui/image.h"
#include "platform/ui/layout_modifiers.h"
#include "platform/ui/presentation.h"
#include "platform/ui/scroll.h"
#include "platform/ui/shapes.h"
#include "platform/ui/stacks.h"

namespace ui {

// ---- button styles

namespace {
// Hands the label back unchanged, so a press has no visible effect.
class PlainStyle final : public ButtonStyle {
public:
    AnyView makeBody(const ButtonStyleConfiguration& c) const override { return c.label; }
    std::string name() const override { return "plain"; }
};
// Serves both the automatic and the borderless style, which differ only in the name they report.
class TintedStyle final : public ButtonStyle {
public:
    explicit TintedStyle(std::string n) : name_(std::move(n)) {}
    AnyView makeBody(const ButtonStyleConfiguration& c) const override {
        AnyView v = c.label;
        // A destructive role takes red in place of the surrounding tint.
        if (c.role == ButtonRole::destructive)
            v = v.foregroundStyle(Color::red());
        else
            v = v.foregroundStyle(HierarchicalStyle::tint);
        return v.opacity(c.isPressed ? 0.3 : 1);
    }
    std::string name() const override { return name_; }

private:
    std::string name_;
};
// The padding comes before the background, so the capsule is drawn around the padded label and not
// tight against it.
class BorderedStyle final : public ButtonStyle {
public:
    explicit BorderedStyle(bool prominent) : prominent_(prominent) {}
    AnyView makeBody(const ButtonStyleConfiguration& c) const override {
        AnyView v = c.label.padding(EdgeInsets{7, 12, 7, 12});
        if (prominent_)
            v = v.foregroundStyle(Color::white()).background(HierarchicalStyle::tint, Capsule());
        else
            v = v.foregroundStyle(HierarchicalStyle::tint).background(Color::gray().opacity(0.2), Capsule());
        return v.opacity(c.isPressed ? 0.6 : 1);
    }
    std::string name() const override { return prominent_ ? "borderedProminent" : "bordered"; }

private:
    bool prominent_;
};

// Kept on the node because ButtonImpl's methods are const and the view may be replaced while the
// node stays. pressCount only grows, so a press that is already over can still be noticed.
struct ButtonState final : detail::NodeState {
    bool pressed = false;
    std::size_t pressCount = 0;
};
}  // namespace

std::shared_ptr<const ButtonStyle> automaticButtonStyle() {
    // Created on first use and shared by every later call, so repeated calls give the same
    // pointer.
    static auto s = std::make_shared<TintedStyle>("automatic");
    return s;
}
std::shared_ptr<const ButtonStyle> plainButtonStyle() {
    static auto s = std::make_shared<PlainStyle>();
    return s;
}
std::shared_ptr<const ButtonStyle> borderlessButtonStyle() {
    static auto s = std::make_shared<TintedStyle>("borderless");
    return s;
}
std::shared_ptr<const ButtonStyle> borderedButtonStyle() {
    static auto s = std::make_shared<BorderedStyle>(false);
    return s;
}
std::shared_ptr<const ButtonStyle> borderedProminentButtonStyle() {
    static auto s = std::make_shared<BorderedStyle>(true);
    return s;
}

AnyView buttonStyle(const AnyView& v, std::shared_ptr<const ButtonStyle> style) {
    // The name is asked for at once, so the style must not be null.
    std::string n = style->name();
    return withEnvironment(
        v, "buttonStyle", [style](EnvironmentValues& env) { env.set<ButtonStyleKey>(style); }, n);
}

// ---- Button

std::string ButtonImpl::attributes(const Node& node) const {
    // Words are joined by single spaces, as in "destructive disabled pressed". An enabled,
    // unpressed button without a role gives an empty string.
    std::string s;
    if (role == ButtonRole::destructive) s = "destructive";
    if (role == ButtonRole::cancel) s = "cancel";
    if (!node.environment().get<IsEnabledKey>()) s += std::string(s.empty() ? "" : " ") + "disabled";
    if (isPressed(node)) s += std::string(s.empty() ? "" : " ") + "pressed";
    return s;
}

void ButtonImpl::build(Node& node) const {
    auto& st = node.local<ButtonState>();
    // Focus is set on a copy of the environment handed to the styled label, so a style can react
    // to this button's focus without changing the node's own environment.
    EnvironmentValues env = node.environment();
    env.set<IsFocusedKey>(node.host().focusedNode() == &node);
    auto style = env.get<ButtonStyleKey>();
    ButtonStyleConfiguration config{label, st.pressed, role};
    ChildReconciler r(node);
    r.add(0, style->makeBody(config), env);
}

bool ButtonImpl::isPressed(const Node& node) const {
    // Uses findLocal, so asking does not create state: a node that has none counts as not pressed.
    auto* st = node.findLocal<ButtonState>();
    return st && st->pressed;
}

std::size_t ButtonImpl::pressCount(const Node& node) const {
    auto* st = node.findLocal<ButtonState>();
    return st ? st->pressCount : 0;
}

void ButtonImpl::touchDown(Node& node) const {
    auto& st = node.local<ButtonState>();
    // A second touch-down before release is ignored, which keeps pressCount at one per press and
    // avoids a needless rebuild.
    if (st.pressed) return;
    st.pressed = true;
    ++st.pressCount;
    node.invalidate();
}

void ButtonImpl::touchCancelled(Node& node) const {
    auto& st = node.local<ButtonState>();
    if (!st.pressed) return;
    st.pressed = false;
    node.invalidate();
}

void ButtonImpl::touchUp(Node& node, bool inside, Point) const {
    // The press is cleared before the action runs, because the action may rebuild or remove the
    // node. A release outside clears it too, but runs nothing.
    touchCancelled(node);
    if (inside) activate(node);
}

void ButtonImpl::activate(Node& node) const {
    if (!node.environment().get<IsEnabledKey>()) return;
    // Fetched before the action for the same reason as the copy below: afterwards the node may be
    // gone. The dismissal runs last, so the action still happens while its presentation is open.
    auto dismiss = node.environment().get<ActionDismissKey>();
    auto act = action;  // the node may be rebuilt by what the action changes
    if (act) act();
    if (dismiss) dismiss();
}

AnyView Button(std::function<void()> action, AnyView label) {
    return Button(ButtonRole::none, std::move(action), std::move(label));
}
AnyView Button(ButtonRole role, std::function<void()> action, AnyView label) {
    // The other overloads all end here, so each action passes through keepingViewAlive exactly
    // once.
    return AnyView(std::make_shared<ButtonImpl>(std::move(label), detail::keepingViewAlive(std::move(action)), role));
}
AnyView Button(std::string title, std::function<void()> action) {
    return Button(std::move(action), Text(std::move(title)));
}
AnyView Button(std::string title, ButtonRole role, std::function<void()> action) {
    return Button(role, std::move(action), Text(std::move(title)));
}
AnyView Button(std::string title, std::string systemImage, std::function<void()> action) {
    return Button(std::move(action), Label(std::move(title), std::move(systemImage)));
}

// ---- Toggle

namespace {
// Holds no state of its own: the binding is the only record of on or off.
class ToggleImpl final : public ViewImpl, public TouchTarget {
public:
    ToggleImpl(Binding<bool> b, AnyView l) : isOn(std::move(b)), label(std::move(l)) {}
    std::string name() const override { return "Toggle"; }
    bool hasContent() const override { return true; }
    std::string attributes(const Node&) const override { return isOn.get() ? "on" : "off"; }
    void build(Node& node) const override {
        // Read once, so the switch's colour and its accessibility value agree within a build.
        bool on = isOn.get();
        ChildReconciler r(node);
        r.add(0, HStack({label, Spacer(),
                         Capsule()
                             .fill(on ? ShapeStyle(Color::green()) : ShapeStyle(Color::gray().opacity(0.3)))
                             .frame(51, 31)})
                     .accessibilityValue(on ? "1" : "0"));
    }
    void touchUp(Node& node, bool inside, Point) const override {
        // Flips the binding's value at the moment of release, not the one last drawn, so a change
        // made in between is respected.
        if (inside && node.environment().get<IsEnabledKey>()) isOn.set(!isOn.get());
    }
    Binding<bool> isOn;
    AnyView label;
};
}  // namespace

AnyView Toggle(Binding<bool> isOn, AnyView label) {
    return AnyView(std::make_shared<ToggleImpl>(std::move(isOn), std::move(label)));
}
AnyView Toggle(std::string title, Binding<bool> isOn) { return Toggle(std::move(isOn), Text(std::move(title))); }

// ---- text fields

namespace {
// Only carries the action. TextFieldImpl::submit looks for it among the field's ancestors.
class SubmitModifier final : public Modifier {
public:
    explicit SubmitModifier(std::function<void()> a) : action(std::move(a)) {}
    std::string name() const override { return "onSubmit"; }
    std::function<void()> action;
};

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "é" stored
// as C3 A9 counts as 1, but "e" followed by a combining accent counts as 2.
std::size_t graphemeCount(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

class TextFieldImpl final : public ViewImpl, public TouchTarget, public TextInput, public Focusable {
public:
    TextFieldImpl(std::string t, Binding<std::string> b, TextFieldOptions o)
        : title(std::move(t)), text(std::move(b)), options(std::move(o)) {}
    std::string name() const override { return options.secure ? "SecureField" : "TextField"; }
    // The whole field takes touches, not only its text.
    bool hasContent() const override { return true; }
    std::string attributes(const Node&) const override {
        // A secure field shows one asterisk per code point, so its text does not appear in the
        // attributes.
        return "\"" + (options.secure ? std::string(graphemeCount(text.get()), '*') : text.get()) + "\"";
    }
    void build(Node& node) const override {
        std::string value = text.get();
        AnyView shown;
        if (value.empty()) {
            // The placeholder prefers the prompt and falls back to the title. It depends on an
            // empty value alone, so it stays while an empty field has the focus.
            shown = Text(options.prompt.value_or(title)).foregroundStyle(HierarchicalStyle::tertiary);
        } else if (options.secure) {
            std::string dots;
            // One bullet per code point, so a letter of several bytes does not show as several
            // dots.
            for (std::size_t i = 0; i < graphemeCount(value); ++i) dots += "\u2022";
            shown = Text(dots);
        } else {
            shown = Text(value);
        }
        EnvironmentValues env = node.environment();
        env.set<IsFocusedKey>(node.host().focusedNode() == &node);
        ChildReconciler r(node);
        // The frame fills the width on offer while the text stays at the leading edge.
        r.add(0, shown.frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()}), env);
    }
    void touchUp(Node& node, bool inside, Point) const override {
        // A tap only asks the host for focus; typing then arrives through insert and
        // deleteBackward.
        if (inside && node.environment().get<IsEnabledKey>()) node.host().focus(&node);
    }
    void insert(Node& node, const std::string& s) const override {
        if (!node.environment().get<IsEnabledKey>()) return;
        // Text is added at the end, as the field keeps no caret position.
        text.set(text.get() + s);
    }
    void deleteBackward(Node&) const override {
        std::string v = text.get();
        if (v.empty()) return;
        // Steps back from the last byte over continuation bytes to the start of the code point.
        // For "aé", bytes 61 C3 A9, i goes from 2 to 1 and the erase leaves "a", never half a
        // character.
        std::size_t i = v.size() - 1;
        while (i > 0 && (static_cast<unsigned char>(v[i]) & 0xC0) == 0x80) --i;
        v.erase(i);
        text.set(v);
    }
    void submit(Node& node) const override {
        // The nearest onSubmit around the field wins and outer ones are not run. Returning right
        // after the action matters, since the action may change the tree being walked.
        for (Node* n = &node; n; n = n->parent())
            if (auto* m = modifierOf<SubmitModifier>(*n); m && m->action) {
                m->action();
                return;
            }
    }
    void focusChanged(Node&, bool focused) const override {
        if (options.onEditingChanged) options.onEditingChanged(focused);
    }

    std::string title;
    Binding<std::string> text;
    TextFieldOptions options;
};
}  // namespace

AnyView TextField(std::string title, Binding<std::string> text, TextFieldOptions options) {
    return AnyView(std::make_shared<TextFieldImpl>(std::move(title), std::move(text), std::move(options)));
}
AnyView SecureField(std::string title, Binding<std::string> text, std::optional<std::string> prompt) {
    TextFieldOptions o;
    o.prompt = std::move(prompt);
    // A secure field is the same class with this flag, so editing and submitting work alike and
    // only the display differs.
    o.secure = true;
    return TextField(std::move(title), std::move(text), std::move(o));
}
AnyView onSubmit(const AnyView& v, std::function<void()> action) {
    return v.modifier(std::make_shared<SubmitModifier>(detail::keepingViewAlive(std::move(action))));
}

// ---- slider

namespace {
class SliderImpl final : public ViewImpl, public TouchTarget, public Focusable {
public:
    SliderImpl(Binding<double> v, SliderOptions o) : value(std::move(v)), options(std::move(o)) {}
    std::string name() const override { return "Slider"; }
    std::string attributes(const Node&) const override { return std::to_string(value.get()); }
    Size sizeThatFits(Node&, const ProposedSize& p, const LayoutContext&) const override {
        // Takes the proposed width, or 200 when none is given or it is infinite, as a slider has
        // no natural width. The height is fixed.
        Float w = p.width && !std::isinf(*p.width) ? *p.width : 200;
        return {w, 28};
    }
    void place(Node&, const Rect&, const LayoutContext&) const override {}
    bool hasContent() const override { return true; }
    bool tracksDrag() const override { return true; }
    void touchDown(Node&) const override {
        if (options.onEditingChanged) options.onEditingChanged(true);
    }
    // Follows the finger even when it leaves the frame; setFrom holds the value at the nearer end.
    void dragged(Node& node, Point p) const override { setFrom(node, p); }
    void touchUp(Node& node, bool inside, Point p) const override {
        // The final value is written before editing is reported as finished, so the callback can
        // read the result. A release outside keeps the last dragged value and still reports the
        // end.
        if (inside) setFrom(node, p);
        if (options.onEditingChanged) options.onEditingChanged(false);
    }
    void setFrom(Node& node, Point p) const {
        if (!node.environment().get<IsEnabledKey>()) return;
        const Rect& f = node.frame();
        // Maps the position along the frame to 0...1, so p must be in the same coordinates as the
        // frame. In a frame from x = 100 to 300, a touch at 150 gives 0.25, or 25 on a range of 0
        // to 100. An empty frame gives the minimum and avoids a division by zero.
        double t = f.width() > 0 ? std::clamp((p.x - f.minX()) / f.width(), 0.0, 1.0) : 0;
        set(options.minimum + t * (options.maximum - options.minimum));
    }
    void set(double v) const {
        // The minimum must not exceed the maximum, as std::clamp requires.
        v = std::clamp(v, options.minimum, options.maximum);
        // Steps are counted from the minimum, not from zero. Rounding can pass the end, hence the
        // second clamp: on 0 to 10 with step 4, 10 is 2.5 steps, rounds to 3, gives 12 and is cut
        // back to 10. A step of 0 or less means no snapping.
        if (options.step && *options.step > 0)
            v = options.minimum + std::round((v - options.minimum) / *options.step) * *options.step;
        value.set(std::clamp(v, options.minimum, options.maximum));
    }
    bool moveCommand(Node&, MoveDirection d) const override {
        // Without a step, a key press moves by a tenth of the range.
        double step = options.step.value_or((options.maximum - options.minimum) / 10);
        if (d == MoveDirection::left) {
            set(value.get() - step);
            return true;
        }
        if (d == MoveDirection::right) {
            set(value.get() + step);
            return true;
        }
        // Up, down and other directions are reported as not handled, so the caller can use them
        // for something else.
        return false;
    }
    Binding<double> value;
    SliderOptions options;
};
}  // namespace

AnyView Slider(Binding<double> value, SliderOptions options) {
    return AnyView(std::make_shared<SliderImpl>(std::move(value), std::move(options)));
}

AnyView Stepper(std::string title, Binding<int> value, int minimum, int maximum, int step) {
    // Read when the stepper is made and used only to disable the buttons, so the view must be made
    // again after a change. The actions read the binding at the tap. Both stop at the limits: from
    // 2 with step 2 and maximum 3, plus gives 3.
    int v = value.get();
    return HStack(
        {Text(std::move(title)), Spacer(),
         Button([value, minimum, step] { value.set(std::max(minimum, value.get() - step)); }, Image::system("minus"))
             .accessibilityLabel("Decrement")
             .disabled(v <= minimum),
         Button([value, maximum, step] { value.set(std::min(maximum, value.get() + step)); }, Image::system("plus"))
             .accessibilityLabel("Increment")
             .disabled(v >= maximum)});
}

// ---- picker

AnyView pickerStyle(const AnyView& v, PickerStyle style) {
    return withEnvironment(v, "pickerStyle", [style](EnvironmentValues& env) { env.set<PickerStyleKey>(style); });
}

// Marks a view with the value that a picker writes to its selection when that view is chosen.
AnyView tag(const AnyView& v, ID value) { return v.modifier(std::make_shared<TagModifier>(std::move(value))); }

namespace {
// Works on type-erased IDs, so one class serves pickers of different value types.
class PickerImpl final : public ViewImpl {
public:
    PickerImpl(std::string t, Binding<ID> s, std::vector<AnyView> o)
        : title(std::move(t)), selection(std::move(s)), options(std::move(o)) {}
    std::string name() const override { return "Picker"; }
    std::string attributes(const Node&) const override { return "selection: " + selection.get().description(); }
    void build(Node& node) const override {
        auto style = node.environment().get<PickerStyleKey>();
        ID current = selection.get();
        std::vector<AnyView> buttons;
        AnyView currentLabel = Text("");
        for (std::size_t i = 0; i < options.size(); ++i) {
            auto* t = findModifier<TagModifier>(options[i]);
            // An option without a tag is known by its position, so the first one answers to the
            // integer ID 0.
            ID tg = t ? t->tag : ID(static_cast<std::int64_t>(i));
            bool selected = tg == current;
            // Taken before the checkmark row is built around the label, so the closed menu shows
            // the plain option. If two options share the tag, both are marked and the later one is
            // shown here.
            if (selected) currentLabel = options[i];
            // The button's action gets its own copy of the binding, so it does not refer to this
            // picker.
            auto sel = selection;
            AnyView label = options[i];
            // Segmented and wheel styles get no checkmark; there the selection is told only by the
            // accessibility value.
            if (style == PickerStyle::inline_ || style == PickerStyle::menu || style == PickerStyle::automatic)
                label = HStack({label, Spacer(), If(selected, Image::system("checkmark"))});
            buttons.push_back(Button([sel, tg] { sel.set(tg); }, label).accessibilityValue(selected ? "selected" : ""));
        }
        AnyView body;
        if (style == PickerStyle::segmented) {
            body = HStack(HStackOptions{VerticalAlignment::center, 0.0}, buttons);
        } else if (style == PickerStyle::inline_ || style == PickerStyle::wheel) {
            body = VStack(VStackOptions{HorizontalAlignment::leading, 0.0}, buttons);
        } else {
            // The remaining styles, menu and automatic, fold the options into a Menu. When no tag
            // matches the selection, its label is empty.
            body = HStack({Text(title), Spacer(), Menu(currentLabel, buttons)});
        }
        ChildReconciler r(node);
        r.add(0, body);
    }
    std::string title;
    Binding<ID> selection;
    std::vector<AnyView> options;
};
}  // namespace

AnyView PickerErased(std::string title, Binding<ID> selection, std::vector<AnyView> options) {
    return AnyView(std::make_shared<PickerImpl>(std::move(title), std::move(selection), std::move(options)));
}

// ---- sections and menus

void SectionImpl::prepare() {
    // Must run before build, which reads only this list. Clearing first makes a second call
    // harmless.
    all.clear();
    if (hasHeader) all.push_back(header.accessibilityIdentifier("SectionHeader"));
    all.insert(all.end(), content.begin(), content.end());
    // Only a bare EmptyView counts as no footer. One with modifiers is kept, since a modifier can
    // make even an empty view show something.
    if (dynamic_cast<const ModifiedView*>(&footer.impl()) || footer.impl().name() != "EmptyView") all.push_back(footer);
}

void SectionImpl::build(Node& node) const {
    ChildReconciler r(node);
    // Children are keyed by position, so inserting an item in the middle shifts the identity of
    // those after it.
    for (std::size_t i = 0; i < all.size(); ++i) r.add(static_cast<std::int64_t>(i), all[i]);
}

void SectionImpl::flatten(Node& node, std::vector<Node*>& out) const { detail::flattenChildren(node, out); }

AnyView Section(std::vector<AnyView> content) { return Section(EmptyView(), std::move(content)); }
AnyView Section(std::string header, std::vector<AnyView> content) {
    // Only a header given as a string gets this look; a header passed as a view keeps its own.
    return Section(Text(std::move(header)).font(Font::footnote()).foregroundStyle(HierarchicalStyle::secondary),
                   std::move(content));
}
AnyView Section(AnyView header, std::vector<AnyView> content, AnyView footer) {
    // Must be worked out first, because header is moved into the section on the next line.
    bool has = header.impl().name() != "EmptyView";
    auto s = std::make_shared<SectionImpl>(std::move(header), std::move(content), std::move(footer), has);
    s->prepare();
    return AnyView(s);
}

namespace {
// A menu's row: as wide as the menu, on a highlight while it has the focus (keyboard) or is
// pressed, so the entry Return would choose is always visible. The row draws its own focus look.
struct MenuRowLook {
    ButtonStyleConfiguration configuration;
    Environment<IsFocusedKey> isFocused;
    AnyView body() const {
        // Focus outranks a press, so a focused row stays at 0.22 while pressed. At rest the
        // opacity is 0 and the background is invisible.
        const double highlight = *isFocused ? 0.22 : configuration.isPressed ? 0.12 : 0.0;
        AnyView label = configuration.label;
        if (configuration.role == ButtonRole::destructive) label = label.foregroundStyle(Color::red());
        // The order matters: the highlight and the touch shape come after the widening frame, so
        // they cover the full row and not only the label.
        return label.padding(EdgeInsets{5, 8, 5, 8})
            .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
            .background(RoundedRectangle(6).fill(Color::white().opacity(highlight)))
            .contentShape(Rectangle());
    }
};
// Wraps the configuration in a view instead of drawing at once, because the focus that
// ButtonImpl::build puts in the environment is read through a view's Environment field.
struct MenuRowStyle {
    AnyView makeBody(const ButtonStyleConfiguration& configuration) const {
        return AnyView(MenuRowLook{configuration, {}});
    }
};

// A menu's card: its rows as wide as the menu, scrolling when the window is too short for them.
AnyView menuCard(const std::vector<AnyView>& items) {
    // The row style is set on the whole stack, so plain Buttons passed as items take the menu look
    // without knowing it. The usual focus effect is turned off, or it would show on top of the
    // row's highlight.
    return detail::focusRevealingScrollView(
               VStack(VStackOptions{HorizontalAlignment::leading, 0.0}, items)
                   .buttonStyle(MenuRowStyle{})
                   .environment<FocusEffectDisabledKey>(true)
                   .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()}))
        .padding(8)
        .background(Material::regular, RoundedRectangle(12));
}
struct MenuView {
    AnyView label;
    std::vector<AnyView> items;
    State<bool> open{false};
    AnyView body() const {
        // Built with the body and captured by value, so the presentation can show the card without
        // referring to this view.
        auto content = menuCard(items);
        return presentation(Button([this] { open.set(true); }, label), PresentationInfo::Kind::menu, open.binding(),
                            [content] { return content; });
    }
};
struct ContextMenuView {
    AnyView content;
    std::function<std::vector<AnyView>()> items;
    State<bool> open{false};
    AnyView body() const {
        // The closure holds a copy of the maker and calls it only when the presentation asks for
        // its content. The rows thus reflect the state at that time, not when the body was built.
        auto make = items;
        return presentation(onLongPressGesture(content, [this] { open.set(true); }), PresentationInfo::Kind::menu,
                            open.binding(), [make] { return menuCard(make()); });
    }
};
}  // namespace

AnyView Menu(std::string title, std::vector<AnyView> content) {
    return Menu(Text(std::move(title)), std::move(content));
}
AnyView Menu(AnyView label, std::vector<AnyView> content) {
    return AnyView(MenuView{std::move(label), std::move(content)});
}
AnyView contextMenu(const AnyView& v, std::vector<AnyView> items) {
    // Wraps the fixed list in a function, so both overloads share one path. Each call returns a
    // fresh copy of the list.
    return AnyView(ContextMenuView{v, [items = std::move(items)] { return items; }});
}
AnyView contextMenu(const AnyView& v, std::function<std::vector<AnyView>()> makeItems) {
    return AnyView(ContextMenuView{v, std::move(makeItems)});
}

// ---- member forms

AnyView AnyView::onSubmit(std::function<void()> action) const { return ui::onSubmit(*this, std::move(action)); }
// As in the other member forms, ui:: selects the free function, which the member of the same name
// would otherwise hide.
AnyView AnyView::pickerStyle(PickerStyle style) const { return ui::pickerStyle(*this, style); }
AnyView AnyView::tag(ID value) const { return ui::tag(*this, std::move(value)); }
AnyView AnyView::contextMenu(std::vector<AnyView> items) const { return ui::contextMenu(*this, std::move(items)); }
AnyView AnyView::contextMenu(std::function<std::vector<AnyView>()> makeItems) const {
    return ui::contextMenu(*this, std::move(makeItems));
}

}  // namespace ui
