#pragma once

#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/model/playlist/playlist_validation.h"
#include "app/services/playlist/multi_playlist_error.h"
#include "platform/oslog/logger.h"

namespace orvane {

// Checks one configuration for saving, with the store's log lines around the model's findings.
// Never fails and changes nothing.
PlaylistValidationResult validatePlaylistConfiguration(const MultiPlaylistConfiguration& configuration,
                                                       const oslog::Logger& logger);

// The findings a failed save carries: each error's field and message under a fresh id, no code;
// warnings are dropped.
std::vector<MultiPlaylistValidationError> validationFailures(const PlaylistValidationResult& result);

}  // namespace orvane
