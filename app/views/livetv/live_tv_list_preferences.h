#pragma once

// The profile's preferences the channel list reads and the category sheet writes: the category
// order and hidden categories (by title), hidden channels, the row look. The profile preferences
// manager implements the store; tests record the writes. Main thread only.

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/combine/published.h"
#include "platform/foundation/uuid.h"

namespace orvane {

enum class TVOSChannelRowSpacingPreference { compact, snug, default_, comfortable, spacious };

// The bottom inset of a channel row for the spacing preference, in points.
double channelRowBottomInset(TVOSChannelRowSpacingPreference spacing);

class LiveTVListPreferences : public combine::ObservableObject {
public:
    static constexpr const char* categoryOrderKey = "CategoryOrder";
    static constexpr const char* hiddenCategoriesKey = "HiddenCategories";
    // Values whose JSON is larger than this are not written.
    static constexpr std::size_t maximumValueBytes = 512000;

    ~LiveTVListPreferences() override = default;

    // Empty: the playlist's own order.
    combine::Published<std::vector<std::string>> categoryOrder{this};
    combine::Published<std::vector<std::string>> hiddenCategories{this};
    combine::Published<std::unordered_set<foundation::UUID>> hiddenChannelIds{this};
    combine::Published<bool> useChannelHeroMode{this, false};
    combine::Published<TVOSChannelRowSpacingPreference> tvosChannelRowSpacingPreference{
        this, TVOSChannelRowSpacingPreference::default_};

    // Writes a list of texts under the key of the active profile's store; too large a value is
    // logged and skipped.
    void safeSet(const std::vector<std::string>& value, const std::string& key);
    // Drops repeats (first kept); publishes and writes only when the set differs.
    void setHiddenCategories(const std::vector<std::string>& titles);
    // Back to the playlist's order: empties the order and removes its stored value.
    void resetCategoryOrder();

protected:
    virtual void store(const std::string& key, const std::vector<std::string>& value) = 0;
    virtual void remove(const std::string& key) = 0;
};

}  // namespace orvane
