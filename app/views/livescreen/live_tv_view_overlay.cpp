// Input on the live picture and the overlay it opens: select toggles the minimal overlay, the
// minimal overlay leads to the channel menus after a short grace window, readiness settles the
// loading overlay; and the focus and guide session follow the overlay state.

#include <chrono>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/playback/playback_activity.h"
#include "app/views/livescreen/live_tv_view.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/timer.h"

namespace orvane {

namespace {

const char* overlayName(LiveTVOverlayState state) {
    switch (state) {
        case LiveTVOverlayState::hidden:
            return "hidden";
        case LiveTVOverlayState::loading:
            return "loading";
        case LiveTVOverlayState::minimal:
            return "minimal";
        case LiveTVOverlayState::menus:
            return "menus";
    }
    // Reached if the value matches none of the cases; it then reads as hidden.
    return "hidden";
}

// presentOverlay sets the grace deadline from this clock and handleMinimalOverlayShowChannels
// compares against it, so both must keep using the same one.
foundation::Date liveScreenNow() { return dispatch::clock().wallNow(); }

}  // namespace

std::string LiveTVView::overlayStateDescription() const { return overlayName(coordinator().overlayState.get()); }

bool LiveTVView::isVideoShowing() const { return coordinator().showVideo.get(); }

// Branches on the overlay state: minimal is dismissed, and any other state drops the focus and
// goes to presentOverlay, which does nothing while loading. From the menus, select therefore leads
// back to the minimal overlay.
void LiveTVView::handleVideoSelect() const {
    videoInputLogger.info("🅰️ Select pressed on video | overlay=" + overlayStateDescription() + " | focus=" +
                          currentFocusDescription() + " | showVideo=" + (isVideoShowing() ? "true" : "false"));
    if (coordinator().overlayState.get() == LiveTVOverlayState::minimal) {
        videoInputLogger.info("🅰️ Select toggling minimal overlay off");
        minimalOverlayGraceDeadline.set(std::nullopt);
        dismissMinimalOverlay();
        return;
    }
    setFocus(std::nullopt);
    presentOverlay();
}

void LiveTVView::presentOverlay() const {
    videoInputLogger.info("📺 presentOverlay() | currentState=" + overlayStateDescription());
    const auto state = coordinator().overlayState.get();
    if (state == LiveTVOverlayState::loading) return;
    coordinator().showMinimalOverlay(state == LiveTVOverlayState::minimal);
    // Each presentation restarts the window, including one made while the minimal overlay is
    // already up.
    minimalOverlayGraceDeadline.set(liveScreenNow().addingTimeInterval(minimalOverlayGraceSeconds));
}

// Focus needs a new home once the overlay is gone: the picture when video shows, otherwise the
// active category. The deadline is cleared so that an old window cannot hold up a later request.
void LiveTVView::dismissMinimalOverlay() const {
    coordinator().hideOverlay();
    if (isVideoShowing()) {
        focusVideoPlayerIfShowing();
    } else {
        setFocus(FocusableElement::category(activeCategory->title));
    }
    minimalOverlayGraceDeadline.set(std::nullopt);
}

void LiveTVView::handleMinimalOverlayShowChannels() const {
    // A negative difference means the deadline is still ahead. With a deadline at 12.0 s, a
    // request at 11.4 s gives -0.6 and is ignored, while one at 12.0 s gives 0 and passes. No
    // deadline also passes.
    if (const auto deadline = minimalOverlayGraceDeadline.get();
        deadline && liveScreenNow().timeIntervalSince(*deadline) < 0) {
        videoInputLogger.info("↘️ Minimal overlay request ignored (grace window)");
        return;
    }
    minimalOverlayGraceDeadline.set(std::nullopt);
    // The category is chosen before the focus moves, because focusOnNextChannel takes its list
    // from surfingChannels, which starts from the selected category.
    openGuideOnPlayingCategory();
    coordinator().showMenus(true);
    focusOnNextChannel();
}

void LiveTVView::showMenusAndStartTimer() const {
    const auto state = coordinator().overlayState.get();
    if (state == LiveTVOverlayState::loading) return;
    // handleFocusChange calls this on focus moves inside the open menus. Reopening the guide then
    // would pull the viewer back from the category being browsed to the playing one.
    if (state != LiveTVOverlayState::menus) openGuideOnPlayingCategory();
    coordinator().showMenus(isVideoShowing());
}

// Moves both the screen's active category and the view model's selection to the playing channel's
// category. With no selected channel, or no category for it, both stay as they are.
void LiveTVView::openGuideOnPlayingCategory() const {
    const auto selected = *model().selectedChannel.snapshot();
    if (!selected) return;
    const auto category = model().categoryToFocus(*selected);
    if (!category) return;
    if (activeCategory->title != category->title) setActiveCategory(*category);
    // The view model's full selection returns at once when the category is already selected and loaded.
    model().selectCategory(*category);
    log().info("📂 Guide opening on '" + category->title + "' for " + selected->name);
}

// Ignored while the video is hidden. Loading becomes the minimal overlay, hidden stays hidden, and
// minimal or menus are shown again as they are. Unlike presentOverlay, this sets no grace
// deadline.
void LiveTVView::handlePlaybackReady() const {
    if (!isVideoShowing()) return;
    model().startSustainedPlaybackTracking();
    switch (coordinator().overlayState.get()) {
        case LiveTVOverlayState::hidden:
            break;
        case LiveTVOverlayState::loading:
            coordinator().showMinimalOverlay(false);
            break;
        case LiveTVOverlayState::minimal:
            coordinator().showMinimalOverlay(true);
            break;
        case LiveTVOverlayState::menus:
            coordinator().showMenus(isVideoShowing());
            break;
    }
}

void LiveTVView::handleNowPlayingCardSelect() const {
    setFocus(std::nullopt);
    showSidebar.set(false);
    presentOverlay();
}

void LiveTVView::handleOverlayStateChange(LiveTVOverlayState state) const {
    // Read before the next line overwrites it: the old flag tells further down whether the menus
    // are being left and a guide session has to end.
    const bool menusWereVisible = overlayState.get() && overlayState->isMenuVisible.get();
    if (overlayState.get()) overlayState->isMenuVisible = (state == LiveTVOverlayState::menus);
    if (state == LiveTVOverlayState::menus) {
        model().beginGuideSession(activeCategory->title);
        // Dropping the list kept for channel up and down makes the next quickChannelSwitch build a
        // new one, from the category chosen in the menus by then.
        surfingChannelList.set(std::nullopt);
        model().resumeProgramRefreshTimer();
        if (model().selectedChannel.snapshot()->has_value()) {
            openGuideOnPlayingCategory();
        } else {
            // With nothing playing, the view model is brought in line with the active category,
            // unless it already has that title selected.
            const auto selected = *model().selectedCategory.snapshot();
            if (!selected || selected->title != activeCategory->title) model().focusCategory(*activeCategory);
        }
        // The delayed call holds its own copy of the view. Its handle is discarded, so it cannot
        // be cancelled; focusPlayingChannelInMenus checks the overlay state again when it runs.
        auto view = *this;
        (void)dispatch::asyncAfter(dispatch::mainExecutor(), std::chrono::milliseconds(200),
                                   [view] { view.focusPlayingChannelInMenus(); });
        return;
    }
    // Ends the session on a move such as menus to minimal, but not on loading to hidden, where no
    // menus were up.
    if (menusWereVisible) model().endGuideSession();
    switch (state) {
        case LiveTVOverlayState::hidden:
            minimalOverlayGraceDeadline.set(std::nullopt);
            if (isVideoShowing()) setFocus(FocusableElement::videoPlayer());
            break;
        case LiveTVOverlayState::loading:
            if (focusedElement.get()) setFocus(std::nullopt);
            break;
        default:
            break;
    }
}

void LiveTVView::focusPlayingChannelInMenus() const {
    if (coordinator().overlayState.get() != LiveTVOverlayState::menus) return;
    const auto& focus = focusedElement.get();
    // Focus may be moved when it is unset, on the picture, or on the active category. A viewer who
    // reached a channel or another category within the delay is left there.
    bool movable = !focus || focus->as<FocusableElement::VideoPlayer>();
    if (const auto* category = focus ? focus->as<FocusableElement::Category>() : nullptr)
        movable = category->title == activeCategory->title;
    if (!movable) return;
    if (const auto selected = *model().selectedChannel.snapshot()) {
        setFocus(FocusableElement::channel(selected->id));
        return;
    }
    // Without a playing channel the first one of the category takes the focus; an empty category
    // leaves the focus unchanged.
    const auto list = model().selectedCategoryChannels.get();
    if (!list.empty()) setFocus(FocusableElement::channel(list.front().id));
}

void LiveTVView::handleFocusChange(const std::optional<FocusableElement>& old,
                                   const std::optional<FocusableElement>& now) const {
    if (!now) return;
    // Focus arriving from nowhere (no old element), or before an active category has a title, does
    // not switch category. Otherwise the focused title is looked up among the current categories,
    // and an unknown title changes nothing.
    if (const auto* category = now->as<FocusableElement::Category>();
        category && old && !activeCategory->title.empty()) {
        for (const auto& c : model().categoriesWithRecent.get()) {
            if (c.title != category->title) continue;
            setActiveCategory(c);
            const auto selected = *model().selectedCategory.snapshot();
            if (!selected || selected->title != c.title) model().focusCategory(c);
            break;
        }
    }
    if (const auto* channel = now->as<FocusableElement::Channel>()) lastChannelFocused.set(channel->id);
    // Moving through categories or channels in the open menus shows the menus again; the same
    // focus under another overlay state must not open them.
    if (coordinator().overlayState.get() == LiveTVOverlayState::menus &&
        (now->as<FocusableElement::Category>() || now->as<FocusableElement::Channel>()))
        showMenusAndStartTimer();
}

}  // namespace orvane
