#pragma once

#include <memory>
#include <vector>

#include "app/model/playlist/category.h"
#include "platform/combine/published.h"

namespace orvane {

class LiveTVViewModel;

// What the live menus over the video read and ask of the live-TV state besides the two menu
// forms' own models: the displayed categories (with the recents and favourites entries), category
// selection, and the guide refresh that runs while the menus are up. Main thread only.
class LiveTVOverlayMenusModel : public combine::ObservableObject {
public:
    ~LiveTVOverlayMenusModel() override = default;

    combine::Published<std::vector<Category>> categoriesWithRecent{this};

    virtual void selectCategory(const Category& category) = 0;
    // Refreshes the selected category's guide now and then every 90 seconds until stopped.
    virtual void startOverlayEPGRefresh() = 0;
    virtual void stopOverlayEPGRefresh() = 0;
    virtual void endGuideSession() = 0;

    // Over the live-TV view model, which it keeps alive; the categories follow its own.
    static std::shared_ptr<LiveTVOverlayMenusModel> over(std::shared_ptr<LiveTVViewModel> viewModel);
};

}  // namespace orvane
