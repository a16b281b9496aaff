#pragma once

#include <optional>
#include <string>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "platform/foundation/uuid.h"

namespace foundation {
class Encoder;
class Decoder;
}  // namespace foundation

namespace orvane {

// The secrets of one configured playlist, kept apart from its stored record: an Xtream account's
// user name and password, or a media server's user id (empty for Plex) and access token.
struct PlaylistCredentials {
    std::string username;
    std::string password;

    bool operator==(const PlaylistCredentials&) const = default;

    // The secrets of a playlist's connection details; nothing for M3U and add-on playlists.
    static std::optional<PlaylistCredentials> from(const PlaylistConnectionDetails& details);

    // {"username": ..., "password": ...}, both keys required.
    void encode(foundation::Encoder& encoder) const;
    static PlaylistCredentials decode(foundation::Decoder& decoder);

    // The keychain form: standard Base64 (padded, one line) of the JSON object.
    std::string keychainText() const;
    // Reads the keychain form. nullopt when the text is not strict Base64 (the item is treated as
    // missing); throws foundation::DecodingError when the Base64 holds JSON of another shape.
    static std::optional<PlaylistCredentials> fromKeychainText(const std::string& text);
};

// The keychain account and backup key of a playlist's credentials.
std::string playlistCredentialsKey(const foundation::UUID& playlistId);

}  // namespace orvane
