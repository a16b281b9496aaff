/*
 * Compares, hashes and codes the programme value and its nested parts. Equality and hashing both
 * read the tuple that fields() returns, so they cover the same members in the same order. The JSON
 * functions name each member by hand instead, so a key has to be spelled alike in encode and
 * decode, and a new member must be added to both. Coding a programme reaches the nested types
 * through the container, which is handed whole ratings, credits, images and episode details.
 */
#include "app/model/playlist/epg_program.h"

#include "app/model/playlist/model_hashing.h"
#include "platform/foundation/codable.h"

namespace orvane {

// Both tuples are compared position by position, stopping at the first difference. Texts go
// through textEqual, so canonically equivalent spellings are equal. The hash below must keep using
// the same fields(), or equal values could hash differently; the other types here follow the same
// pattern.
bool ProgramCredits::operator==(const ProgramCredits& o) const { return modelEqualFields(fields(), o.fields()); }
void ProgramCredits::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool ContentRating::operator==(const ContentRating& o) const { return modelEqualFields(fields(), o.fields()); }
void ContentRating::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool EpisodeInfo::operator==(const EpisodeInfo& o) const { return modelEqualFields(fields(), o.fields()); }
void EpisodeInfo::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool ProgramImage::operator==(const ProgramImage& o) const { return modelEqualFields(fields(), o.fields()); }
void ProgramImage::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool EPGProgram::operator==(const EPGProgram& o) const { return modelEqualFields(fields(), o.fields()); }
void EPGProgram::hashInto(Hasher& h) const { h.combineAll(fields()); }

}  // namespace orvane

// modelHash starts a new Hasher, which calls back into hashInto above. As this is noexcept, an
// exception thrown while hashing would end the program.
std::size_t std::hash<orvane::EPGProgram>::operator()(const orvane::EPGProgram& v) const noexcept {
    return orvane::modelHash(v);
}

// --- JSON ---

namespace orvane {

void ProgramCredits::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("directors", directors);
    c.encode("actors", actors);
    c.encode("writers", writers);
    c.encode("producers", producers);
    c.encode("presenters", presenters);
    c.encode("guests", guests);
}

// All six lists are read with decode, not decodeIfPresent, matching encode, which passes each one
// on even when it is empty.
ProgramCredits ProgramCredits::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    ProgramCredits v;
    v.directors = c.decode<std::vector<std::string>>("directors");
    v.actors = c.decode<std::vector<std::string>>("actors");
    v.writers = c.decode<std::vector<std::string>>("writers");
    v.producers = c.decode<std::vector<std::string>>("producers");
    v.presenters = c.decode<std::vector<std::string>>("presenters");
    v.guests = c.decode<std::vector<std::string>>("guests");
    return v;
}

void ContentRating::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("system", system);
    c.encode("value", value);
    c.encodeIfPresent("description", description);
}

// The member default RatingSystem::other is no fallback for bad input: nothing here catches a
// failure to decode "system".
ContentRating ContentRating::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    ContentRating v;
    v.system = c.decode<RatingSystem>("system");
    v.value = c.decode<std::string>("value");
    v.description = c.decodeIfPresent<std::string>("description");
    return v;
}

void EpisodeInfo::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("seriesTitle", seriesTitle);
    c.encodeIfPresent("seasonNumber", seasonNumber);
    c.encodeIfPresent("episodeNumber", episodeNumber);
    c.encodeIfPresent("totalEpisodes", totalEpisodes);
    c.encodeIfPresent("originalAirDate", originalAirDate);
    c.encodeIfPresent("productionYear", productionYear);
}

// With all members optional, an object with none of these keys still gives an EpisodeInfo. That is
// not the same as a programme whose episodeInfo is absent.
EpisodeInfo EpisodeInfo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    EpisodeInfo v;
    v.seriesTitle = c.decodeIfPresent<std::string>("seriesTitle");
    v.seasonNumber = c.decodeIfPresent<std::int64_t>("seasonNumber");
    v.episodeNumber = c.decodeIfPresent<std::int64_t>("episodeNumber");
    v.totalEpisodes = c.decodeIfPresent<std::int64_t>("totalEpisodes");
    v.originalAirDate = c.decodeIfPresent<foundation::Date>("originalAirDate");
    v.productionYear = c.decodeIfPresent<std::int64_t>("productionYear");
    return v;
}

void ProgramImage::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("type", type);
    c.encode("url", url);
    c.encodeIfPresent("width", width);
    c.encodeIfPresent("height", height);
    c.encodeIfPresent("cachedPath", cachedPath);
}

ProgramImage ProgramImage::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    ProgramImage v;
    // An image's id has no replacement when it can't be read, unlike the id of a programme.
    v.id = c.decode<foundation::UUID>("id");
    v.type = c.decode<ImageType>("type");
    v.url = c.decode<foundation::URL>("url");
    v.width = c.decodeIfPresent<std::int64_t>("width");
    v.height = c.decodeIfPresent<std::int64_t>("height");
    v.cachedPath = c.decodeIfPresent<std::string>("cachedPath");
    return v;
}

// channelId, images, isLive and isNew are written unconditionally, although decode accepts records
// that lack them. Only the optional members use encodeIfPresent.
void EPGProgram::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("channelId", channelId);
    c.encode("title", title);
    c.encodeIfPresent("subtitle", subtitle);
    c.encodeIfPresent("description", description);
    c.encode("startTime", startTime);
    c.encode("endTime", endTime);
    c.encodeIfPresent("category", category);
    c.encodeIfPresent("rating", rating);
    c.encodeIfPresent("credits", credits);
    c.encode("images", images);
    c.encodeIfPresent("episodeInfo", episodeInfo);
    c.encode("isLive", isLive);
    c.encode("isNew", isNew);
    c.encodeIfPresent("catchupId", catchupId);
}

EPGProgram EPGProgram::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    // The id that v starts with stays unless three things hold: the key is found, its value is a
    // string, and that string parses as a UUID. A number under "id" fails the second test and so
    // keeps the starting id.
    EPGProgram v;
    // A stored programme without a readable id still loads; it gets a fresh one.
    if (const auto* raw = c.find("id"); raw && raw->stringValue())
        if (auto id = foundation::UUID::fromString(*raw->stringValue())) v.id = *id;
    v.channelId = c.decodeIfPresent<std::string>("channelId").value_or("");
    v.title = c.decode<std::string>("title");
    v.subtitle = c.decodeIfPresent<std::string>("subtitle");
    v.description = c.decodeIfPresent<std::string>("description");
    // Title and both times have no default, so a record needs them to load, while a missing
    // channelId becomes "" and missing flags become false.
    v.startTime = c.decode<foundation::Date>("startTime");
    v.endTime = c.decode<foundation::Date>("endTime");
    v.category = c.decodeIfPresent<std::string>("category");
    v.rating = c.decodeIfPresent<ContentRating>("rating");
    v.credits = c.decodeIfPresent<ProgramCredits>("credits");
    // The default covers an absent list only; an error from one image is not caught here and so
    // fails the whole programme.
    v.images = c.decodeIfPresent<std::vector<ProgramImage>>("images").value_or(std::vector<ProgramImage>{});
    v.episodeInfo = c.decodeIfPresent<EpisodeInfo>("episodeInfo");
    v.isLive = c.decodeIfPresent<bool>("isLive").value_or(false);
    v.isNew = c.decodeIfPresent<bool>("isNew").value_or(false);
    v.catchupId = c.decodeIfPresent<std::string>("catchupId");
    return v;
}

}  // namespace orvane
