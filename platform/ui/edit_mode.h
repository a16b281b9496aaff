#pragma once

#include <memory>
#include <optional>

#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace ui {

// The edit mode the environment's `editMode` binding writes. EditModeKey holds the value the
// views read; this holds the binding EditButton toggles. A NavigationStack supplies one of its
// own when no ancestor did.
struct EditModeBindingKey {
    using Value = std::optional<Binding<EditMode>>;
    static Value defaultValue() { return std::nullopt; }
};

inline bool isEditing(EditMode m) { return m == EditMode::active || m == EditMode::transient; }

// environment(\.editMode, $mode): the subtree edits while the binding says so.
AnyView editMode(const AnyView& v, Binding<EditMode> mode);

// EditButton: "Edit" while inactive, "Done" while editing; toggles the environment's edit mode.
AnyView EditButton();

namespace detail {
// A list row of a ForEach with edit actions: a delete control before it and a reorder handle
// after it while editing. The row keeps its identity whether or not the list edits. The
// controls carry the identifiers "delete.<key>" and "reorder.<key>".
AnyView editableRow(AnyView row, std::shared_ptr<const ViewImpl> forEach, std::size_t index, const ID& key,
                    EditMode mode);
}  // namespace detail

}  // namespace ui
