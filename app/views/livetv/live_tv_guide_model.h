#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "platform/combine/published.h"

namespace orvane {

// What the live overlay's guide panels read and ask of the live-TV state: the selected category's
// channels, the loading flag, the selected and mini-player channels, and three requests. The live
// TV view model is adapted to it; it sends objectWillChange before any of these changes. Main thread.
class LiveTVGuideModel : public combine::ObservableObject {
public:
    virtual std::shared_ptr<const std::vector<Channel>> selectedCategoryChannels() const = 0;
    virtual bool isLoadingChannels() const = 0;
    virtual std::optional<std::string> selectedCategoryTitle() const = 0;
    virtual std::optional<Channel> selectedChannel() const = 0;
    virtual std::optional<Channel> miniPlayerChannel() const = 0;

    // Makes `category` the selected one and starts loading its guide data.
    virtual void selectCategory(const Category& category) = 0;
    // Records the channel with the selected category's title as where it was tuned in from.
    virtual void rememberTuneInCategory(const Channel& channel) = 0;
    // A row of `channel` came on screen: fetch its guide data if it needs some.
    virtual void requestGuideForVisibleChannel(const Channel& channel) = 0;
};

}  // namespace orvane
