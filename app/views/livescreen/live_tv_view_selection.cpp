// What plays: a channel chosen on the screen (a row, the guide, a reminder, quick switching, the
// mini window, the end of multiview, the Home screen), and channel up and down over the picture.

#include <any>

#include "app/services/foundation/iptv_logger.h"
#include "app/views/livescreen/live_tv_view.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"

namespace orvane {

// Works in two steps. The screen turns to loading, video and focus at once; then a task waits for
// the view model's selection and sets the video and playing state again, as they may have changed
// during the wait.
void LiveTVView::selectChannel(const Channel& channel, bool fromHome, bool keepFocus) const {
    auto& c = coordinator();
    log().info("🎬 LiveTVView selectChannel requested: " + channel.name);
    // The coordinator stores on a later turn, so these still read the state before this call.
    const auto overlayBefore = c.overlayState.get();
    const bool wasVideoHidden = !c.showVideo.get();
    c.setPlaybackChannelId(channel.id);
    if (overlayBefore != LiveTVOverlayState::loading) c.setOverlayState(LiveTVOverlayState::loading, false);
    const auto mini = model().miniPlayerChannel.get();
    // True when the mini player already holds this channel. With A in the mini player, choosing A
    // expands it and choosing B does not; a choice from Home never counts as expanding.
    const bool expanding = !fromHome && mini && mini->id == channel.id;
    if (wasVideoHidden) {
        c.setShowVideo(true, expanding);
        if (!keepFocus) focusVideoPlayerIfShowing();
    } else if (!keepFocus) {
        // With the menus or the loading overlay up, focus goes to the channel's row; otherwise it
        // goes to the picture.
        if (overlayBefore == LiveTVOverlayState::menus || overlayBefore == LiveTVOverlayState::loading) {
            setFocus(FocusableElement::channel(channel.id));
        } else {
            focusVideoPlayerIfShowing();
        }
    }
    c.setPlaying(true);

    // The task resumes after this call has returned, so it works on copies of the view and the
    // channel.
    auto view = *this;
    dispatch::spawn(dispatch::mainExecutor(),
                    [view, channel, wasVideoHidden, expanding, fromHome, keepFocus]() -> dispatch::Task<void> {
                        co_await view.model().selectChannel(channel);
                        auto& coordinator = view.coordinator();
                        if (wasVideoHidden) {
                            coordinator.setShowVideo(true, expanding);
                            // In the other cases the loading overlay is left for
                            // handlePlaybackReady to turn into the minimal one.
                            if (!fromHome) coordinator.showMinimalOverlay(true);
                        }
                        coordinator.setPlaying(true);
                        if (expanding) view.model().startSustainedPlaybackTracking();
                        // Asked again because the earlier request does nothing while showVideo
                        // still reads false.
                        if (!keepFocus) view.focusVideoPlayerIfShowing();
                    });
}

void LiveTVView::focusVideoPlayerIfShowing() const {
    if (coordinator().showVideo.get()) setFocus(FocusableElement::videoPlayer());
}

// Picks the list that channel up and down runs through: the selected category, the playing
// channel's own category, or as a last resort all channels after filtering.
std::vector<Channel> LiveTVView::surfingChannels() const {
    auto& m = model();
    const auto selected = *m.selectedChannel.snapshot();
    const auto inCategory = m.selectedCategoryChannels.get();
    if (selected) {
        bool listed = false;
        for (const auto& ch : inCategory)
            if (ch.id == selected->id) {
                listed = true;
                break;
            }
        // The recents are not stepped through: a channel with category News that was opened from
        // them surfs through News. The same holds for a playing channel missing from the selected
        // category.
        if (!listed || activeCategory->title == LiveTVViewModel::recentsCategoryTitle) {
            for (const auto& category : m.categoriesWithRecent.get())
                if (category.title == selected->category) return m.channelsForCategory(category.title);
        }
    }
    if (!inCategory.empty()) return inCategory;
    return m.filterHiddenAndAdultChannels(*m.channels.snapshot());
}

void LiveTVView::quickChannelSwitch(int step, bool keepFocus) const {
    std::vector<Channel> list;
    // The list is kept after the first step, so a run of steps follows one order even if the
    // selected category changes. An empty list counts as none.
    if (surfingChannelList.get() && !surfingChannelList.get()->empty()) {
        list = *surfingChannelList.get();
    } else {
        list = surfingChannels();
        if (list.empty()) return;
        surfingChannelList.set(list);
    }
    const auto selected = *model().selectedChannel.snapshot();
    std::optional<std::size_t> index;
    if (selected)
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == selected->id) {
                index = i;
                break;
            }
    // A playing channel missing from the list, or none at all, starts at the first entry whatever
    // the step.
    if (!index) {
        selectChannel(list.front(), false, keepFocus);
        presentOverlay();
        return;
    }
    const auto n = static_cast<long long>(list.size());
    // Wraps at both ends. The remainder keeps the sign of a negative number, hence the added n:
    // with 5 channels, index 0 and step -1 give (-1 + 5) % 5 = 4, and index 4 with step 1 gives 0.
    // The signed type keeps the sum from wrapping as unsigned.
    const auto target = static_cast<std::size_t>(((static_cast<long long>(*index) + step) % n + n) % n);
    const Channel& channel = list[target];
    log().info(std::string("📺 Quick Channel Switch: ") + (step < 1 ? "Previous" : "Next") + " -> " + channel.name);
    selectChannel(channel, false, keepFocus);
    presentOverlay();
}

void LiveTVView::handleStepChannelNotification(const foundation::Notification& notification) const {
    if (!model().selectedChannel.snapshot()->has_value()) return;
    int step = 1;
    if (auto it = notification.userInfo.find("offset"); it != notification.userInfo.end()) {
        // any_cast matches the exact type, so each integer width is tried in turn; the pointer
        // form gives null on a mismatch instead of throwing. An offset of another type, or none,
        // leaves the step at 1.
        if (const auto* value = std::any_cast<int>(&it->second)) {
            step = *value;
        } else if (const auto* wide = std::any_cast<long>(&it->second)) {
            step = static_cast<int>(*wide);
        } else if (const auto* wider = std::any_cast<long long>(&it->second)) {
            step = static_cast<int>(*wider);
        }
    }
    if (step == 0) return;
    quickChannelSwitch(step, false);
}

// Focuses the channel after the playing one without selecting it. In A, B, C, playing B focuses C;
// playing C, or a channel not in the list, focuses A.
void LiveTVView::focusOnNextChannel() const {
    const auto list = surfingChannels();
    if (list.empty()) return;
    if (const auto selected = *model().selectedChannel.snapshot()) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (list[k].id != selected->id) continue;
            if (k + 1 < list.size()) {
                setFocus(FocusableElement::channel(list[k + 1].id));
                return;
            }
            break;
        }
    }
    setFocus(FocusableElement::channel(list.front().id));
}

}  // namespace orvane
