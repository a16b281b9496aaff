/*
 * Converts guide channels, programmes and sources to and from keyed containers, and derives
 * repeatable ids from text. Encoding and decoding mirror each other: a required field has to be
 * present when read, while an empty optional is left out when written and reads back as empty. The
 * two id functions share one hashing helper and differ in the prefix they put before the name.
 */
#include "app/services/guide/xmltv_model.h"

#include "platform/security/digest.h"

namespace orvane {
namespace {

// Hashes prefix and name together and shapes the result as a UUID. Nothing random goes in, so
// equal input gives an equal id in another run or on another machine.
foundation::UUID nameBasedUUID(std::string_view prefix, std::string_view name) {
    std::string text(prefix);
    text.append(name);
    foundation::Data digest =
        security::sha256(security::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    foundation::UUID::Bytes bytes{};
    // SHA-256 yields 32 bytes; the first 16 fill the UUID and the rest are dropped.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest.bytes()[i];
    // RFC 4122 layout: version 5 style (name based, SHA) and the variant bits.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    // Keeps the low six bits and sets the top two to binary 10, so 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return foundation::UUID(bytes);
}

}  // namespace

// The key strings are the stored format: renaming one here without its twin in decode makes
// written data unreadable.
void XMLTVChannel::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("displayName", displayName);
    c.encodeIfPresent("iconURL", iconURL);
    c.encodeIfPresent("url", url);
    c.encode("createdAt", createdAt);
    c.encode("updatedAt", updatedAt);
}

XMLTVChannel XMLTVChannel::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XMLTVChannel v;
    v.id = c.decode<std::string>("id");
    v.displayName = c.decode<std::string>("displayName");
    v.iconURL = c.decodeIfPresent<foundation::URL>("iconURL");
    v.url = c.decodeIfPresent<foundation::URL>("url");
    v.createdAt = c.decode<foundation::Date>("createdAt");
    v.updatedAt = c.decode<foundation::Date>("updatedAt");
    return v;
}

void XMLTVProgram::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("channelId", channelId);
    c.encode("title", title);
    c.encodeIfPresent("subTitle", subTitle);
    c.encodeIfPresent("description", description);
    c.encode("startTime", startTime);
    c.encode("endTime", endTime);
    c.encodeIfPresent("category", category);
    c.encodeIfPresent("rating", rating);
    c.encodeIfPresent("credits", credits);
    // Written even when the list is empty, because decode requires the key.
    c.encode("images", images);
    c.encodeIfPresent("episodeInfo", episodeInfo);
    c.encode("isLive", isLive);
    c.encode("isNew", isNew);
    c.encodeIfPresent("catchupId", catchupId);
    c.encode("createdAt", createdAt);
    c.encode("updatedAt", updatedAt);
}

// Takes the values as they come and does not check that endTime follows startTime.
XMLTVProgram XMLTVProgram::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XMLTVProgram v;
    v.id = c.decode<std::string>("id");
    v.channelId = c.decode<std::string>("channelId");
    v.title = c.decode<std::string>("title");
    v.subTitle = c.decodeIfPresent<std::string>("subTitle");
    v.description = c.decodeIfPresent<std::string>("description");
    v.startTime = c.decode<foundation::Date>("startTime");
    v.endTime = c.decode<foundation::Date>("endTime");
    v.category = c.decodeIfPresent<std::string>("category");
    v.rating = c.decodeIfPresent<std::string>("rating");
    v.credits = c.decodeIfPresent<ProgramCredits>("credits");
    v.images = c.decode<std::vector<ProgramImage>>("images");
    v.episodeInfo = c.decodeIfPresent<EpisodeInfo>("episodeInfo");
    // Required although the struct defaults it to false: the default serves code that builds a
    // programme, not data that lacks the key.
    v.isLive = c.decode<bool>("isLive");
    v.isNew = c.decode<bool>("isNew");
    v.catchupId = c.decodeIfPresent<std::string>("catchupId");
    v.createdAt = c.decode<foundation::Date>("createdAt");
    v.updatedAt = c.decode<foundation::Date>("updatedAt");
    return v;
}

void EPGSourceConfig::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("name", name);
    c.encode("url", url);
    c.encode("isEnabled", isEnabled);
    c.encode("priority", priority);
    // Left out until a value is set, so a source without a recorded update has no such key.
    c.encodeIfPresent("lastUpdated", lastUpdated);
    c.encodeIfPresent("lastError", lastError);
    c.encode("createdAt", createdAt);
    c.encode("allowInsecureSSL", allowInsecureSSL);
    c.encodeIfPresent("userAgent", userAgent);
}

// A field added to the struct as a required key would make sources encoded before it fail to
// decode; decodeIfPresent accepts them.
EPGSourceConfig EPGSourceConfig::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    EPGSourceConfig v;
    v.id = c.decode<foundation::UUID>("id");
    v.name = c.decode<std::string>("name");
    v.url = c.decode<foundation::URL>("url");
    v.isEnabled = c.decode<bool>("isEnabled");
    v.priority = c.decode<std::int64_t>("priority");
    v.lastUpdated = c.decodeIfPresent<foundation::Date>("lastUpdated");
    v.lastError = c.decodeIfPresent<std::string>("lastError");
    v.createdAt = c.decode<foundation::Date>("createdAt");
    v.allowInsecureSSL = c.decode<bool>("allowInsecureSSL");
    v.userAgent = c.decodeIfPresent<std::string>("userAgent");
    return v;
}

// The prefix keeps source ids apart from programme ids even when both are made from the same text.
// Changing it changes the id of the same URL, and rows stored under the old id would no longer
// match.
foundation::UUID stableSourceID(const std::string& url) { return nameBasedUUID("orvane.epg.source.v1|", url); }

// Depends on the row id alone, so a programme whose title or end changes keeps its identity, while
// one with another row id gets a new one.
foundation::UUID stableProgramID(const std::string& rowId) { return nameBasedUUID("orvane.epg.program.v1|", rowId); }

}  // namespace orvane
