#pragma once

#include <optional>
#include <string>

#include "platform/ui/view.h"

namespace ui {

enum class ProgressViewStyle : std::uint8_t { automatic, linear, circular };
struct ProgressViewStyleKey {
    using Value = ProgressViewStyle;
    static Value defaultValue() { return ProgressViewStyle::automatic; }
};

// ProgressView(): an indeterminate spinner. ProgressView(value:total:): a bar filled to
// value / total (clamped; a missing value is indeterminate). A label, when given, sits above.
AnyView ProgressView();
AnyView ProgressView(std::string label);
AnyView ProgressView(std::optional<double> value, double total = 1.0, std::optional<std::string> label = std::nullopt);
AnyView progressViewStyle(const AnyView& v, ProgressViewStyle style);

// What a progress node shows: nothing for a spinner, else the filled fraction (for tests and the
// drawing backend).
std::optional<double> progressFraction(const Node& node);

}  // namespace ui
