#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/views/livetv/live_tv_browsing.h"
#include "app/views/livetv/live_tv_focus.h"
#include "app/views/livetv/live_tv_list_preferences.h"
#include "platform/ui/observation.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

class ReminderManager;
class ToastNotificationService;

// What the browse panel asks of the programme reminders. Main thread only.
class ProgramReminderScheduling {
public:
    virtual ~ProgramReminderScheduling() = default;
    virtual bool hasReminder(const foundation::UUID& id) const = 0;
    // False when the programme is already over (nothing stored).
    virtual bool addReminder(const EPGProgram& program, const Channel& channel) = 0;
    virtual void removeReminder(const foundation::UUID& id) = 0;

    // Over the guide's reminder manager, which must outlive the adapter.
    static std::shared_ptr<ProgramReminderScheduling> over(ReminderManager& manager);
    // Over a shared reminder manager, which the adapter keeps alive; none for none.
    static std::shared_ptr<ProgramReminderScheduling> over(std::shared_ptr<ReminderManager> manager);
};

// Whether a programme chosen on a channel row is offered a reminder at `now` (seconds since 2001):
// only one that has not started, since a reminder is a notice before the start.
bool offersReminder(const EPGProgram& program, double now);

// The live playlist picker above the categories in browsing mode: the current playlist's name,
// and a menu of the configured ones that serve live TV. It carries the switcher's focus identity.
struct LiveTVPlaylistSwitcherMenu {
    std::vector<MultiPlaylistConfiguration> playlists;
    std::optional<foundation::UUID> customCurrentPlaylistId;
    std::optional<std::string> customCurrentPlaylistName;
    std::function<void(const MultiPlaylistConfiguration&)> customSelectionAction;
    LiveTVFocusBinding focusedElement;

    ui::AnyView body() const;
};

// The two-column body of the live guide: categories on the left (with the playlist switcher in
// browsing mode), the active category's channels on the right, and the reminder dialog for a
// programme offered by a row. Main thread only.
struct LiveTVCategoryBrowsePanel {
    struct ReminderTarget {
        foundation::UUID id;
        EPGProgram program;
        Channel channel;
        bool operator==(const ReminderTarget& o) const { return id == o.id && channel.id == o.channel.id; }
    };

    ui::ObservedObject<LiveTVBrowsing> viewModel;
    LiveTVFocusBinding focusedElement;
    ui::Binding<Category> activeCategory;
    ui::Binding<bool> showSidebar;
    bool isVideoPlaying = false;
    double categoriesWidth = 340;
    std::vector<Category> categories;
    std::function<void(const Channel&)> selectChannel;
    std::function<void()> enterEPGMode;
    std::function<void()> onBack;
    bool isBrowsingMode = false;
    bool showNowPlayingCardDuringLoad = false;  // carried for the host
    bool alwaysExpandOnFocus = false;
    bool showGuideHint = false;   // carried for the host
    bool showScrollFade = false;  // carried for the host
    double channelsTopPadding = 0;
    ui::ObservedObject<LiveTVListPreferences> userPreferences;
    std::shared_ptr<ProgramReminderScheduling> reminders;
    ToastNotificationService* toasts = nullptr;  // the shared service when null
    ui::State<std::optional<ReminderTarget>> reminderTarget;

    // The playlist the switcher presents as current, and its name.
    std::optional<foundation::UUID> switcherCurrentId() const;
    std::optional<std::string> switcherCurrentName() const;
    // The rows' actions.
    void channelSelected(const Channel& channel) const;
    void moveToCategories() const;
    void offerReminder(const EPGProgram& program, const Channel& channel) const;
    void setReminder() const;
    void clearReminder() const;
    void switchPlaylist(const MultiPlaylistConfiguration& playlist) const;

    ui::AnyView body() const;

private:
    ToastNotificationService& toastService() const;
};

}  // namespace orvane
