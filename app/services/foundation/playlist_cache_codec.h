#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/date.h"

namespace orvane {

struct PlaylistData;

// The text of a playlist's cache file, written and read without building a JSON tree: a big
// playlist's file is tens of megabytes, and the general JSON coder spends most of its time on the
// tree. The text is exactly what the JSON encoder writes for the same entry (keys in the same order,
// absent values left out, the same escapes and number forms), so files written either way read
// either way. The rare large parts of a channel (programmes, announced tracks) go through the JSON
// coder on their own.
class PlaylistCacheCodec {
public:
    struct Entry {
        PlaylistData* data = nullptr;  // filled in place
        foundation::Date timestamp;
        foundation::Date expiresAt;
        std::string version;
        std::optional<std::string> checksum;
    };

    PlaylistCacheCodec() = delete;

    // The cache entry { data, timestamp, expiresAt, version, checksum? } as JSON text. Throws what
    // the JSON encoder throws for a value it cannot write (a date that is not finite).
    static std::string encode(const PlaylistData& data, foundation::Date timestamp, foundation::Date expiresAt,
                              std::string_view version, const std::optional<std::string>& checksum);

    // Reads an entry into `entry` (whose `data` must be set). False when the text is not JSON or is
    // not shaped as this reader expects (a missing or mistyped field, a value it does not take);
    // the caller then reads the text with the JSON decoder, which accepts what it accepts and
    // reports what it refuses. `entry.data` is left in an unspecified state then.
    static bool decode(std::string_view text, Entry& entry);
};

}  // namespace orvane
