#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/views/design/layout_modifiers.h"
#include "platform/ui/text.h"

namespace orvane {

// The season-and-episode code ("S1E3", or with a separator "S1 • E3") and the title unchanged.
std::pair<std::optional<std::string>, std::string> episodeCodeLabel(std::optional<int> season,
                                                                    std::optional<int> episode, std::string title,
                                                                    const std::string& separator);

// Whether the text is exactly "S", digits, "E", digits (any Unicode digits count).
bool isEpisodeCode(const std::string& text);

// The title line led by the code: the code bold and white, the title semibold in the detail
// colour, three spaces between; nothing when both are empty.
std::optional<ui::Text> episodeLabelText(const std::optional<std::string>& code, const std::string& title,
                                         ui::Float size);

}  // namespace orvane
