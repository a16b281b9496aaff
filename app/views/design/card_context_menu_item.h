#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace orvane {

// One entry of a card's context menu.
struct CardContextMenuItem {
    std::string label;
    std::optional<std::string> systemImage;
    bool isDestructive = false;
    std::function<void()> action;

    // The menu content for a context menu: one button per item, in order, each identified by its
    // position so that items with equal labels stay distinct.
    static std::vector<ui::AnyView> menuButtons(const std::function<std::vector<CardContextMenuItem>()>& items);
};

}  // namespace orvane
