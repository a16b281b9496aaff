#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "app/services/playback/player_configuration.h"
#include "app/views/design/theme_manager.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

class ToastNotificationService;

// The live buffering settings, in the standard defaults domain (not per profile). The player
// preferences menu writes them; the live engines read them.
struct LiveTVTimeshiftSettings {
    static constexpr const char* enabledKey = "orvane.timeshift.enabled";
    static constexpr const char* retentionMinutesKey = "orvane.timeshift.retentionMinutes";
    static constexpr const char* nativePauseKey = "orvane.timeshift.nativePause";
    // Posted (no object, no user info) after either switch changed and its value is stored.
    static constexpr const char* changedNotification = "orvaneTimeshiftSettingChanged";

    static constexpr int defaultRetentionMinutes = 30;
    static constexpr int maximumRetentionMinutes = 40;
    static constexpr std::array<int, 4> offeredRetentionMinutes{10, 20, 30, 40};

    // A stored value as minutes of rewind: nothing, zero or a negative number reads as the
    // default, anything else is kept within 1...40, so an engine never gets an empty or negative
    // window.
    static int retentionMinutes(std::int64_t stored);
    // The stored setting read that way.
    static int storedRetentionMinutes();
    static bool storedNativePause();
};

// The gear icon at the end of the icon bar: the playback engine, and for the two engines that
// buffer live TV, pause-and-rewind with its length or the lighter pause-only buffer. The three
// view states mirror the stored settings and are read again each time the icon comes on screen.
// Main thread only.
struct LiveTVPlayerPreferencesMenu {
    ui::ObservedObject<PlayerConfiguration> playerConfig;
    std::function<void()> onPressed;
    ToastNotificationService* toasts = nullptr;  // the shared service when null
    // Seeded from the stored settings when the menu first comes into being.
    ui::State<bool> timeshiftEnabled{isTimeshiftEnabled()};
    ui::State<bool> nativePauseEnabled{LiveTVTimeshiftSettings::storedNativePause()};
    ui::State<int> retentionMinutes{LiveTVTimeshiftSettings::storedRetentionMinutes()};

    void reloadFromDefaults() const;
    void selectEngine(VideoPlayerEngine engine) const;
    void setTimeshiftEnabled(bool enabled) const;
    void setNativePauseEnabled(bool enabled) const;
    void setRetentionMinutes(int minutes) const;

    ui::AnyView body() const;

private:
    ToastNotificationService& toastService() const;
};

}  // namespace orvane
