#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/combine/published.h"

namespace orvane {

// What the subtitle state needs of the system player: one option of an item's legible group
// (options are compared by identity, as the platform's objects are), the group, and an item that
// reports and applies the selection in a group. The system-player host adapts its player item.
struct SubtitleSelectionOption {
    std::string displayName;
    std::optional<std::string> extendedLanguageTag;
};
using SubtitleSelectionOptionRef = std::shared_ptr<const SubtitleSelectionOption>;

struct SubtitleSelectionGroup {
    std::vector<SubtitleSelectionOptionRef> options;
};

class SubtitleSelectableItem {
public:
    virtual ~SubtitleSelectableItem() = default;
    // The option selected in `group`, or nullptr (subtitles off).
    virtual SubtitleSelectionOptionRef selectedMediaOption(const SubtitleSelectionGroup& group) const = 0;
    // Selects `option` (nullptr: off) in `group`.
    virtual void selectMediaOption(const SubtitleSelectionOptionRef& option, const SubtitleSelectionGroup& group) = 0;
};

// The system player's subtitle options and the one selected, where the live-TV overlay's track menu
// finds them without knowing the host. The host attaches an item's loaded group and resets the
// state when it gives the item up. Main thread only.
class AVPlayerSubtitleState : public combine::ObservableObject {
public:
    static AVPlayerSubtitleState& shared();
    AVPlayerSubtitleState() = default;

    combine::Published<std::vector<SubtitleSelectionOptionRef>> availableOptions{this};
    combine::Published<SubtitleSelectionOptionRef> selectedOption{this};

    // Held weakly: the state never keeps an item alive.
    std::weak_ptr<SubtitleSelectableItem> playerItem;
    std::shared_ptr<const SubtitleSelectionGroup> mediaSelectionGroup;

    void attach(const std::shared_ptr<SubtitleSelectableItem>& item,
                std::shared_ptr<const SubtitleSelectionGroup> group);
    void reset();

    // The track menu's choice: applies `option` (nullptr: off) through the held item and group and
    // records it; nothing when the item is gone or no group is held. Returns whether it applied.
    bool choose(const SubtitleSelectionOptionRef& option);
};

}  // namespace orvane
