#pragma once

#include <optional>
#include <string>

namespace orvane {

// Which player a zoom or aspect mode belongs to.
enum class PlayerDisplayKind { live, vod };

// The zoom and aspect modes the players remember per profile, stored as the callers' mode names.
// Any thread (callers are main-thread views and controllers).
std::optional<std::string> playerDisplayZoomMode(PlayerDisplayKind kind);
std::optional<std::string> playerDisplayAspectMode(PlayerDisplayKind kind);
void setPlayerDisplayZoomMode(const std::string& mode, PlayerDisplayKind kind);
void setPlayerDisplayAspectMode(const std::string& mode, PlayerDisplayKind kind);

}  // namespace orvane
