#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace demo {

// A screen built from made-up data, with the size it is meant to be seen at.
struct DemoScreen {
    std::string name;
    ui::Size size;
    ui::AnyView view;
    // The label of the view to focus before a picture is taken ("" for none).
    std::string focusLabel;
};

// "form": a playlist form with a hint under a field and a disabled Save button.
// "toast": a channel list with a toast over it.
// "posters": a 1920 x 1080 grid of poster cards, one focused.
// "sheet": a settings list with a sort sheet over it.
std::vector<std::string> demoScreenNames();
std::optional<DemoScreen> demoScreen(const std::string& name);

// A poster grid of `count` cards at 1920 x 1080 (the benchmark's frame), cards labelled
// "Poster N".
ui::AnyView posterGrid(int count);

}  // namespace demo
