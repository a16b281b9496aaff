#pragma once

// The card shown after a reinstall that lists what the previous installation left behind and lets
// the user choose what to bring back. Main executor only.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/foundation/fresh_install_guard.h"
#include "platform/ui/focus.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

struct RestorePreviousAccountPrompt {
    // The prompt's controls, for a focus-driven layout.
    struct Control {
        enum class Kind { item, restore, startFresh };
        Kind kind = Kind::restore;
        std::string itemId;
        static Control item(std::string id) { return {Kind::item, std::move(id)}; }
        static Control restore() { return {Kind::restore, {}}; }
        static Control startFresh() { return {Kind::startFresh, {}}; }
        bool operator==(const Control&) const = default;
    };

    std::vector<FreshInstallGuard::LeftoverItem> items;
    std::function<void(std::set<std::string>)> onContinue;
    std::function<void()> onStartFresh;
    ui::ObservedObject<FreshInstallGuard> guardState;
    ui::State<std::set<std::string>> selection{std::set<std::string>()};
    ui::State<bool> hasSeededSelection{false};
    ui::FocusState<std::optional<Control>> focusedControl;

    static const char* symbol(const FreshInstallGuard::LeftoverItem& item);
    std::string primaryTitle() const;
    void toggle(const std::string& id, bool wasSelected) const;
    ui::AnyView body() const;

private:
    ui::AnyView row(const FreshInstallGuard::LeftoverItem& item) const;
};

}  // namespace orvane
