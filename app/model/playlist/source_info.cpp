/*
 * Compares, hashes and codes the record of where a copy of a title lives. Equality and hashing
 * both read the fields() tuple, so a member added there reaches both, while the JSON form names
 * its keys by hand in encode and decode.
 */
#include "app/model/playlist/source_info.h"

#include "app/model/playlist/model_hashing.h"
#include "platform/foundation/codable.h"

namespace orvane {

bool SourceInfo::operator==(const SourceInfo& o) const { return modelEqualFields(fields(), o.fields()); }
void SourceInfo::hashInto(Hasher& h) const { h.combineAll(fields()); }

void SourceInfo::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("playlistId", playlistId);
    c.encode("playlistName", playlistName);
    c.encode("playlistType", playlistType);
    // Quality is the one optional member, so it alone uses the IfPresent form, here and in decode.
    c.encodeIfPresent("quality", quality);
}

SourceInfo SourceInfo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    SourceInfo v;
    v.id = c.decode<foundation::UUID>("id");
    v.playlistId = c.decode<foundation::UUID>("playlistId");
    v.playlistName = c.decode<std::string>("playlistName");
    v.playlistType = c.decode<PlaylistSourceType>("playlistType");
    v.quality = c.decodeIfPresent<QualityInfo>("quality");
    return v;
}

}  // namespace orvane

std::size_t std::hash<orvane::SourceInfo>::operator()(const orvane::SourceInfo& v) const noexcept {
    return orvane::modelHash(v);
}
