// Reads arbitrary text as a playlist cache file with the cache's own codec and checks it against the
// JSON coder: text the JSON reader refuses is refused; an entry the codec reads is read the same by
// the JSON decoder; and writing it again gives the JSON encoder's text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/model/playlist/playlist_source.h"
#include "app/services/foundation/cache_manager.h"
#include "app/services/foundation/playlist_cache_codec.h"
#include "fuzz/fuzz_support.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/json_value.h"

namespace {

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_playlist_cache_codec", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    orvane::PlaylistData read;
    orvane::PlaylistCacheCodec::Entry header;
    header.data = &read;
    const bool fast = orvane::PlaylistCacheCodec::decode(text, header);
    if (!fast) return 0;
    check(foundation::JSONValue::parseIfValid(text).has_value(), "read text the JSON reader refuses");
    orvane::CacheEntry<orvane::PlaylistData> slow;
    try {
        slow = foundation::JSONDecoder().decode<orvane::CacheEntry<orvane::PlaylistData>>(text);
    } catch (const foundation::DecodingError&) {
        check(false, "read an entry the JSON decoder refuses");
    }
    check(slow.data.channels == read.channels, "channels differ from the JSON decoder's");
    check(slow.data.categories == read.categories && slow.data.source == read.source &&
              slow.data.epgUrl == read.epgUrl && slow.data.lastUpdated == read.lastUpdated &&
              slow.data.version == read.version,
          "playlist fields differ from the JSON decoder's");
    check(slow.timestamp == header.timestamp && slow.expiresAt == header.expiresAt && slow.version == header.version &&
              slow.checksum == header.checksum,
          "entry fields differ from the JSON decoder's");
    std::string expected;
    try {
        expected = foundation::JSONEncoder().encodeToString(slow);
    } catch (const std::exception&) {
        return 0;  // a value the encoder refuses (a date that is not finite)
    }
    check(orvane::PlaylistCacheCodec::encode(read, header.timestamp, header.expiresAt, header.version,
                                             header.checksum) == expected,
          "wrote other text than the JSON encoder");
    return 0;
}
