/*
 * Mirrors the subtitle choices of one player item into published values: attach fills them from
 * the item and its group, choose passes a selection on to the item, and reset empties them.
 */
#include "app/services/nowplaying/av_player_subtitle_state.h"

namespace orvane {

AVPlayerSubtitleState& AVPlayerSubtitleState::shared() {
    static AVPlayerSubtitleState* state = new AVPlayerSubtitleState();
    return *state;
}

void AVPlayerSubtitleState::attach(const std::shared_ptr<SubtitleSelectableItem>& item,
                                   std::shared_ptr<const SubtitleSelectionGroup> group) {
    playerItem = item;
    mediaSelectionGroup = std::move(group);
    // Published before the selection, so a subscriber told of a new selection already finds its
    // list of options.
    availableOptions = mediaSelectionGroup ? mediaSelectionGroup->options : std::vector<SubtitleSelectionOptionRef>{};
    selectedOption = item && mediaSelectionGroup ? item->selectedMediaOption(*mediaSelectionGroup) : nullptr;
}

void AVPlayerSubtitleState::reset() {
    playerItem.reset();
    mediaSelectionGroup.reset();
    availableOptions = std::vector<SubtitleSelectionOptionRef>{};
    selectedOption = SubtitleSelectionOptionRef();
}

bool AVPlayerSubtitleState::choose(const SubtitleSelectionOptionRef& option) {
    auto item = playerItem.lock();
    if (!item || !mediaSelectionGroup) return false;
    // The item is changed first, so subscribers to selectedOption hear of a choice already passed
    // on.
    item->selectMediaOption(option, *mediaSelectionGroup);
    selectedOption = option;
    return true;
}

}  // namespace orvane
