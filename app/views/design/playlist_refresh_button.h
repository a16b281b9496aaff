#pragma once

#include <memory>

#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

class MultiPlaylistManager;

// The design system's card background: a rounded rectangle of the current theme's surface gradient
// with a faint white edge, behind the content.
ui::AnyView surfaceCardBackground(const ui::AnyView& content, double cornerRadius);

// The chrome of the refresh button: a 44-point square card, or a circular translucent chip.
struct RefreshChrome {
    bool card = false;
    ui::AnyView apply(const ui::AnyView& content) const;
};

// Starts a manual refresh of the active Live TV playlist; spins and stays disabled while the
// manager reports a manual refresh running (whoever started it). The manager raises every toast.
// Main executor only.
struct IOSPlaylistRefreshButton {
    ui::ObservedObject<MultiPlaylistManager> manager;
    bool card = false;
    ui::State<bool> isSpinning{false};

    ui::AnyView body() const;
    void startRefresh() const;
    void updateSpin(bool refreshing) const;
};

}  // namespace orvane
