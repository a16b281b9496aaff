/*
 * Puts the live-TV view model behind the narrow interface that the menus over the video use.
 * Commands go straight through to the view model, while the category list is copied at
 * construction and then replaced each time the view model publishes a new one.
 */
#include "app/views/liveoverlay/live_tv_video_overlay_with_menus_model.h"

#include <utility>

#include "app/services/livetv/live_tv_view_model.h"
#include "platform/combine/cancellable.h"

namespace orvane {

namespace {

class ViewModelOverlayMenus final : public LiveTVOverlayMenusModel {
public:
    explicit ViewModelOverlayMenus(std::shared_ptr<LiveTVViewModel> model) : model_(std::move(model)) {
        categoriesWithRecent = model_->categoriesWithRecent.get();
        auto* self = this;  // the subscription ends with this object
        subscription_ = model_->categoriesWithRecent.publisher().sink(
            [self](const std::vector<Category>& categories) { self->categoriesWithRecent = categories; });
    }
    void selectCategory(const Category& category) override { model_->selectCategory(category); }
    void startOverlayEPGRefresh() override { model_->startOverlayEPGRefreshTimer(); }
    void stopOverlayEPGRefresh() override { model_->stopOverlayEPGRefreshTimer(); }
    void endGuideSession() override { model_->endGuideSession(); }

private:
    std::shared_ptr<LiveTVViewModel> model_;
    // Declared after the model, so it is destroyed first: the subscription ends while the
    // publisher and the list it writes to still exist.
    combine::AnyCancellable subscription_;
};

}  // namespace

std::shared_ptr<LiveTVOverlayMenusModel> LiveTVOverlayMenusModel::over(std::shared_ptr<LiveTVViewModel> viewModel) {
    return std::make_shared<ViewModelOverlayMenus>(std::move(viewModel));
}

}  // namespace orvane
