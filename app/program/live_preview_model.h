#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"
#include "platform/combine/published.h"
#include "platform/foundation/date.h"

namespace orvane {

// What the first screen shows until the Live TV screens exist: the active playlist's channels with
// their logos and what is on now and next. Main executor only.
class LivePreviewModel : public combine::ObservableObject {
public:
    enum class Phase { preparing, loading, ready, failed };

    struct Programme {
        std::string title;
        foundation::Date start;
        foundation::Date end;
        bool operator==(const Programme&) const = default;
    };
    struct Row {
        std::string name;
        std::string category;
        std::optional<std::string> logoURL;
        std::optional<Programme> now;
        std::optional<Programme> next;
        // The channel as the playlist gave it, for the player.
        Channel channel;
        bool operator==(const Row&) const = default;
    };

    combine::Published<Phase> phase{this, Phase::preparing};
    combine::Published<std::string> status{this, "Preparing the demo channels…"};
    combine::Published<std::string> playlistName{this, ""};
    combine::Published<std::vector<Row>> rows{this, {}};
    combine::Published<std::vector<std::string>> categories{this, {}};
    combine::Published<std::optional<std::string>> selectedCategory{this, std::nullopt};
    combine::Published<std::optional<std::size_t>> selectedRow{this, std::nullopt};
    // The channel shown full screen in the player, none while the list shows.
    combine::Published<std::optional<Channel>> playingChannel{this, std::nullopt};

    // The rows of the selected category (all when none is selected).
    std::vector<Row> visibleRows() const;
};

}  // namespace orvane
