#pragma once

#include <memory>

#include "app/views/livescreen/live_tv_overlay_layer_views.h"
#include "app/views/livetv/live_tv_guide_model.h"
#include "platform/ui/view.h"

namespace orvane {

class LiveTVBrowsingAdapter;

// The compact guide's model over the live screen's channel list adapter: the same selection,
// channels and guide reads the browse panel uses.
class LiveTVCompactGuideSource final : public LiveTVGuideModel {
public:
    explicit LiveTVCompactGuideSource(std::shared_ptr<LiveTVBrowsingAdapter> browsing);

    std::shared_ptr<const std::vector<Channel>> selectedCategoryChannels() const override;
    bool isLoadingChannels() const override;
    std::optional<std::string> selectedCategoryTitle() const override;
    std::optional<Channel> selectedChannel() const override;
    std::optional<Channel> miniPlayerChannel() const override;
    void selectCategory(const Category& category) override;
    void rememberTuneInCategory(const Channel& channel) override;
    void requestGuideForVisibleChannel(const Channel& channel) override;

private:
    std::shared_ptr<LiveTVBrowsingAdapter> browsing_;
    combine::AnyCancellable forwarding_;
};

// The browsing menus over the playing video (the channel list or the compact guide, with the clock
// and a back button), built from what the overlay layer hands over.
ui::AnyView liveMenusOverlay(const LiveTVOverlayLayerMenusInputs& inputs);

}  // namespace orvane
