/*
 * Turns names, stream ids and guide ids into stable text keys, and stores a user's playlist edits
 * under such keys. Tokens come from one routine, which the category and channel key builders both
 * call, so two spellings that differ only in case or outer blanks reach the same edit. Equality
 * and hashing share one field tuple, while the emptiness test and the JSON code name the members
 * themselves. A new member therefore has to be added in each of those places.
 */
#include "app/model/playlist/playlist_editor_preferences.h"

#include "app/model/playlist/channel.h"
#include "app/model/playlist/model_hashing.h"
#include "app/model/playlist/model_text.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/data.h"

namespace orvane {

// The static is built once, on the first call, and each caller gets a reference to that same
// object.
const PlaylistEditorPreferences& PlaylistEditorPreferences::empty() {
    static const PlaylistEditorPreferences value;
    return value;
}

bool PlaylistEditorPreferences::isEmpty() const {
    return hiddenCategoryKeys.empty() && categoryOrderKeys.empty() && hiddenChannelKeys.empty() &&
           channelOrderByCategory.empty() && categoryNameByKey.empty() && channelNameByKey.empty() &&
           channelEpgIdByKey.empty() && channelStreamUrlByKey.empty();
}

std::string PlaylistEditorPreferences::keyToken(std::string_view name) {
    // Trimming and lower-casing come before encoding because Base64 would turn any difference in
    // case or blanks into a different token: "  SPORTS \n" and "Sports" both become "sports", then
    // "c3BvcnRz".
    std::string normalized = lowercased(trimmed(name));
    if (normalized.empty()) return {};
    std::string token;
    for (char c : foundation::Data(normalized).base64EncodedString()) {
        // The result holds only letters, digits, '-' and '_', so it can't contain the ':' that
        // separates the parts of a key.
        if (c == '+')
            token += '-';
        else if (c == '/')
            token += '_';
        else if (c != '=')
            token += c;
    }
    return token;
}

std::string PlaylistEditorPreferences::categoryKey(std::string_view categoryName) {
    std::string token = keyToken(categoryName);
    // The placeholder can't collide with a real token: it has 13 characters, and unpadded Base64
    // never has a length that leaves remainder 1 when divided by 4.
    return "cat:" + (token.empty() ? std::string("uncategorized") : token);
}

std::string PlaylistEditorPreferences::channelKey(const Channel& channel) {
    // Presence decides, not value, so an id of 0 or -5 still yields a "sid:" key.
    if (channel.streamId) return "sid:" + std::to_string(*channel.streamId);
    // A missing guide id is treated like a blank one, and both fall through to name and category.
    std::string epg = keyToken(channel.epgId ? *channel.epgId : std::string());
    if (!epg.empty()) return "epg:" + epg;
    std::string name = keyToken(channel.name);
    std::string category = keyToken(channel.category);
    return "namecat:" + (name.empty() ? std::string("unknown") : name) + ":" +
           (category.empty() ? std::string("uncategorized") : category);
}

bool PlaylistEditorPreferences::operator==(const PlaylistEditorPreferences& o) const {
    return modelEqualFields(fields(), o.fields());
}
void PlaylistEditorPreferences::hashInto(Hasher& h) const { h.combineAll(fields()); }

}  // namespace orvane

std::size_t std::hash<orvane::PlaylistEditorPreferences>::operator()(
    const orvane::PlaylistEditorPreferences& v) const noexcept {
    return orvane::modelHash(v);
}

// --- JSON ---

namespace orvane {

void PlaylistEditorPreferences::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("hiddenCategoryKeys", hiddenCategoryKeys);
    c.encode("categoryOrderKeys", categoryOrderKeys);
    c.encode("hiddenChannelKeys", hiddenChannelKeys);
    c.encode("channelOrderByCategory", channelOrderByCategory);
    c.encode("categoryNameByKey", categoryNameByKey);
    c.encode("channelNameByKey", channelNameByKey);
    c.encode("channelEpgIdByKey", channelEpgIdByKey);
    c.encode("channelStreamUrlByKey", channelStreamUrlByKey);
}

PlaylistEditorPreferences PlaylistEditorPreferences::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    PlaylistEditorPreferences v;
    // Every key may be missing or null (older and partial documents); a wrong type still fails.
    auto read = [&c]<class T>(std::string_view key, T& field) {
        // An absent value leaves the field as the default-constructed empty container.
        if (auto value = c.decodeIfPresent<T>(key)) field = std::move(*value);
    };
    read("hiddenCategoryKeys", v.hiddenCategoryKeys);
    read("categoryOrderKeys", v.categoryOrderKeys);
    read("hiddenChannelKeys", v.hiddenChannelKeys);
    read("channelOrderByCategory", v.channelOrderByCategory);
    read("categoryNameByKey", v.categoryNameByKey);
    read("channelNameByKey", v.channelNameByKey);
    read("channelEpgIdByKey", v.channelEpgIdByKey);
    read("channelStreamUrlByKey", v.channelStreamUrlByKey);
    return v;
}

}  // namespace orvane
