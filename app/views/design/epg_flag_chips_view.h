#pragma once

#include <functional>
#include <string>

#include "platform/ui/environment.h"
#include "platform/ui/style.h"
#include "platform/ui/view.h"

namespace orvane {

// The "LIVE" and "NEW" capsules of a programme, sized from the text line they sit on: spacing and
// padding scale with `fontSize`. Stateless; shows nothing when neither flag is set.
struct ProgramFlagChips {
    bool isLive = false;
    bool isNew = false;
    double fontSize = 10;
    ui::Environment<ui::FontSizeAdjustmentKey> fontSizeAdjustment;

    ui::AnyView body() const;
    ui::AnyView chip(const std::string& text, const ui::Color& color) const;
};

// A 32-point button showing a running job as a ring that fills clockwise from the top around a stop
// symbol. The caller owns `progress`; the button only draws it and runs `action` on tap.
struct ProgressRingButton {
    double progress = 0;
    bool isFocused = false;
    std::function<void()> action;

    ui::AnyView body() const;
};

}  // namespace orvane
