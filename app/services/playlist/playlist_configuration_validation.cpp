/*
 * Runs the model's own check on a playlist configuration between two debug lines, and reshapes the
 * errors it finds into the list that a refused save carries.
 */
#include "app/services/playlist/playlist_configuration_validation.h"

namespace orvane {

PlaylistValidationResult validatePlaylistConfiguration(const MultiPlaylistConfiguration& configuration,
                                                       const oslog::Logger& logger) {
    logger.debug("Validating playlist configuration: %s", configuration.name);
    // The single argument picks the overload without a logger, so this does not call itself.
    PlaylistValidationResult result = validatePlaylistConfiguration(configuration);
    logger.debug("Validation completed. Valid: %s, Errors: %ld, Warnings: %ld", result.isValid ? "true" : "false",
                 static_cast<long>(result.errors.size()), static_cast<long>(result.warnings.size()));
    return result;
}

std::vector<MultiPlaylistValidationError> validationFailures(const PlaylistValidationResult& result) {
    std::vector<MultiPlaylistValidationError> out;
    out.reserve(result.errors.size());
    for (const auto& error : result.errors)
        out.push_back({foundation::UUID(), error.field, error.message, std::nullopt});
    return out;
}

}  // namespace orvane
