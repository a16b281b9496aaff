#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ui/focus.h"
#include "platform/ui/gestures.h"
#include "platform/ui/modifier.h"
#include "platform/ui/state.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace ui {

enum class ButtonRole : std::uint8_t { none, cancel, destructive };

struct ButtonStyleConfiguration {
    AnyView label;
    bool isPressed = false;
    ButtonRole role = ButtonRole::none;
};

// The ButtonStyle protocol: how a button draws its label for a pressed state.
class ButtonStyle {
public:
    virtual ~ButtonStyle() = default;
    virtual AnyView makeBody(const ButtonStyleConfiguration& configuration) const = 0;
    virtual std::string name() const { return "custom"; }
};

// Any value with makeBody(configuration) used as a button style.
template <class S>
concept ButtonStyleValue = requires(const S& s, const ButtonStyleConfiguration& c) {
    { s.makeBody(c) } -> std::convertible_to<AnyView>;
};

template <ButtonStyleValue S>
class ButtonStyleOf final : public ButtonStyle {
public:
    explicit ButtonStyleOf(S s) : style_(std::move(s)) {}
    AnyView makeBody(const ButtonStyleConfiguration& c) const override { return AnyView(style_.makeBody(c)); }
    std::string name() const override { return readableTypeName(typeid(S)); }

private:
    S style_;
};

// Built-in styles.
std::shared_ptr<const ButtonStyle> automaticButtonStyle();
std::shared_ptr<const ButtonStyle> plainButtonStyle();
std::shared_ptr<const ButtonStyle> borderlessButtonStyle();
std::shared_ptr<const ButtonStyle> borderedButtonStyle();
std::shared_ptr<const ButtonStyle> borderedProminentButtonStyle();

struct ButtonStyleKey {
    using Value = std::shared_ptr<const ButtonStyle>;
    static Value defaultValue() { return automaticButtonStyle(); }
};
// Run after a button's action inside an alert, dialog or menu: closes it.
struct ActionDismissKey {
    using Value = std::function<void()>;
    static Value defaultValue() { return {}; }
};

AnyView buttonStyle(const AnyView& v, std::shared_ptr<const ButtonStyle> style);
template <ButtonStyleValue S>
AnyView buttonStyle(const AnyView& v, S style) {
    return buttonStyle(v, std::make_shared<ButtonStyleOf<S>>(std::move(style)));
}

template <class S>
AnyView AnyView::buttonStyle(S style) const {
    return ui::buttonStyle(*this, std::move(style));
}

class ButtonImpl final : public ViewImpl, public TouchTarget, public Focusable {
public:
    ButtonImpl(AnyView label, std::function<void()> action, ButtonRole role)
        : label(std::move(label)), action(std::move(action)), role(role) {}
    std::string name() const override { return "Button"; }
    std::string attributes(const Node& node) const override;
    void build(Node& node) const override;
    void touchDown(Node& node) const override;
    void touchUp(Node& node, bool inside, Point at) const override;
    void touchCancelled(Node& node) const override;
    // Runs the action as a tap would (keyboard select, accessibility activate).
    void activate(Node& node) const;
    bool isPressed(const Node& node) const;
    std::size_t pressCount(const Node& node) const;

    AnyView label;
    std::function<void()> action;
    ButtonRole role;
};

AnyView Button(std::string title, std::function<void()> action);
AnyView Button(std::string title, ButtonRole role, std::function<void()> action);
AnyView Button(std::function<void()> action, AnyView label);
AnyView Button(ButtonRole role, std::function<void()> action, AnyView label);
// Button(_:systemImage:action:)
AnyView Button(std::string title, std::string systemImage, std::function<void()> action);

AnyView Toggle(std::string title, Binding<bool> isOn);
AnyView Toggle(Binding<bool> isOn, AnyView label);

// Text input: the focused field takes typed text (host.type) and submits on return.
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void insert(Node& node, const std::string& text) const = 0;
    virtual void deleteBackward(Node& node) const = 0;
    virtual void submit(Node& node) const = 0;
};

struct TextFieldOptions {
    std::optional<std::string> prompt = std::nullopt;
    bool secure = false;
    // Called with true when editing begins (focus) and false when it ends.
    std::function<void(bool)> onEditingChanged = {};
};

AnyView TextField(std::string title, Binding<std::string> text, TextFieldOptions options = {});
AnyView SecureField(std::string title, Binding<std::string> text, std::optional<std::string> prompt = std::nullopt);

// onSubmit: runs when a text field inside submits.
AnyView onSubmit(const AnyView& v, std::function<void()> action);

struct SliderOptions {
    double minimum = 0, maximum = 1;
    std::optional<double> step = std::nullopt;
    std::function<void(bool)> onEditingChanged = {};
};
AnyView Slider(Binding<double> value, SliderOptions options = {});

AnyView Stepper(std::string title, Binding<int> value, int minimum, int maximum, int step = 1);

// ---- picker

enum class PickerStyle : std::uint8_t { automatic, segmented, menu, inline_, wheel, navigationLink };
struct PickerStyleKey {
    using Value = PickerStyle;
    static Value defaultValue() { return PickerStyle::automatic; }
};
AnyView pickerStyle(const AnyView& v, PickerStyle style);

// tag(_:) on a picker option (and a tab).
class TagModifier final : public Modifier {
public:
    explicit TagModifier(ID t) : tag(std::move(t)) {}
    std::string name() const override { return "tag"; }
    std::string attributes() const override { return tag.description(); }
    ID tag;
};
AnyView tag(const AnyView& v, ID value);

// A picker over options tagged with values of T.
AnyView PickerErased(std::string title, Binding<ID> selection, std::vector<AnyView> options);
template <class T>
AnyView Picker(std::string title, Binding<T> selection, std::vector<AnyView> options) {
    Binding<ID> erased([selection] { return ID(selection.get()); },
                       [selection](ID v) {
                           if (auto t = v.value<T>()) selection.set(*t);
                       });
    return PickerErased(std::move(title), erased, std::move(options));
}

// ---- menus

// A section of a menu or list: an optional header, content, optional footer.
AnyView Section(std::vector<AnyView> content);
AnyView Section(std::string header, std::vector<AnyView> content);
AnyView Section(AnyView header, std::vector<AnyView> content, AnyView footer = EmptyView());

AnyView Menu(std::string title, std::vector<AnyView> content);
AnyView Menu(AnyView label, std::vector<AnyView> content);
AnyView contextMenu(const AnyView& v, std::vector<AnyView> items);
// Items made each time the menu opens (and while it shows), so they follow state that changed
// since the view was last drawn.
AnyView contextMenu(const AnyView& v, std::function<std::vector<AnyView>()> makeItems);

class SectionImpl final : public ViewImpl {
public:
    SectionImpl(AnyView h, std::vector<AnyView> c, AnyView f, bool hasHeader)
        : header(std::move(h)), content(std::move(c)), footer(std::move(f)), hasHeader(hasHeader) {}
    std::string name() const override { return "Section"; }
    void build(Node& node) const override;
    void flatten(Node& node, std::vector<Node*>& out) const override;
    const std::vector<AnyView>* groupedChildren() const override { return &all; }
    void prepare();

    AnyView header;
    std::vector<AnyView> content;
    AnyView footer;
    bool hasHeader;
    std::vector<AnyView> all;
};

}  // namespace ui
