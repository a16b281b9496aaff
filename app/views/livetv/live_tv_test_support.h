/*
 * Stands in for the guide model without any logic of its own: the getters return whatever the test
 * last put into the published fields, and the request methods append to the records. A request
 * does not change the published state unless the test supplies onSelectCategory to do so.
 */
#pragma once

// A live-TV state for tests of the overlay's guide panels: published values the test sets, and a
// record of the requests the panels made.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/livetv/live_tv_guide_model.h"

namespace orvane::testing {

class RecordingLiveTVGuideModel final : public LiveTVGuideModel {
public:
    // Starts as an empty list and not a null pointer, so a panel can dereference it before the
    // test sets channels.
    combine::Published<std::shared_ptr<const std::vector<Channel>>> channels{
        this, std::make_shared<const std::vector<Channel>>()};
    combine::Published<bool> loading{this, false};
    combine::Published<std::optional<std::string>> categoryTitle{this};
    combine::Published<std::optional<Channel>> selected{this};
    combine::Published<std::optional<Channel>> miniPlayer{this};

    std::vector<std::string> calls;  // "select <title>", "remember <name>"
    std::vector<std::string> guideRequests;
    std::function<void(const Category&)> onSelectCategory;  // runs inside selectCategory

    std::shared_ptr<const std::vector<Channel>> selectedCategoryChannels() const override { return channels.get(); }
    bool isLoadingChannels() const override { return loading.get(); }
    std::optional<std::string> selectedCategoryTitle() const override { return categoryTitle.get(); }
    std::optional<Channel> selectedChannel() const override { return selected.get(); }
    std::optional<Channel> miniPlayerChannel() const override { return miniPlayer.get(); }

    void selectCategory(const Category& category) override {
        calls.push_back("select " + category.title);
        // Runs after the call is recorded, so the hook may inspect calls or change the published
        // fields as a real selection would.
        if (onSelectCategory) onSelectCategory(category);
    }
    void rememberTuneInCategory(const Channel& channel) override {
        // With no category title set, the request leaves no trace in calls.
        if (categoryTitle.get()) calls.push_back("remember " + channel.name + " in " + *categoryTitle.get());
    }
    void requestGuideForVisibleChannel(const Channel& channel) override { guideRequests.push_back(channel.name); }
};

}  // namespace orvane::testing
