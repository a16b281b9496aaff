#pragma once

#include <vector>

#include "app/model/playlist/active_playlist_selection.h"
#include "app/model/playlist/multi_playlist_configuration.h"

namespace orvane {

// The findings of checking one configured playlist: valid exactly when there is no error; each
// list in the order of the checks. The playlist store logs around this and never throws.
struct PlaylistValidationResult {
    bool isValid = true;
    std::vector<ModelValidationError> errors;
    std::vector<ValidationWarning> warnings;
};

PlaylistValidationResult validatePlaylistConfiguration(const MultiPlaylistConfiguration& configuration);

}  // namespace orvane
