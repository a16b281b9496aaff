/*
 * Builds the gear menu and writes what is chosen in it. body() turns the current engine and the
 * three view states into sections of choices, and each choice calls back into a setter on a copy
 * of the menu. The two switch setters update the view state, store the value, log it, show a toast
 * and post the change notification in that order; the rewind length is only stored, and the engine
 * goes through PlayerConfiguration. Stored lengths pass through one clamp on the way in and on the
 * way out, so the menu and the readers of the setting agree on the minutes.
 */
#include "app/views/liveoverlay/live_tv_preferences_menu.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/services/foundation/iptv_logger.h"
#include "app/views/design/toast_notification_service.h"
#include "app/views/liveoverlay/live_tv_track_menus.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

std::string localized(std::string_view key) { return foundation::Bundle::main().localizedString(key); }

// The engines in the order the menu lists them, with the name and the line shown for each. (The
// player views keep the same texts, but linking them here would bring in their engine hosts.)
struct EngineText {
    VideoPlayerEngine engine;
    std::string_view name;
    std::string_view description;
    // True when the text is a key for the string table; false shows it exactly as written here.
    bool localizedName;
    bool localizedDescription;
};
// The order has a second use: engineText falls back to the entry at index 1, so moving VeyraEngine
// means changing that index too.
constexpr EngineText kEngines[] = {
    {VideoPlayerEngine::avPlayer, "AVPlayer (Apple Native)",
     "Native Apple player with Picture-in-Picture support and optimal tvOS integration", false, false},
    {VideoPlayerEngine::veyra, "VeyraEngine",
     "Plays almost any format — MKV, AVI, WMV, RealMedia and more — with Dolby Vision, Atmos, Picture in Picture "
     "and scrub previews",
     false, true},
    {VideoPlayerEngine::vlcPlayer, "VLC (Experimental)",
     "libVLC engine with broad stream compatibility and pause & rewind support", false, false},
    {VideoPlayerEngine::orvanix, "Orvanix Player",
     "Orvanix's in-house engine — fastest channel start, with Dolby Vision and Dolby Atmos passed through "
     "untouched",
     true, true},
};

const EngineText& engineText(VideoPlayerEngine engine) {
    for (const auto& e : kEngines)
        if (e.engine == engine) return e;
    // An engine without an entry borrows VeyraEngine's texts. That affects the gear's label only:
    // the check marks compare the engine itself, so no row would be checked.
    return kEngines[1];
}

std::string engineName(VideoPlayerEngine engine) {
    const auto& e = engineText(engine);
    return e.localizedName ? localized(e.name) : std::string(e.name);
}

std::string engineLine(VideoPlayerEngine engine) {
    const auto& e = engineText(engine);
    return e.localizedDescription ? localized(e.description) : std::string(e.description);
}

// The engines whose live engines honour the pause-and-rewind settings.
bool buffersLiveTV(VideoPlayerEngine engine) {
    return engine == VideoPlayerEngine::veyra || engine == VideoPlayerEngine::orvanix;
}

// The number is put in by text replacement, not by printf, so the int needs no widening to match
// %lld: 20 gives "Rewind 20 minutes".
std::string rewindTitle(int minutes) {
    std::string format = localized("Rewind %lld minutes");
    if (const auto at = format.find("%lld"); at != std::string::npos) format.replace(at, 4, std::to_string(minutes));
    return format;
}

}  // namespace

// ---- settings

int LiveTVTimeshiftSettings::retentionMinutes(std::int64_t stored) {
    // An unset key reads as 0 and so lands here as well, giving 30.
    if (stored <= 0) return defaultRetentionMinutes;
    // The minimum is taken in 64 bits before the cast, so a huge stored number becomes 40 and
    // cannot wrap in the narrowing. For example 1 stays 1, and 41 and 90 both give 40.
    return static_cast<int>(std::min<std::int64_t>(stored, maximumRetentionMinutes));
}

int LiveTVTimeshiftSettings::storedRetentionMinutes() {
    return retentionMinutes(foundation::UserDefaults::standard().integer(retentionMinutesKey));
}

bool LiveTVTimeshiftSettings::storedNativePause() {
    return foundation::UserDefaults::standard().boolValue(nativePauseKey);
}

// ---- menu

ToastNotificationService& LiveTVPlayerPreferencesMenu::toastService() const {
    // The pointer is not owned, and the actions of an open menu hold copies of it, so an injected
    // service has to outlive them.
    return toasts ? *toasts : ToastNotificationService::shared();
}

// Runs when the gear icon appears, to pick up values written elsewhere since the states were
// seeded. The length is read through the clamp, so a stored 90 checks the 40 minute row.
void LiveTVPlayerPreferencesMenu::reloadFromDefaults() const {
    timeshiftEnabled.set(isTimeshiftEnabled());
    nativePauseEnabled.set(LiveTVTimeshiftSettings::storedNativePause());
    retentionMinutes.set(LiveTVTimeshiftSettings::storedRetentionMinutes());
}

void LiveTVPlayerPreferencesMenu::selectEngine(VideoPlayerEngine engine) const {
    // Publishes the engine and stores it for the profile and in the standard domain; the player
    // view follows the published engine on its own.
    playerConfig->setPlayerEngine(engine);
}

// The value must be stored before the notification goes out: the notification carries nothing, so
// observers have to read the defaults to learn the new setting.
void LiveTVPlayerPreferencesMenu::setTimeshiftEnabled(bool enabled) const {
    timeshiftEnabled.set(enabled);
    foundation::UserDefaults::standard().set(LiveTVTimeshiftSettings::enabledKey, enabled);
    IPTVLogger::shared().streamingLogger.info(std::string("⏪ Timeshift setting toggled (iOS): enabled=") +
                                              (enabled ? "true" : "false"));
    toastService().showInfo(localized(enabled ? "Pause & Rewind: On — starting buffer" : "Pause & Rewind: Off"),
                            std::nullopt, 3);
    foundation::NotificationCenter::defaultCenter().post(LiveTVTimeshiftSettings::changedNotification);
}

// Keeps the same order as setTimeshiftEnabled and posts the same notification, so an observer
// cannot tell from it which switch moved and has to read both.
void LiveTVPlayerPreferencesMenu::setNativePauseEnabled(bool enabled) const {
    nativePauseEnabled.set(enabled);
    foundation::UserDefaults::standard().set(LiveTVTimeshiftSettings::nativePauseKey, enabled);
    IPTVLogger::shared().streamingLogger.info(std::string("⏪ Native pause setting toggled (iOS): ") +
                                              (enabled ? "true" : "false"));
    toastService().showInfo(localized(enabled ? "Pause Live TV: On" : "Pause Live TV: Off"), std::nullopt, 3);
    foundation::NotificationCenter::defaultCenter().post(LiveTVTimeshiftSettings::changedNotification);
}

void LiveTVPlayerPreferencesMenu::setRetentionMinutes(int minutes) const {
    // Clamped once, before both writes, so the view state and the defaults hold the same number.
    // Nothing is posted here, so observers of the change notification do not hear about a new
    // length.
    const int stored = LiveTVTimeshiftSettings::retentionMinutes(minutes);
    retentionMinutes.set(stored);
    foundation::UserDefaults::standard().set(LiveTVTimeshiftSettings::retentionMinutesKey, stored);
}

AnyView LiveTVPlayerPreferencesMenu::body() const {
    // The choices' actions run after this call has returned, so they capture a copy of the menu,
    // not `this`.
    const auto self = *this;
    const VideoPlayerEngine current = playerConfig->playerEngine();

    LiveTVMenuSection engines{localized("Player Engine"), {}};
    for (const auto& e : kEngines)
        engines.choices.push_back({engineName(e.engine), engineLine(e.engine), e.engine == current,
                                   [self, engine = e.engine] { self.selectEngine(engine); }});
    std::vector<LiveTVMenuSection> sections{engines};

    // With another engine the section is left out, but its stored values are untouched and show
    // again once a buffering engine is chosen.
    if (buffersLiveTV(current)) {
        // Read once for both the check mark and the action, so a tap stores the opposite of what
        // the row showed when it was built.
        const bool timeshift = *timeshiftEnabled;
        LiveTVMenuSection buffering{localized("Pause & Rewind"), {}};
        buffering.choices.push_back(
            {localized("Pause & Rewind Live TV"),
             localized("Buffer the channel on this device, like Sky Q. Slightly slower channel tune-in."), timeshift,
             [self, timeshift] { self.setTimeshiftEnabled(!timeshift); }});
        // The pause-only switch and the rewind lengths exclude each other: the first is offered
        // while rewind is off, the second while it is on. Hiding the pause switch does not clear
        // its stored value.
        if (!timeshift) {
            const bool pause = *nativePauseEnabled;
            buffering.choices.push_back({localized("Pause Live TV"),
                                         localized("Buffers only from when you pause, then skip back to live."), pause,
                                         [self, pause] { self.setNativePauseEnabled(!pause); }});
        } else {
            // A stored length that is valid but not offered, such as 25, leaves all four rows
            // unchecked; it is kept until a row is chosen.
            for (const int minutes : LiveTVTimeshiftSettings::offeredRetentionMinutes)
                buffering.choices.push_back({rewindTitle(minutes), std::nullopt, minutes == *retentionMinutes,
                                             [self, minutes] { self.setRetentionMinutes(minutes); }});
        }
        sections.push_back(std::move(buffering));
    }

    std::string label = localized("Player Settings, %@");
    if (const auto at = label.find("%@"); at != std::string::npos) label.replace(at, 2, engineName(current));
    // The reload is passed as the icon's appear handler, so it runs for the icon in the bar and
    // not each time the menu opens.
    return AnyView(LiveTVIconMenu{
        "gearshape", label, std::move(sections), false, onPressed, [self] { self.reloadFromDefaults(); }, {}});
}

}  // namespace orvane
