#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace orvane {

// Shows the label unchanged with a full-frame hit shape; the label draws its own focus look.
struct TVOSButtonStyle {
    ui::AnyView makeBody(const ui::ButtonStyleConfiguration& configuration) const;
};

// The design system's capsule-like buttons. Focus is the caller's when given, else the
// environment's.
struct OrvaneButtonStyle {
    enum class Style { primary, secondary, icon, destructive };
    Style style = Style::primary;
    std::optional<bool> isFocused;

    ui::AnyView makeBody(const ui::ButtonStyleConfiguration& configuration) const;
};

// A settings-style row: optional symbol (or a spinner while busy), title, subtitle and value.
// Taps while busy do nothing.
ui::AnyView OrvaneActionButton(std::string title, std::optional<std::string> subtitle, std::optional<std::string> value,
                               std::optional<std::string> systemImage, bool isDestructive, bool isBusy, bool isFocused,
                               std::function<void()> action);

// The title (and source) above a horizontal shelf. `leadingInset` is kept for callers on the TV
// layout and has no effect here.
ui::AnyView OrvaneShelfHeader(std::string title, std::optional<std::string> sourceLabel = std::nullopt,
                              double leadingInset = 0, double iOSInset = 0);

// A text field on the dark design, with a secure mode and an optional reveal button.
struct OrvaneTextFieldOptions {
    bool isSecure = false;
    bool isInvalid = false;
    bool isFocused = false;
    bool showsRevealToggle = false;
};
ui::AnyView OrvaneTextField(std::string placeholder, ui::Binding<std::string> text,
                            OrvaneTextFieldOptions options = {});

}  // namespace orvane
