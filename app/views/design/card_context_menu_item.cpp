/*
 * Turns the items that a callback supplies into menu buttons, asking for them once per call and
 * using each item's position as its button's id.
 */
#include "app/views/design/card_context_menu_item.h"

#include "platform/ui/ui.h"

namespace orvane {

std::vector<ui::AnyView> CardContextMenuItem::menuButtons(
    const std::function<std::vector<CardContextMenuItem>()>& items) {
    std::vector<ui::AnyView> buttons;
    // Calling an empty std::function throws, so a missing callback gives an empty menu instead.
    if (!items) return buttons;
    const auto entries = items();
    buttons.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& item = entries[i];
        ui::AnyView label =
            item.systemImage ? ui::Label(item.label, *item.systemImage) : ui::AnyView(ui::Text(item.label));
        buttons.push_back(
            ui::Button(item.isDestructive ? ui::ButtonRole::destructive : ui::ButtonRole::none, item.action, label)
                .id(ui::ID(static_cast<long long>(i))));
    }
    return buttons;
}

}  // namespace orvane
