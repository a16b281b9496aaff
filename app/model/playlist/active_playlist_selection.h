#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "app/model/playlist/playlist_source.h"
#include "platform/foundation/uuid.h"

namespace foundation {
class Encoder;
class Decoder;
}  // namespace foundation

namespace orvane {

// Which playlist serves Live TV and which one is the default for VOD; both may be unset.
struct ActivePlaylistSelection {
    std::optional<foundation::UUID> liveTVPlaylistId;
    std::optional<foundation::UUID> vodPlaylistId;

    void encode(foundation::Encoder& encoder) const;
    static ActivePlaylistSelection decode(foundation::Decoder& decoder);
};

// Whether a playlist should become the default VOD playlist.
struct DefaultVODSelectionRequest {
    foundation::UUID id;
    foundation::UUID playlistId;
    std::string playlistName;

    DefaultVODSelectionRequest(foundation::UUID playlistId, std::string playlistName)
        : playlistId(playlistId), playlistName(std::move(playlistName)) {}
};

// Raised when VOD content was found on an Xtream playlist.
struct VODDetectionRequest {
    foundation::UUID id;
    foundation::UUID playlistId;
    std::string playlistName;
    XtreamCredentials xtreamCredentials;

    VODDetectionRequest(foundation::UUID playlistId, std::string playlistName, XtreamCredentials credentials)
        : playlistId(playlistId), playlistName(std::move(playlistName)), xtreamCredentials(std::move(credentials)) {}
};

// A finding of the playlist validator that makes the playlist invalid; can be thrown.
class ModelValidationError : public std::runtime_error {
public:
    static constexpr const char* defaultCode = "validation_error";

    ModelValidationError(std::string field, std::string message, std::string code = defaultCode)
        : std::runtime_error(message), field(std::move(field)), message(std::move(message)), code(std::move(code)) {}

    foundation::UUID id;
    std::string field;
    std::string message;
    std::string code;
};

// A finding that does not make the playlist invalid.
struct ValidationWarning {
    static constexpr const char* defaultCode = "validation_warning";

    ValidationWarning(std::string field, std::string message, std::string code = defaultCode)
        : field(std::move(field)), message(std::move(message)), code(std::move(code)) {}

    foundation::UUID id;
    std::string field;
    std::string message;
    std::string code;
};

}  // namespace orvane
