/*
 * Reduces the connection details of four source kinds to one user name and password pair, and
 * moves that pair to and from its keychain text: keychainText turns the JSON from encode into
 * Base64, and fromKeychainText undoes both steps through decode.
 */
#include "app/services/playlist/playlist_credentials.h"

#include "platform/foundation/codable.h"
#include "platform/foundation/data.h"
#include "platform/foundation/json_coder.h"

namespace orvane {

std::optional<PlaylistCredentials> PlaylistCredentials::from(const PlaylistConnectionDetails& details) {
    using D = PlaylistConnectionDetails;
    if (auto x = details.get<D::XtreamCodes>()) return PlaylistCredentials{x->username, x->password};
    if (auto p = details.get<D::Plex>()) return PlaylistCredentials{"", p->token};
    if (auto e = details.get<D::Emby>()) return PlaylistCredentials{e->userId, e->token};
    if (auto j = details.get<D::Jellyfin>()) return PlaylistCredentials{j->userId, j->token};
    return std::nullopt;
}

void PlaylistCredentials::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("username", username);
    c.encode("password", password);
}

PlaylistCredentials PlaylistCredentials::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    PlaylistCredentials out;
    // A missing key makes this throw, and fromKeychainText lets that error through to its caller.
    out.username = c.decode<std::string>("username");
    out.password = c.decode<std::string>("password");
    return out;
}

std::string PlaylistCredentials::keychainText() const {
    return foundation::JSONEncoder().encode(*this).base64EncodedString();
}

std::optional<PlaylistCredentials> PlaylistCredentials::fromKeychainText(const std::string& text) {
    auto bytes = foundation::Data::fromBase64(text);
    if (!bytes) return std::nullopt;
    return foundation::JSONDecoder().decode<PlaylistCredentials>(*bytes);
}

// The same string names the keychain item and the backup entry, so changing the prefix would
// orphan credentials already stored under it.
std::string playlistCredentialsKey(const foundation::UUID& playlistId) {
    return "playlist_credentials_" + playlistId.uuidString();
}

}  // namespace orvane
