/*
 * Provides the menu scaffold shared by the overlay's icons and the choices for aspect ratio, zoom,
 * audio and subtitles. A builder turns current state into a LiveTVMenuSection of titles, check
 * marks and actions; LiveTVIconMenu puts the sections behind an icon, and MenuPanel draws them and
 * moves the focus. Tracks have two sources, the engine's published lists or the system player's
 * subtitle state, and usesEngineTrackControls decides which one is read and written. The actions
 * outlive the call that built them, so they capture copies or weak pointers.
 */
#include "app/views/liveoverlay/live_tv_track_menus.h"

#include <cstddef>

#include "app/views/design/toast_notification_service.h"
#include "app/views/liveoverlay/live_tv_transport_button_style.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

std::string localized(std::string_view key) { return foundation::Bundle::main().localizedString(key); }

// "%@" in a localised format, filled with `value`.
std::string localizedFilling(std::string_view key, const std::string& value) {
    // Only the first placeholder is filled and the inserted value is not searched, so a track
    // title that itself contains "%@" comes out intact.
    std::string format = localized(key);
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

// The look of a choice inside an open menu: the row on a highlight while it has focus (keyboard)
// or is pressed.
struct MenuChoiceLook {
    ButtonStyleConfiguration configuration;
    Environment<IsFocusedKey> isFocused;

    AnyView body() const {
        // Focus takes precedence over a press: a focused row stays at 0.22 while pressed, an
        // unfocused one shows 0.12 while pressed, and otherwise nothing is drawn.
        const double highlight = *isFocused ? 0.22 : configuration.isPressed ? 0.12 : 0.0;
        return configuration.label.foregroundStyle(Color::white())
            .padding(EdgeInsets{7, 12, 7, 12})
            .frame(FlexFrame{.minWidth = 260, .maxWidth = infinity, .alignment = Alignment::leading()})
            .background(RoundedRectangle(8, RoundedCornerStyle::continuous).fill(Color::white().opacity(highlight)))
            .contentShape(Rectangle());
    }
};
// The style only wraps the configuration in a view; the focus flag is read there through the
// view's Environment field.
struct MenuChoiceStyle {
    AnyView makeBody(const ButtonStyleConfiguration& configuration) const {
        return AnyView(MenuChoiceLook{configuration, {}});
    }
};

// The open menu: its sections of choices, focus on the checked choice (else the first) as it
// opens, Escape closing it rather than reaching the screens behind.
struct MenuPanel {
    std::vector<LiveTVMenuSection> sections;
    // Called when the panel disappears, however it was closed; it may be empty.
    std::function<void()> onClosed;
    Environment<DismissKey> dismiss;
    FocusState<std::optional<std::size_t>> focusedChoice;

    // Counts choices across all sections without the headers, the same numbering body() gives to
    // focused(). The two must stay in step or the wrong row gets the focus. In the preferences
    // menu with VeyraEngine checked the result is 1. When several choices are checked the first
    // one counts.
    std::size_t initialChoice() const {
        std::size_t index = 0;
        for (const auto& section : sections)
            for (const auto& choice : section.choices) {
                if (choice.isSelected) return index;
                ++index;
            }
        return 0;
    }

    AnyView body() const {
        std::vector<AnyView> rows;
        std::size_t index = 0;
        for (std::size_t s = 0; s < sections.size(); ++s) {
            const auto& section = sections[s];
            if (section.header) {
                // The first header sits close to the panel's top edge with 4 points above it;
                // later ones get 12 to set their section apart.
                rows.push_back(Text(*section.header)
                                   .font(Font::system(13, FontWeight::semibold))
                                   .foregroundStyle(Color::white().opacity(0.6))
                                   .padding(EdgeInsets{s == 0 ? 4.0 : 12.0, 12, 4, 12}));
            }
            for (const auto& choice : section.choices) {
                rows.push_back(Button(choice.action, liveTVMenuRow(choice.title, choice.subtitle, choice.isSelected))
                                   .buttonStyle(MenuChoiceStyle{})
                                   .environment<FocusEffectDisabledKey>(true)  // the row draws its own focus
                                   .focused(focusedChoice, index));
                // Runs on across sections and is not reset, so no two rows share a focus value.
                ++index;
            }
        }
        // The handlers below run after body() has returned, so they take copies of what they need
        // instead of `this`.
        const auto focus = focusedChoice;
        const std::size_t first = initialChoice();
        const auto closed = onClosed;
        const auto close = dismiss;
        // As wide as the widest choice, up to a column's width: long descriptions wrap.
        return VStack(VStackOptions{HorizontalAlignment::leading, 2.0}, std::move(rows))
            .frame(FlexFrame{.maxWidth = 520, .alignment = Alignment::leading()})
            .padding(6)
            .background(RoundedRectangle(14, RoundedCornerStyle::continuous).fill(Color::black().opacity(0.72)))
            .onAppear([focus, first] { focus.set(first); })
            .onDisappear([closed] {
                // Calling an empty std::function would throw, hence the check.
                if (closed) closed();
            })
            .onExitCommand([close] { (*close)(); });
    }
};

}  // namespace

// ---- scaffold

AnyView LiveTVIconMenu::body() const {
    // Shared by pointer: a focus state copied into another view would become that view's own.
    const auto icon = std::make_shared<const FocusState<bool>>(iconFocused);
    // The panel's closing handler puts the focus back on the icon, so a keyboard user continues
    // from where the menu was opened.
    AnyView menu = Menu(AnyView(LiveTVPlayerIconLabel{systemImage}),
                        {AnyView(MenuPanel{sections, [icon] { icon->set(true); }, {}, {}})})
                       .buttonStyle(LiveTVTransportButtonStyle{onPressed})
                       .focused(iconFocused)
                       .accessibilityLabel(accessibilityLabel)
                       .disabled(isDisabled)
                       .opacity(isDisabled ? 0.4 : 1.0);
    // Attached only when there is a handler, since most icons have nothing to refresh on
    // appearing.
    if (onIconAppear) menu = menu.onAppear(onIconAppear);
    return menu;
}

// ---- zoom and aspect ratio

const LiveTVAspectRatioText& liveTVAspectRatioText(LiveTVAspectRatioMode mode) {
    for (const auto& t : liveTVAspectRatioTexts)
        if (t.mode == mode) return t;
    // A mode without an entry is shown with the first entry's texts, so callers always get a valid
    // reference.
    return liveTVAspectRatioTexts[0];
}

const LiveTVZoomText& liveTVZoomText(LiveTVZoomMode mode) {
    for (const auto& t : liveTVZoomTexts)
        if (t.mode == mode) return t;
    return liveTVZoomTexts[0];
}

LiveTVMenuSection liveTVAspectRatioChoices(const std::shared_ptr<LiveTVPlaybackCoordinator>& coordinator) {
    LiveTVMenuSection section;
    const auto current = coordinator->aspectRatioMode.get();
    // Held weakly so that a menu's actions do not keep the coordinator alive; a tap after it is
    // gone does nothing.
    std::weak_ptr<LiveTVPlaybackCoordinator> weak = coordinator;
    for (const auto& t : liveTVAspectRatioTexts) {
        const auto mode = t.mode;
        section.choices.push_back({std::string(t.title), std::string(t.subtitle), mode == current, [weak, mode] {
                                       if (auto c = weak.lock()) c->setAspectRatioMode(mode);
                                   }});
    }
    return section;
}

// Works like liveTVAspectRatioChoices. The check marks are a snapshot of the mode at build time
// and change when the section is built again, not on the tap itself.
LiveTVMenuSection liveTVZoomChoices(const std::shared_ptr<LiveTVPlaybackCoordinator>& coordinator) {
    LiveTVMenuSection section;
    const auto current = coordinator->zoomMode.get();
    std::weak_ptr<LiveTVPlaybackCoordinator> weak = coordinator;
    for (const auto& t : liveTVZoomTexts) {
        const auto mode = t.mode;
        section.choices.push_back({std::string(t.title), std::string(t.subtitle), mode == current, [weak, mode] {
                                       if (auto c = weak.lock()) c->setZoomMode(mode);
                                   }});
    }
    return section;
}

// ---- tracks

std::shared_ptr<AVPlayerSubtitleState> sharedAVPlayerSubtitleState() {
    // The shared state lives for the whole process; the pointer only lets views observe it.
    static const std::shared_ptr<AVPlayerSubtitleState> state(&AVPlayerSubtitleState::shared(),
                                                              [](AVPlayerSubtitleState*) {});
    return state;
}

ToastNotificationService& LiveTVTrackMenusIOS::toastService() const {
    return toasts ? *toasts : ToastNotificationService::shared();
}

// Audio tracks come only from an engine with its own track controls; otherwise this is false and
// the audio icon is disabled.
bool LiveTVTrackMenusIOS::hasAudioChoices() const {
    return controller->usesEngineTrackControls.get() && !controller->engineAudioTracks.get().empty();
}

// Asks the track source directly, because subtitleChoices() contains "Off" even when there are no
// tracks and so is never empty.
bool LiveTVTrackMenusIOS::hasSubtitleChoices() const {
    if (controller->usesEngineTrackControls.get()) return !controller->engineSubtitleTracks.get().empty();
    return !avSubtitleState->availableOptions.get().empty();
}

// Decides both the subtitle icon and the check on the "Off" row, so the two agree. With engine
// controls, a list that is empty or has no selected track counts as off.
bool LiveTVTrackMenusIOS::subtitlesAreOff() const {
    if (controller->usesEngineTrackControls.get()) {
        for (const auto& t : controller->engineSubtitleTracks.get())
            if (t.isSelected) return false;
        return true;
    }
    return avSubtitleState->selectedOption.get() == nullptr;
}

LiveTVMenuSection LiveTVTrackMenusIOS::audioChoices() const {
    LiveTVMenuSection section;
    if (!controller->usesEngineTrackControls.get()) return section;
    // The weak pointer keeps an open menu from holding the controller alive.
    std::weak_ptr<LGPLLiveTVPlayerController> weak = controller.get();
    for (const auto& track : controller->engineAudioTracks.get()) {
        // The id is copied because the engine may publish a new list before the tap, and a
        // reference into the old one would then dangle.
        const std::string id = track.id;
        // The check mark follows the engine's next published list, not the tap.
        section.choices.push_back({track.title, std::nullopt, track.isSelected, [weak, id] {
                                       auto c = weak.lock();
                                       // The handler is looked up at the time of the tap and may
                                       // be unset, in which case the tap does nothing.
                                       if (c && c->engineSelectAudioTrack) c->engineSelectAudioTrack(id);
                                   }});
    }
    return section;
}

LiveTVMenuSection LiveTVTrackMenusIOS::subtitleChoices() const {
    LiveTVMenuSection section;
    const auto self = *this;
    section.choices.push_back(
        {localized("Off"), std::nullopt, subtitlesAreOff(), [self] { self.selectSubtitlesOff(); }});
    if (controller->usesEngineTrackControls.get()) {
        for (const auto& track : controller->engineSubtitleTracks.get())
            section.choices.push_back(
                {track.title, std::nullopt, track.isSelected, [self, track] { self.selectEngineSubtitle(track); }});
    } else {
        // Compared as option references, not by name, so two options with the same display name
        // are still told apart.
        const auto selected = avSubtitleState->selectedOption.get();
        for (const auto& option : avSubtitleState->availableOptions.get())
            section.choices.push_back({option->displayName, std::nullopt, option == selected,
                                       [self, option] { self.selectSystemSubtitle(option); }});
    }
    return section;
}

// The toast confirms only a choice that was handed on: the engine's handler had to be set, or the
// system state had to accept it. The engine's handler gives no answer here, so calling it counts
// as applied. In both sources an absent value means no subtitles.
void LiveTVTrackMenusIOS::selectSubtitlesOff() const {
    bool applied = false;
    if (controller->usesEngineTrackControls.get()) {
        if (auto select = controller->engineSelectSubtitleTrack) {
            select(std::nullopt);
            applied = true;
        }
    } else if (!avSubtitleState->availableOptions.get().empty()) {
        applied = avSubtitleState->choose(nullptr);
    }
    if (applied) toastService().showInfo(localized("Subtitles: Off"), std::nullopt, 3);
}

void LiveTVTrackMenusIOS::selectEngineSubtitle(const LGPLLiveTVPlayerController::EngineTrackOption& track) const {
    // A copy of the handler, so it stays valid even if the controller's own is replaced during the
    // call.
    auto select = controller->engineSelectSubtitleTrack;
    if (!select) return;
    select(track.id);
    toastService().showInfo(localizedFilling("Subtitles: %@", track.title), std::nullopt, 3);
}

void LiveTVTrackMenusIOS::selectSystemSubtitle(const SubtitleSelectionOptionRef& option) const {
    // A null option has to be stopped before choose(), where null means off. When choose() returns
    // false no toast claims the change.
    if (!option || !avSubtitleState->choose(option)) return;
    toastService().showInfo(localizedFilling("Subtitles: %@", option->displayName), std::nullopt, 3);
}

AnyView LiveTVTrackMenusIOS::body() const {
    // With no tracks the icon is disabled, not removed, so the other icons in the bar keep their
    // places.
    AnyView audio(LiveTVIconMenu{
        "speaker.wave.2", localized("Audio Track"), {audioChoices()}, !hasAudioChoices(), onPressed, {}, {}});
    // The filled symbol shows at a glance that subtitles are on.
    AnyView subtitles(LiveTVIconMenu{subtitlesAreOff() ? "captions.bubble" : "captions.bubble.fill",
                                     localized("Subtitles"),
                                     {subtitleChoices()},
                                     !hasSubtitleChoices(),
                                     onPressed,
                                     {},
                                     {}});
    // Both go straight into the bar's row, so the bar's spacing separates them.
    return Group({audio, subtitles});
}

}  // namespace orvane
