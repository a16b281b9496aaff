// The guide source record: its assignments and its stored form.

#include <algorithm>

#include "app/services/foundation/epg_collaborators.h"
#include "platform/foundation/codable.h"

namespace orvane {

// Assignment is checked before the priority map, so a key left behind for an unassigned playlist
// yields nothing rather than its number. With A and B assigned and only A=2 stored, A gives 2, B
// gives 1 and any other playlist gives nothing.
std::optional<std::int64_t> EPGSourceConfiguration::priority(const foundation::UUID& forPlaylist) const {
    if (std::find(assignedPlaylistIds.begin(), assignedPlaylistIds.end(), forPlaylist) == assignedPlaylistIds.end())
        return std::nullopt;
    auto it = priorityByPlaylistId.find(forPlaylist.uuidString());
    return it == priorityByPlaylistId.end() ? 1 : it->second;
}

void EPGSourceConfiguration::removePlaylist(const foundation::UUID& playlistId) {
    // Removes every occurrence, so a playlist listed twice is fully unassigned; an unknown id
    // changes nothing here or in the map.
    std::erase(assignedPlaylistIds, playlistId);
    priorityByPlaylistId.erase(playlistId.uuidString());
}

// Two records have the same signature when these fields match, whatever the order of their
// assignments. A source named Guide at address u, enabled, with no other flag or source playlist,
// gives "Guide|u|true|false|false|false||A=2,B=1" for A at priority 2 and B without a key.
std::string EPGSourceConfiguration::syncSignature() const {
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    std::vector<std::string> pieces;
    pieces.reserve(assignedPlaylistIds.size());
    for (const auto& playlist : assignedPlaylistIds) {
        const std::string key = playlist.uuidString();
        auto it = priorityByPlaylistId.find(key);
        // The default of 1 matches priority(), so storing an explicit 1 where the key was missing
        // does not count as a change.
        pieces.push_back(key + "=" + std::to_string(it == priorityByPlaylistId.end() ? 1 : it->second));
    }
    // Sorting makes the text independent of assignment order; without it, reordering the playlists
    // would look like a modification.
    std::sort(pieces.begin(), pieces.end());
    std::string assignments;
    for (const auto& piece : pieces) assignments += (assignments.empty() ? "" : ",") + piece;
    // An absent source playlist leaves an empty segment, which keeps the later segments in place.
    return name + "|" + url + "|" + flag(isEnabled) + "|" + flag(allowInsecureSSL) + "|" + flag(isGlobalDefault) + "|" +
           flag(isAutoDetected) + "|" + (sourcePlaylistId ? sourcePlaylistId->uuidString() : std::string()) + "|" +
           assignments;
}

// The key strings must stay identical to those in decode(), since nothing else ties the two
// together.
void EPGSourceConfiguration::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("name", name);
    c.encode("url", url);
    c.encode("isAutoDetected", isAutoDetected);
    c.encodeIfPresent("sourcePlaylistId", sourcePlaylistId);
    c.encodeIfPresent("lastRefreshed", lastRefreshed);
    c.encode("isEnabled", isEnabled);
    c.encode("assignedPlaylistIds", assignedPlaylistIds);
    c.encode("priorityByPlaylistId", priorityByPlaylistId);
    c.encode("isGlobalDefault", isGlobalDefault);
    c.encode("allowInsecureSSL", allowInsecureSSL);
    c.encodeIfPresent("lastError", lastError);
    c.encodeIfPresent("modifiedAt", modifiedAt);
}

EPGSourceConfiguration EPGSourceConfiguration::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    EPGSourceConfiguration v;
    v.id = c.decode<foundation::UUID>("id");
    v.name = c.decode<std::string>("name");
    v.url = c.decode<std::string>("url");
    v.isAutoDetected = c.decode<bool>("isAutoDetected");
    v.sourcePlaylistId = c.decodeIfPresent<foundation::UUID>("sourcePlaylistId");
    v.lastRefreshed = c.decodeIfPresent<foundation::Date>("lastRefreshed");
    v.isEnabled = c.decode<bool>("isEnabled");
    v.assignedPlaylistIds = c.decode<std::vector<foundation::UUID>>("assignedPlaylistIds");
    // A missing map becomes an empty one, so each assigned playlist then reads as priority 1.
    v.priorityByPlaylistId = c.decodeIfPresent<std::map<std::string, std::int64_t>>("priorityByPlaylistId")
                                 .value_or(decltype(v.priorityByPlaylistId){});
    v.isGlobalDefault = c.decode<bool>("isGlobalDefault");
    v.allowInsecureSSL = c.decodeIfPresent<bool>("allowInsecureSSL").value_or(false);
    v.lastError = c.decodeIfPresent<std::string>("lastError");
    v.modifiedAt = c.decodeIfPresent<foundation::Date>("modifiedAt");
    return v;
}

}  // namespace orvane
