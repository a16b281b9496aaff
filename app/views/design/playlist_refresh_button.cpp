/*
 * Draws a refresh button whose look follows the manager's manual-refresh flag. A tap only starts
 * the refresh; disabling and spinning come back through the flag, so a refresh started elsewhere
 * shows in the same way. The card background is shared with other controls.
 */
#include "app/views/design/playlist_refresh_button.h"

#include <cmath>

#include "app/services/playlists/multi_playlist_manager.h"
#include "app/views/design/theme.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

AnyView surfaceCardBackground(const AnyView& content, double cornerRadius) {
    auto shape = RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous);
    return content.background(AnyView(shape.fill(OrvaneThemePalette::current().surfaceGradient))
                                  .overlay(RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous)
                                               .stroke(Color::white().opacity(0.12), 1)));
}

AnyView RefreshChrome::apply(const AnyView& content) const {
    // The frame is set before the background, so the card is 44 points square whatever the size of
    // the symbol. The chip instead grows with it, by 10 points on each side.
    if (card) return surfaceCardBackground(content.frame(44, 44), 14);
    return content.padding(10).background(Circle().fill(Color::white().opacity(0.1)));
}

void IOSPlaylistRefreshButton::startRefresh() const {
    // Not kept: the refresh runs to its end even when the button goes away.
    (void)dispatch::spawn(dispatch::mainExecutor(),
                          [m = manager.get()]() -> dispatch::Task<void> { co_await m->refreshActiveLiveTVPlaylist(); });
}

void IOSPlaylistRefreshButton::updateSpin(bool refreshing) const {
    // One linear turn per second without reversing ends at the angle where the next begins, so the
    // rotation looks continuous. Stopping replaces the endless animation with a short one back to
    // zero.
    if (refreshing)
        withAnimation(Animation::linear(1).repeatingForever(false), [&] { isSpinning = true; });
    else
        withAnimation(Animation::easeOut(0.2), [&] { isSpinning = false; });
}

AnyView IOSPlaylistRefreshButton::body() const {
    const bool refreshing = manager->isManuallyRefreshing.get();
    auto symbol = Image::system("arrow.triangle.2.circlepath")
                      .font(Font::system(18, FontWeight::medium))
                      .foregroundStyle(Color::white().opacity(0.8))
                      .rotationEffect(Angle::fromRadians(*isSpinning ? 2 * M_PI : 0));
    // Both hooks are needed: the change handler follows the flag while the button is shown, and
    // the appear handler catches a refresh that was already running before that.
    return Button([this] { startRefresh(); }, RefreshChrome{card}.apply(symbol))
        .buttonStyle(plainButtonStyle())
        .disabled(refreshing)
        .accessibilityLabel("Refresh Playlists")
        .onChange(refreshing, [this](const bool& now) { updateSpin(now); })
        .onAppear([this] { updateSpin(manager->isManuallyRefreshing.get()); });
}

}  // namespace orvane
