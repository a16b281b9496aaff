/*
 * Stores the selection as a keyed object in which an unset id leaves no key. Decoding reads the
 * same two keys as optional, so a missing one comes back as unset instead of failing.
 */
#include "app/model/playlist/active_playlist_selection.h"

#include "platform/foundation/codable.h"

namespace orvane {

void ActivePlaylistSelection::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("liveTVPlaylistId", liveTVPlaylistId);
    c.encodeIfPresent("vodPlaylistId", vodPlaylistId);
}

ActivePlaylistSelection ActivePlaylistSelection::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    ActivePlaylistSelection v;
    v.liveTVPlaylistId = c.decodeIfPresent<foundation::UUID>("liveTVPlaylistId");
    v.vodPlaylistId = c.decodeIfPresent<foundation::UUID>("vodPlaylistId");
    return v;
}

}  // namespace orvane
