/*
 * Feeds the browsing menus over the video from the live screen's view model. The menus' model, the
 * channel list adapter and the compact guide's source are made together and cached for the current
 * view model, and each render copies them with the layer's inputs into a new menus view. The
 * guide's source keeps no channel state of its own: it reads and writes through the adapter, so
 * the list and the guide share one selection.
 */
#include "app/views/livescreen/live_tv_menus_overlay.h"

#include "app/views/liveoverlay/live_tv_video_overlay_with_menus.h"
#include "app/views/liveoverlay/live_tv_video_overlay_with_menus_model.h"
#include "app/views/livescreen/live_tv_browsing_adapter.h"
#include "app/views/livetv/live_tv_channel_stores.h"

namespace orvane {

LiveTVCompactGuideSource::LiveTVCompactGuideSource(std::shared_ptr<LiveTVBrowsingAdapter> browsing)
    : browsing_(std::move(browsing)) {
    // A change of the list's state is a change of this model's.
    forwarding_ = browsing_->objectWillChange.sink([this](const combine::Void&) { objectWillChange.send(); });
}

// Copies the list on each call: the caller holds a snapshot that later changes do not touch, and
// two calls give different pointers even for equal lists.
std::shared_ptr<const std::vector<Channel>> LiveTVCompactGuideSource::selectedCategoryChannels() const {
    return std::make_shared<const std::vector<Channel>>(browsing_->selectedCategoryChannels.get());
}
bool LiveTVCompactGuideSource::isLoadingChannels() const { return browsing_->isLoadingChannels.get(); }
std::optional<std::string> LiveTVCompactGuideSource::selectedCategoryTitle() const {
    if (auto category = browsing_->selectedCategory.get()) return category->title;
    return std::nullopt;
}
std::optional<Channel> LiveTVCompactGuideSource::selectedChannel() const { return browsing_->selectedChannel.get(); }
std::optional<Channel> LiveTVCompactGuideSource::miniPlayerChannel() const {
    return browsing_->miniPlayerChannel.get();
}
void LiveTVCompactGuideSource::selectCategory(const Category& category) { browsing_->selectCategory(category); }
void LiveTVCompactGuideSource::rememberTuneInCategory(const Channel& channel) {
    browsing_->rememberTuneInCategory(channel);
}
void LiveTVCompactGuideSource::requestGuideForVisibleChannel(const Channel& channel) {
    browsing_->channelDidAppear(channel);
}

namespace {

// The menus' models of the screen's view model, made once per view model (one live screen at a
// time), so their observation and the guide refresh survive re-renders.
struct MenusModels {
    // Weak, so this field does not keep the view model alive. Once the model is gone it locks to
    // null, so a new model at the same address is not mistaken for the old one.
    std::weak_ptr<LiveTVViewModel> owner;
    std::shared_ptr<LiveTVOverlayMenusModel> menus;
    std::shared_ptr<LiveTVBrowsingAdapter> browsing;
    std::shared_ptr<LiveTVCompactGuideSource> guide;
};

// Holds one entry: asking for model A, then B, then A again builds three sets. The reference
// points at the static entry, so a later call with another model changes what it shows.
const MenusModels& menusModelsFor(const std::shared_ptr<LiveTVViewModel>& model) {
    static MenusModels cached;
    if (cached.owner.lock() != model) {
        cached.owner = model;
        cached.menus = LiveTVOverlayMenusModel::over(model);
        cached.browsing = LiveTVBrowsingAdapter::forModel(model);
        // Built over the adapter stored just above, so it has to come after it.
        cached.guide = std::make_shared<LiveTVCompactGuideSource>(cached.browsing);
    }
    return cached;
}

}  // namespace

ui::AnyView liveMenusOverlay(const LiveTVOverlayLayerMenusInputs& in) {
    // Returns before the cache is touched, so a missing model does not discard the cached set.
    if (!in.viewModel) return ui::AnyView();
    const MenusModels& models = menusModelsFor(in.viewModel);
    LiveTVVideoOverlayWithMenus menus;
    menus.currentTab = in.currentTab;
    menus.showSidebar = in.showSidebar;
    menus.focusedElement = in.focusedElement;
    menus.nowPlayingOverlayVisible = in.nowPlayingOverlayVisible;
    menus.activeCategory = in.activeCategory;
    menus.viewModel = models.menus;
    menus.isPlaying = in.isPlaying;
    menus.selectChannel = in.selectChannel;
    menus.enterEPGMode = in.enterEPGMode;
    menus.onNowPlayingCardSelect = in.onNowPlayingCardSelect;
    menus.onBack = in.onBack;
    menus.selection = in.selection;
    menus.isBrowsingMode = in.isBrowsingMode;
    menus.onCloseGuide = in.onCloseGuide;
    menus.onGuideOpened = in.onGuideOpened;
    menus.browsing = std::static_pointer_cast<LiveTVBrowsing>(models.browsing);
    menus.guide = std::static_pointer_cast<LiveTVGuideModel>(models.guide);
    menus.listPreferences = models.browsing->listPreferences();
    menus.channelPreferences = ChannelPreferencesStore::shared();
    menus.reminders = in.reminders;
    return ui::AnyView(menus);
}

}  // namespace orvane
