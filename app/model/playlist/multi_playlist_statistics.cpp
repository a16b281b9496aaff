/*
 * Hashes, writes and reads the counts of a playlist load. Encoding and decoding name the same
 * eight keys, so a key changed on one side must change on the other or stored records no longer
 * read back. The hash takes its members from fields().
 */
#include "app/model/playlist/multi_playlist_statistics.h"

#include "app/model/playlist/model_hashing.h"
#include "platform/foundation/codable.h"

namespace orvane {

void MultiPlaylistStatistics::hashInto(Hasher& h) const { h.combineAll(fields()); }

void MultiPlaylistStatistics::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("channelCount", channelCount);
    c.encode("movieCount", movieCount);
    c.encode("tvShowCount", tvShowCount);
    c.encode("categoryCount", categoryCount);
    c.encode("lastUpdated", lastUpdated);
    // An unmeasured duration leaves the key out instead of writing null.
    c.encodeIfPresent("loadingDuration", loadingDuration);
    c.encode("hasErrors", hasErrors);
    c.encode("errorCount", errorCount);
}

MultiPlaylistStatistics MultiPlaylistStatistics::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    // A missing required key ends decoding with an error, so a partly filled value is not
    // returned.
    MultiPlaylistStatistics v;
    v.channelCount = c.decode<std::int64_t>("channelCount");
    v.movieCount = c.decode<std::int64_t>("movieCount");
    v.tvShowCount = c.decode<std::int64_t>("tvShowCount");
    v.categoryCount = c.decode<std::int64_t>("categoryCount");
    v.lastUpdated = c.decode<foundation::Date>("lastUpdated");
    v.loadingDuration = c.decodeIfPresent<double>("loadingDuration");
    v.hasErrors = c.decode<bool>("hasErrors");
    v.errorCount = c.decode<std::int64_t>("errorCount");
    return v;
}

}  // namespace orvane

// Being noexcept, this ends the program if hashing throws.
std::size_t std::hash<orvane::MultiPlaylistStatistics>::operator()(
    const orvane::MultiPlaylistStatistics& v) const noexcept {
    return orvane::modelHash(v);
}
