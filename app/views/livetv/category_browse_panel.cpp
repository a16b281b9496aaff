/*
 * Builds the two-column live guide and carries out what its rows and reminder dialog ask for. The
 * body reads the model and the bindings, then hands the category column and the channel list
 * closures that hold a copy of the panel and call back into its const methods. A tapped programme
 * that has not started goes into reminderTarget, the state that opens the dialog, and setting or
 * clearing a reminder empties it before the scheduler is called. A playlist change runs as a task
 * on the main executor: browsed id first, then reset, then load.
 */
#include "app/views/livetv/category_browse_panel.h"

#include <limits>

#include "app/services/guide/reminder_manager.h"
#include "app/views/design/adjusted_font.h"
#include "app/views/design/inline_playlist_chooser.h"
#include "app/views/design/toast_notification_service.h"
#include "app/views/livetv/modern_categories_view.h"
#include "app/views/livetv/modern_channel_row.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

// Forwards to a ReminderManager held by reference. Built from a reference it owns nothing and
// owner_ stays null; built from a shared pointer it holds a share of the ownership for its own
// lifetime.
class ReminderManagerScheduling final : public ProgramReminderScheduling {
public:
    explicit ReminderManagerScheduling(ReminderManager& manager) : manager_(manager) {}
    explicit ReminderManagerScheduling(std::shared_ptr<ReminderManager> manager)
        : owner_(std::move(manager)), manager_(*owner_) {}
    bool hasReminder(const foundation::UUID& id) const override { return manager_.hasReminder(id); }
    bool addReminder(const EPGProgram& program, const Channel& channel) override {
        return manager_.addReminder(program, channel);
    }
    void removeReminder(const foundation::UUID& id) override { manager_.removeReminder(id); }

private:
    // Must stay declared before manager_: members initialise in declaration order, and the shared
    // constructor binds manager_ to *owner_ after its parameter has been moved from.
    std::shared_ptr<ReminderManager> owner_;  // kept alive when shared
    ReminderManager& manager_;
};

// Fills the first %@ and leaves later ones alone. The inserted value is not scanned again, so a
// title that itself contains %@ is shown as it stands, and a format without the marker comes back
// unchanged.
std::string replacing(std::string format, const std::string& value) {
    const auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, value);
    return format;
}

// Read through the dispatch clock, so a virtual clock in a test moves it, and on the same scale as
// the start time that offersReminder compares it with.
double nowSeconds() { return dispatch::clock().wallSecondsSinceReferenceDate(); }

}  // namespace

std::shared_ptr<ProgramReminderScheduling> ProgramReminderScheduling::over(ReminderManager& manager) {
    return std::make_shared<ReminderManagerScheduling>(manager);
}

std::shared_ptr<ProgramReminderScheduling> ProgramReminderScheduling::over(std::shared_ptr<ReminderManager> manager) {
    // Null has to be caught here because the adapter's constructor dereferences the pointer. The
    // panel accepts a null scheduler and checks for it before each use.
    if (!manager) return nullptr;
    return std::make_shared<ReminderManagerScheduling>(std::move(manager));
}

bool offersReminder(const EPGProgram& program, double now) {
    // Strictly later, so a programme that starts exactly at now is refused.
    return program.startTime.timeIntervalSinceReferenceDate() > now;
}

AnyView LiveTVPlaylistSwitcherMenu::body() const {
    std::vector<AnyView> entries;
    for (const auto& p : playlists) {
        if (!isListedInPlaylistChooser(p, PlaylistSwitcherMode::liveTV)) continue;
        // Copied for the entry's closure, which is tapped after body() has returned.
        auto action = customSelectionAction;
        // With no current id, no entry gets the checkmark.
        const bool current = customCurrentPlaylistId && *customCurrentPlaylistId == p.id;
        entries.push_back(Button(
            [action, p] {
                if (action) action(p);
            },
            Label(p.displayName(), current ? "checkmark" : "list.bullet")));
    }
    AnyView label =
        HStack(HStackOptions{VerticalAlignment::center, 10.0},
               {Image::system("list.bullet.rectangle").foregroundStyle(Color::white().opacity(0.8)),
                orvaneCustomFont(Text(customCurrentPlaylistName.value_or("Choose Playlist")), 17, FontWeight::semibold)
                    .foregroundStyle(Color::white())
                    .lineLimit(1)
                    .layoutPriority(1),
                Spacer(), Image::system("chevron.down").foregroundStyle(Color::white().opacity(0.6))})
            .padding(EdgeInsets{12, 16, 12, 16})
            .background(RoundedRectangle(14, RoundedCornerStyle::continuous).fill(Color::white().opacity(0.08)));
    AnyView menu = Menu(label, entries).accessibilityIdentifier("playlistSwitcher");
    // The focus binding is optional; without one the menu still works but has no focus identity to
    // move to.
    if (focusedElement) menu = menu.focused(*focusedElement, playlistSwitcherFocusTarget());
    return menu;
}

ToastNotificationService& LiveTVCategoryBrowsePanel::toastService() const {
    return toasts ? *toasts : ToastNotificationService::shared();
}

// The playlist being browsed wins over the one active for live TV, so the switcher follows a
// browse choice even while another playlist is active.
std::optional<foundation::UUID> LiveTVCategoryBrowsePanel::switcherCurrentId() const {
    if (auto id = viewModel->browsingPlaylistId.get()) return id;
    return viewModel->activeLiveTVPlaylistId();
}

// Looks the current id up among the model's playlists. An id that matches none of them falls
// through to the current live playlist, and with none of that either the result is empty and the
// menu reads "Choose Playlist".
std::optional<std::string> LiveTVCategoryBrowsePanel::switcherCurrentName() const {
    if (const auto id = switcherCurrentId())
        for (const auto& p : viewModel->playlists())
            if (p.id == *id) return p.displayName();
    if (const auto current = viewModel->currentLiveTVPlaylist()) return current->displayName();
    return std::nullopt;
}

// The category is remembered before the host's callback runs, so it is already recorded when
// tuning starts.
void LiveTVCategoryBrowsePanel::channelSelected(const Channel& channel) const {
    viewModel->rememberTuneInCategory(channel);
    if (selectChannel) selectChannel(channel);
}

void LiveTVCategoryBrowsePanel::moveToCategories() const {
    // The title active now, even if the active category changes before the queued move runs.
    const std::string title = activeCategory.get().title;
    // The queued closure needs its own copy of the binding, since this panel value may be gone by
    // the time it runs.
    auto focus = focusedElement;
    if (!focus) return;
    dispatch::mainExecutor().enqueue([focus, title] { focus->set(FocusableElement::category(title)); });
}

// The check is made at the moment of the tap because a row can go on showing a programme as next
// after it has begun. Storing the target is what opens the dialog: its presented binding reads
// this state.
void LiveTVCategoryBrowsePanel::offerReminder(const EPGProgram& program, const Channel& channel) const {
    if (!offersReminder(program, nowSeconds())) return;
    reminderTarget = ReminderTarget{program.id, program, channel};
}

// Copies the target before clearing it, and clears it before the early return, so the dialog
// closes even when there is no scheduler. A false result from addReminder means nothing was
// stored, so no toast claims otherwise.
void LiveTVCategoryBrowsePanel::setReminder() const {
    const auto target = reminderTarget.get();
    reminderTarget = std::nullopt;
    if (!target || !reminders) return;
    if (reminders->addReminder(target->program, target->channel))
        toastService().showSuccess("Reminder set",
                                   replacing("We'll notify you 1 min before %@ starts.", target->program.title), 3.0);
}

// Takes and empties the target in the same order as setReminder. The removal reports no result, so
// the toast follows the call unconditionally.
void LiveTVCategoryBrowsePanel::clearReminder() const {
    const auto target = reminderTarget.get();
    reminderTarget = std::nullopt;
    if (!target || !reminders) return;
    reminders->removeReminder(target->id);
    toastService().showInfo("Reminder cleared", std::nullopt, 3.0);
}

// Captures the model and the id, not the playlist reference, which need not outlive this call.
void LiveTVCategoryBrowsePanel::switchPlaylist(const MultiPlaylistConfiguration& playlist) const {
    auto model = viewModel.get();
    const foundation::UUID id = playlist.id;
    dispatch::spawn(dispatch::mainExecutor(), [model, id]() -> dispatch::Task<void> {
        // The id goes in first because loadChannels takes no argument and has to find the new
        // playlist in the model. The reset precedes the load so that it cannot wipe freshly loaded
        // channels.
        model->browsingPlaylistId = id;
        model->resetStateForPlaylistChange();
        co_await model->loadChannels();
    });
}

AnyView LiveTVCategoryBrowsePanel::body() const {
    // The closures below outlive this call, so they capture copies. Copied bindings and state
    // still refer to the same storage, which is why a write from a closure reaches the live panel.
    auto self = *this;
    auto model = viewModel.get();
    auto active = activeCategory;
    auto sidebar = showSidebar;

    // The column works with an optional selection while the host always has an active category, so
    // a write of "no category" is ignored.
    Binding<std::optional<Category>> selected([active] { return std::optional<Category>(active.get()); },
                                              [active](std::optional<Category> c) {
                                                  if (c) active.set(*c);
                                              });
    ModernCategoriesView column{focusedElement,
                                selected,
                                [active, model](const Category& c) {
                                    // The binding is set before the model is told, so the column
                                    // marks the new category without waiting for its channels.
                                    active.set(c);
                                    model->selectCategory(c);
                                },
                                [sidebar] { sidebar.set(true); },
                                onBack,
                                showSidebar.get(),
                                model->isLoadingChannels.get(),
                                categories,
                                isVideoPlaying,
                                activeCategory,
                                userPreferences};
    std::vector<AnyView> left;
    if (isBrowsingMode)
        left.push_back(
            AnyView(LiveTVPlaylistSwitcherMenu{model->playlists(), switcherCurrentId(), switcherCurrentName(),
                                               [self](const MultiPlaylistConfiguration& p) { self.switchPlaylist(p); },
                                               focusedElement})
                .padding(Edges(Edge::bottom), 12)
                .padding(Edges::horizontal(), 16)
                .padding(Edges(Edge::top), 16));
    left.push_back(column);

    constexpr Float infinity = std::numeric_limits<Float>::infinity();
    AnyView right;
    // While loading, the progress view replaces the list altogether, so channels still held by the
    // model are not shown.
    if (model->isLoadingChannels.get()) {
        right = ProgressView().frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity});
    } else {
        // Its title becomes the list's identity, so choosing another category builds a fresh list
        // instead of reusing the old one's row state. With nothing selected the identity is
        // "none".
        const auto selectedCategory = model->selectedCategory.get();
        auto enter = enterEPGMode;
        // The channel in the mini player takes precedence over the selected one as the channel the
        // list marks.
        auto shown = model->miniPlayerChannel.get() ? model->miniPlayerChannel.get() : model->selectedChannel.get();
        right = AnyView(ModernChannelListSection{
                            focusedElement,
                            std::make_shared<const std::vector<Channel>>(model->selectedCategoryChannels.get()),
                            [self](const Channel& c) { self.channelSelected(c); },
                            [enter](const Channel&) {
                                if (enter) enter();
                            },
                            [self] { self.moveToCategories(); },
                            [self](const EPGProgram& p, const Channel& c) { self.offerReminder(p, c); },
                            [model](const Channel& c) { model->channelDidAppear(c); }, shown, showSidebar.get(),
                            alwaysExpandOnFocus, userPreferences})
                    .id(ID(selectedCategory ? selectedCategory->title : std::string("none")));
    }

    const auto target = reminderTarget.get();
    auto targetState = reminderTarget;
    // Derived from the target, so the dialog and its programme cannot disagree. Writing false
    // drops the target; writing true does nothing, as there would be no programme to ask about.
    Binding<bool> presented([targetState] { return targetState.get().has_value(); },
                            [targetState](bool on) {
                                if (!on) targetState = std::nullopt;
                            });
    std::vector<AnyView> actions;
    // Asked again on each build, so the same programme offers Set before a reminder exists and
    // Clear afterwards.
    if (target && reminders && reminders->hasReminder(target->id))
        actions.push_back(Button("Clear Reminder", ButtonRole::destructive, [self] { self.clearReminder(); }));
    else
        actions.push_back(Button("Set Reminder", [self] { self.setReminder(); }));
    actions.push_back(Button("Cancel", ButtonRole::cancel, [] {}));

    // The dialog texts are built even while it is closed, hence the empty strings when there is no
    // target.
    AnyView panel =
        HStack(HStackOptions{VerticalAlignment::center, 0.0},
               {VStack(VStackOptions{HorizontalAlignment::center, 0.0}, left).frame(categoriesWidth, std::nullopt),
                VStack(VStackOptions{HorizontalAlignment::center, 0.0}, {right})
                    .padding(Edges(Edge::top), channelsTopPadding)})
            .confirmationDialog(replacing("Set reminder for %@?", target ? target->program.title : std::string()),
                                presented, actions,
                                replacing("We'll notify you 1 minute before it starts on %@.",
                                          target ? target->channel.name : std::string()),
                                true);
    // Escape (or the remote's menu button) while browsing goes back, when the host offers it.
    if (onBack) panel = panel.onExitCommand(onBack);
    return panel;
}

}  // namespace orvane
