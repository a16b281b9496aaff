#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace foundation {
class Encoder;
class Decoder;
}  // namespace foundation

namespace orvane {

class Hasher;
struct Channel;

// The user's edits of a playlist's channel list. Categories and channels are referred to by text
// keys derived from names, stream ids and guide ids, never by channel identifier, so the edits
// survive reloads, syncs and profiles. Dictionaries are ordered maps so that the stored form is
// the same on every write.
struct PlaylistEditorPreferences {
    std::vector<std::string> hiddenCategoryKeys;
    std::vector<std::string> categoryOrderKeys;
    std::vector<std::string> hiddenChannelKeys;
    std::map<std::string, std::vector<std::string>> channelOrderByCategory;
    std::map<std::string, std::string> categoryNameByKey;
    std::map<std::string, std::string> channelNameByKey;
    std::map<std::string, std::string> channelEpgIdByKey;
    std::map<std::string, std::string> channelStreamUrlByKey;

    static const PlaylistEditorPreferences& empty();
    bool isEmpty() const;

    // URL-safe unpadded Base64 of the trimmed, lower-cased name; "" for a blank name.
    static std::string keyToken(std::string_view name);
    // "cat:" + token, or "cat:uncategorized" for a blank name.
    static std::string categoryKey(std::string_view categoryName);
    // "sid:<streamId>", else "epg:<token>", else "namecat:<name token>:<category token>".
    static std::string channelKey(const Channel& channel);

    auto fields() const {
        return std::tie(hiddenCategoryKeys, categoryOrderKeys, hiddenChannelKeys, channelOrderByCategory,
                        categoryNameByKey, channelNameByKey, channelEpgIdByKey, channelStreamUrlByKey);
    }
    bool operator==(const PlaylistEditorPreferences& other) const;
    void hashInto(Hasher& hasher) const;
    void encode(foundation::Encoder& encoder) const;
    static PlaylistEditorPreferences decode(foundation::Decoder& decoder);
};

}  // namespace orvane

template <>
struct std::hash<orvane::PlaylistEditorPreferences> {
    std::size_t operator()(const orvane::PlaylistEditorPreferences& v) const noexcept;
};
