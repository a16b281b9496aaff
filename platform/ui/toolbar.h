#pragma once

#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

// Where a toolbar item goes: the top bar's leading or trailing end or its middle, or the bottom
// bar. Semantic placements land where the platform puts them (cancellation leading,
// confirmation and primary actions trailing).
enum class ToolbarItemPlacement : std::uint8_t {
    automatic,
    principal,
    topBarLeading,
    topBarTrailing,
    navigationBarLeading,
    navigationBarTrailing,
    bottomBar,
    status,
    primaryAction,
    cancellationAction,
    confirmationAction,
};

struct ToolbarItem {
    ToolbarItem(ToolbarItemPlacement placement, AnyView content) : placement(placement), content(std::move(content)) {}
    ToolbarItemPlacement placement = ToolbarItemPlacement::automatic;
    AnyView content;
};

// toolbar { ToolbarItem(placement:) { ... } ... }: a bar above the view (leading, principal,
// trailing items) and one below it (bottom bar items), each only when it has items.
AnyView toolbar(const AnyView& v, std::vector<ToolbarItem> items);

// searchable(text:prompt:): a search field above the view, bound to `text`.
AnyView searchable(const AnyView& v, Binding<std::string> text, std::string prompt = "Search");

}  // namespace ui
