/*
 * Publishes an edit mode to a subtree, toggles it from a button, and wraps list rows with delete
 * and reorder controls. The button writes through the binding, while its title and the row
 * controls follow the plain mode value.
 */
#include "platform/ui/edit_mode.h"

#include "platform/ui/controls.h"
#include "platform/ui/image.h"
#include "platform/ui/stacks.h"

namespace ui {

AnyView editMode(const AnyView& v, Binding<EditMode> mode) {
    // The binding is read when this closure runs, not when editMode is called.
    return withEnvironment(v, "editMode", [mode](EnvironmentValues& env) {
        env.set<EditModeKey>(mode.get());
        env.set<EditModeBindingKey>(mode);
    });
}

namespace {
struct EditButtonView {
    Environment<EditModeKey> mode;
    Environment<EditModeBindingKey> binding;
    AnyView body() const {
        bool editing = isEditing(*mode);
        return Button(editing ? "Done" : "Edit", [this, editing] {
            // With no binding in the environment a tap does nothing. Transient counts as editing,
            // so it toggles to inactive.
            if (*binding) (*binding)->set(editing ? EditMode::inactive : EditMode::active);
        });
    }
};

// String keys go in unchanged, so key b yields "delete.b".
std::string keyText(const ID& key) {
    if (auto s = key.value<std::string>()) return *s;
    return key.description();
}
}  // namespace

AnyView EditButton() { return AnyView(EditButtonView{}); }

namespace detail {
AnyView editableRow(AnyView row, std::shared_ptr<const ViewImpl> forEach, std::size_t index, const ID& key,
                    EditMode mode) {
    auto* fe = static_cast<const ForEachImpl*>(forEach.get());
    bool editing = isEditing(mode);
    AnyView del;
    if (editing && fe->onDelete) {
        // The action holds the shared_ptr, keeping the ForEach alive as long as the button can
        // fire.
        del = Button(
                  ButtonRole::destructive,
                  [forEach, index] { static_cast<const ForEachImpl*>(forEach.get())->onDelete({index}); },
                  Image::system("minus.circle.fill"))
                  .accessibilityLabel("Delete")
                  .accessibilityIdentifier("delete." + keyText(key));
    }
    AnyView handle;
    if (editing && fe->onMove)
        handle = Image::system("line.3.horizontal")
                     .accessibilityLabel("Reorder")
                     .accessibilityIdentifier("reorder." + keyText(key));
    // Three slots are passed in either mode, so the row stays second and keeps its identity as
    // controls come and go.
    return HStack({If(editing && fe->onDelete, del), row, If(editing && fe->onMove, Group({Spacer(), handle}))});
}
}  // namespace detail

// ---- member forms

AnyView AnyView::editMode(Binding<EditMode> mode) const { return ui::editMode(*this, std::move(mode)); }

}  // namespace ui
