// The category the screen shows stays one that exists: re-bound by title when the list changes,
// the first one at first showing or when the shown one is gone, and Recents refreshed in place.

#include "app/services/foundation/iptv_logger.h"
#include "app/views/livescreen/live_tv_view.h"

namespace orvane {

namespace {

bool selectedTitleDiffers(const LiveTVViewModel& model, const std::string& title) {
    const auto selected = *model.selectedCategory.snapshot();
    return !selected || selected->title != title;
}

}  // namespace

void LiveTVView::reconcileActiveCategory(const std::vector<Category>& categories) const {
    surfingChannelList.set(std::nullopt);
    if (isInEPGMode.get()) return;
    if (categories.empty()) return;
    const Category& first = categories.front();
    const std::string activeTitle = activeCategory->title;
    if (!activeTitle.empty()) {
        for (const auto& category : categories) {
            if (category.title != activeTitle) continue;
            setActiveCategory(category);
            if (selectedTitleDiffers(model(), category.title)) model().focusCategory(category);
            return;
        }
        log().debug("📂 Active category '" + activeTitle + "' no longer exists, falling back to: " + first.title);
        setActiveCategory(first);
        setFocus(FocusableElement::category(first.title));
        model().selectCategory(first);
        return;
    }
    log().debug("📂 Setting initial category: " + first.title);
    setActiveCategory(first);
    model().selectCategory(first);
    log().debug("📂 Called selectCategory for initial category");
}

void LiveTVView::refreshRecentsCategory() const {
    if (isInEPGMode.get()) return;
    if (activeCategory->title != LiveTVViewModel::recentsCategoryTitle) return;
    // Recent channels resolved against the loaded list: none while nothing is loaded.
    auto recents = model().channels.snapshot()->empty() ? std::vector<Channel>{} : model().recentChannelsForDisplay();
    if (!recents.empty()) {
        Category category;
        category.title = LiveTVViewModel::recentsCategoryTitle;
        category.channelCount = static_cast<std::int64_t>(recents.size());
        category.channels = std::move(recents);
        setActiveCategory(category);
        if (selectedTitleDiffers(model(), category.title)) model().focusCategory(category);
        return;
    }
    const auto categories = model().categoriesWithRecent.get();
    if (categories.empty()) return;
    const Category& first = categories.front();
    setActiveCategory(first);
    setFocus(FocusableElement::category(first.title));
    model().selectCategory(first);
}

}  // namespace orvane
