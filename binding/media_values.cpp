/*
 * Turns libvlc's raw numbers and metadata strings into typed values. Metadata::from keeps the raw
 * map and fills the typed fields from it, leaving a field empty when its text is missing or does
 * not parse. Unknown media type codes become unknown, while unknown metadata keys give no value.
 */
#include "binding/media_values.h"

#include <charconv>

namespace tesmora {

const char* toString(MediaType type) {
    switch (type) {
        case MediaType::unknown:
            return "unknown";
        case MediaType::file:
            return "file";
        case MediaType::directory:
            return "directory";
        case MediaType::disc:
            return "disc";
        case MediaType::stream:
            return "stream";
        case MediaType::playlist:
            return "playlist";
    }
    return "unknown";
}

MediaType mediaTypeFromLibvlc(std::int64_t value) {
    // The bound 5 is the last enumerator, playlist, so 6 becomes unknown. It has to grow with the
    // enum.
    return value >= 0 && value <= 5 ? static_cast<MediaType>(value) : MediaType::unknown;
}

const char* toString(MediaSlaveType type) { return type == MediaSlaveType::audio ? "audio" : "subtitle"; }

std::optional<MetadataKey> metadataKeyFromRaw(std::int64_t raw) {
    // The enumerators run from 0 without gaps, so each number below the count is a real key and
    // the cast is valid.
    if (raw < 0 || raw >= kMetadataKeyCount) return std::nullopt;
    return static_cast<MetadataKey>(raw);
}

namespace {

// An optional sign and one or more digits, nothing else.
std::optional<std::int64_t> integer(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const char* begin = text->data();
    const char* end = begin + text->size();
    // std::from_chars takes a minus sign but no plus, so the plus is skipped by hand.
    if (*begin == '+') ++begin;
    // Refuses a sign with no digits after it, "+" or "-".
    if (begin == end || (*begin == '-' && begin + 1 == end)) return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // For "3/12" the parse stops at the slash, so ptr is not at the end. A number too large for 64
    // bits sets ec.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    if (*begin == '-' && text->front() == '+') return std::nullopt;  // "+-5"
    return value;
}

}  // namespace

std::optional<std::string> Metadata::value(MetadataKey key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

Metadata Metadata::from(std::map<MetadataKey, std::string> raw, std::int64_t durationMs) {
    Metadata m;
    // The map is moved in first, because value() reads the fields below from it.
    m.values = std::move(raw);
    m.title = m.value(MetadataKey::title);
    m.artist = m.value(MetadataKey::artist);
    m.album = m.value(MetadataKey::album);
    m.albumArtist = m.value(MetadataKey::albumArtist);
    m.genre = m.value(MetadataKey::genre);
    // Zero is a known duration and is kept.
    if (durationMs >= 0) m.duration = std::chrono::milliseconds(durationMs);
    if (auto art = m.value(MetadataKey::artworkURL)) {
        auto url = foundation::URL::fromString(*art);
        // An address without a scheme, such as a bare file name, leaves artworkURL empty, though
        // its text remains in values.
        if (url && url->scheme() && !url->scheme()->empty()) m.artworkURL = std::move(url);
    }
    m.date = m.value(MetadataKey::date);
    m.trackNumber = integer(m.value(MetadataKey::trackNumber));
    m.discNumber = integer(m.value(MetadataKey::discNumber));
    m.description = m.value(MetadataKey::description);
    m.showName = m.value(MetadataKey::showName);
    m.season = integer(m.value(MetadataKey::season));
    m.episode = integer(m.value(MetadataKey::episode));
    m.copyright = m.value(MetadataKey::copyright);
    m.publisher = m.value(MetadataKey::publisher);
    m.language = m.value(MetadataKey::language);
    return m;
}

bool Metadata::operator==(const Metadata& o) const {
    // Addresses are compared by their absolute text, and two missing ones are equal.
    auto urlText = [](const std::optional<foundation::URL>& u) {
        return u ? std::optional<std::string>(u->absoluteString()) : std::nullopt;
    };
    // The raw map counts too, so a difference in a key without a typed field, such as rating,
    // makes two results unequal.
    return title == o.title && artist == o.artist && album == o.album && albumArtist == o.albumArtist &&
           genre == o.genre && duration == o.duration && urlText(artworkURL) == urlText(o.artworkURL) &&
           date == o.date && trackNumber == o.trackNumber && discNumber == o.discNumber &&
           description == o.description && showName == o.showName && season == o.season && episode == o.episode &&
           copyright == o.copyright && publisher == o.publisher && language == o.language && values == o.values;
}

}  // namespace tesmora
