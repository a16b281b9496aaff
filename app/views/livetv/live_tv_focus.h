#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/services/foundation/focusable_element.h"
#include "platform/ui/environment.h"
#include "platform/ui/focus.h"
#include "platform/ui/view.h"

namespace orvane {

// The live screens' focus, owned by the host and shared with every view of the channel list (a
// focus-state binding): views hold the pointer, so they all read and write the one state.
using LiveTVFocusState = ui::FocusState<std::optional<FocusableElement>>;
using LiveTVFocusBinding = std::shared_ptr<const LiveTVFocusState>;

// Owns the focus state for the views it builds (the live screen, or a test): the state lives in
// this view's node, so writes re-render the content and move focus in the host.
struct LiveTVFocusScope {
    LiveTVFocusState focus;
    std::function<ui::AnyView(const LiveTVFocusBinding&)> content;

    ui::AnyView body() const { return content(std::make_shared<const LiveTVFocusState>(focus)); }
};

// An optional focus-up action that a host hands to the category buttons and channel rows.
struct LiveTVFocusUpKey {
    using Value = std::function<void()>;
    static Value defaultValue() { return {}; }
};

// The identity the playlist switcher carries, so a focus move to it lands on it.
inline FocusableElement playlistSwitcherFocusTarget() { return FocusableElement::custom("playlistSwitcher"); }

}  // namespace orvane
