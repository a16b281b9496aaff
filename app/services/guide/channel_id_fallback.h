#pragma once

// When a channel finds no programmes under its id, the read service asks again under the id with
// its picture-quality suffix removed ("News 24 HD" is asked for as "News 24").

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The id itself first, then at most one candidate; empty for an empty id.
std::vector<std::string> fallbackChannelIds(std::string_view id);

}  // namespace orvane
