// Decodes arbitrary JSON text into a small codable type with the strategies picked by the first
// byte. Any input either decodes or throws DecodingError (nothing else); what decodes must encode
// with the matching strategies and decode again, and with the default strategies the second
// encoding must equal the first.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/json_coder.h"

namespace {

// Decodes the input into an Item, encodes it, decodes that text again and, for some option
// settings, compares the second encoding with the first. Item and its nested Episode cover the
// shapes a codable type can have here: required and optional fields, containers, maps with text
// and integer keys, an enum and free-form JSON. Decoder and encoder are set up as pairs from one
// options byte, as the second decode only works if both agree on dates, data and special floats.
// Refused input ends the run quietly, but refusal of the encoder's own text is a failure.
void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_json_coder", what); }

// Travels as a text name. Item::encode writes the names and the lambda in Item::decode reads them,
// so a new enumerator needs both changed; until then it would be written as "series".
enum class Kind { live, movie, series };

// Only number is required. The keys in encode and decode must stay spelled alike, or a value would
// be lost or refused on the second decode.
struct Episode {
    std::int32_t number = 0;
    std::optional<std::string> title;
    std::optional<float> rating;
    std::vector<std::uint16_t> audioTracks;

    void encode(foundation::Encoder& e) const {
        auto c = e.container();
        c.encode("number", number);
        c.encodeIfPresent("title", title);
        c.encodeIfPresent("rating", rating);
        // Written even when empty, so the key is present in every encoding although the input may
        // lack it.
        c.encode("audioTracks", audioTracks);
    }
    static Episode decode(foundation::Decoder& d) {
        auto c = d.container();
        Episode out;
        out.number = c.decode<std::int32_t>("number");
        out.title = c.decodeIfPresent<std::string>("title");
        out.rating = c.decodeIfPresent<float>("rating");
        // An absent key keeps the empty vector from the default member value; a present one has to
        // decode as a list of 16-bit numbers.
        if (c.contains("audioTracks")) out.audioTracks = c.decode<std::vector<std::uint16_t>>("audioTracks");
        return out;
    }
};

// streamID, name and kind are required, and everything else has a fallback. addedAt and artwork
// are the fields that the date and data strategies act on, while score and the episode ratings can
// meet the special float strategy.
struct Item {
    std::int64_t streamID = 0;
    std::string name;
    Kind kind = Kind::live;
    bool isAdult = false;
    std::optional<double> score;
    std::optional<std::uint8_t> ageRating;
    std::vector<std::string> categoryIDs;
    std::set<std::int32_t> genreIDs;
    std::map<std::string, std::int64_t> counters;
    std::map<std::int16_t, bool> seasons;
    std::optional<foundation::Date> addedAt;
    std::optional<foundation::URL> iconURL;
    std::optional<foundation::UUID> uuid;
    std::optional<foundation::Data> artwork;
    std::optional<std::vector<Episode>> episodes;
    std::optional<foundation::JSONValue> extra;

    void encode(foundation::Encoder& e) const {
        auto c = e.container();
        c.encode("streamID", streamID);
        c.encode("name", name);
        // The last branch takes whatever is neither live nor movie.
        c.encode("kind", std::string(kind == Kind::live ? "live" : kind == Kind::movie ? "movie" : "series"));
        c.encode("isAdult", isAdult);
        c.encodeIfPresent("score", score);
        c.encodeIfPresent("ageRating", ageRating);
        c.encode("categoryIDs", categoryIDs);
        c.encode("genreIDs", genreIDs);
        c.encode("counters", counters);
        c.encode("seasons", seasons);
        c.encodeIfPresent("addedAt", addedAt);
        c.encodeIfPresent("iconURL", iconURL);
        c.encodeIfPresent("uuid", uuid);
        c.encodeIfPresent("artwork", artwork);
        c.encodeIfPresent("episodes", episodes);
        c.encodeIfPresent("extra", extra);
    }
    static Item decode(foundation::Decoder& d) {
        auto c = d.container();
        Item out;
        out.streamID = c.decode<std::int64_t>("streamID");
        out.name = c.decode<std::string>("name");
        // The enum is decoded from the key's own decoder, because its text has to go through the
        // name lookup below.
        foundation::Decoder kindDecoder = c.decoderForKey("kind");
        out.kind = foundation::decodeRawValue<Kind>(
            kindDecoder,
            [](const std::string& t) -> std::optional<Kind> {
                if (t == "live") return Kind::live;
                if (t == "movie") return Kind::movie;
                if (t == "series") return Kind::series;
                // Names match exactly, so "Live" or an unknown word gives no value.
                return std::nullopt;
            },
            "Kind");
        // A missing flag becomes false and is then written out. The first encoding can therefore
        // hold more keys than the input did, which is why encodings are compared with each other
        // and not with the input text.
        out.isAdult = c.decodeIfPresent<bool>("isAdult").value_or(false);
        out.score = c.decodeIfPresent<double>("score");
        out.ageRating = c.decodeIfPresent<std::uint8_t>("ageRating");
        if (c.contains("categoryIDs")) out.categoryIDs = c.decode<std::vector<std::string>>("categoryIDs");
        if (c.contains("genreIDs")) out.genreIDs = c.decode<std::set<std::int32_t>>("genreIDs");
        if (c.contains("counters")) out.counters = c.decode<std::map<std::string, std::int64_t>>("counters");
        if (c.contains("seasons")) out.seasons = c.decode<std::map<std::int16_t, bool>>("seasons");
        out.addedAt = c.decodeIfPresent<foundation::Date>("addedAt");
        out.iconURL = c.decodeIfPresent<foundation::URL>("iconURL");
        out.uuid = c.decodeIfPresent<foundation::UUID>("uuid");
        out.artwork = c.decodeIfPresent<foundation::Data>("artwork");
        out.episodes = c.decodeIfPresent<std::vector<Episode>>("episodes");
        // Accepts free-form JSON, so nested values of other shapes also pass through the coder.
        out.extra = c.decodeIfPresent<foundation::JSONValue>("extra");
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // Bit 0 selects key conversion, bits 1 and 2 the dates, bit 3 the data and bit 4 the special
    // floats. For example, 0x15 turns on key conversion, picks date case (0x15 >> 1) & 3 = 2,
    // milliseconds, and converts special floats.
    std::uint8_t options = in.byte();
    std::string_view text = in.rest();

    foundation::JSONDecoder decoder;
    foundation::JSONEncoder encoder;
    // Decides whether the two encodings are compared at the end. The date and float choices clear
    // it; key conversion and the data strategy do not, so those must still give identical text.
    bool defaults = true;
    // Only the reading side converts keys: "streamID" written as "stream_id" would read back as
    // "streamId", and keys without "_" read back unchanged.
    if (options & 0x01) decoder.keyDecodingStrategy = foundation::KeyDecodingStrategy::convertFromSnakeCase;
    // Both sides must get the same date strategy, or the encoder would write dates in a form the
    // decoder does not expect. With cases 1 to 3 the first encoding only has to decode again, not
    // to repeat exactly.
    switch ((options >> 1) & 0x03) {
        case 1:
            decoder.dateDecodingStrategy = foundation::DateDecodingStrategy::secondsSince1970();
            encoder.dateEncodingStrategy = foundation::DateEncodingStrategy::secondsSince1970();
            defaults = false;
            break;
        case 2:
            decoder.dateDecodingStrategy = foundation::DateDecodingStrategy::millisecondsSince1970();
            encoder.dateEncodingStrategy = foundation::DateEncodingStrategy::millisecondsSince1970();
            defaults = false;
            break;
        case 3:
            decoder.dateDecodingStrategy = foundation::DateDecodingStrategy::iso8601();
            encoder.dateEncodingStrategy = foundation::DateEncodingStrategy::iso8601();
            defaults = false;
            break;
        default:
            break;
    }
    // Changed on both sides together, and defaults stays true, so the data must survive the round
    // trip without any change in the text.
    if (options & 0x08) {
        decoder.dataDecodingStrategy = foundation::DataDecodingStrategy::deferredToData();
        encoder.dataEncodingStrategy = foundation::DataEncodingStrategy::deferredToData();
    }
    if (options & 0x10) {
        // One strategy object goes to both sides, so the three words written for special values
        // are the ones read back.
        auto floats = foundation::NonConformingFloatStrategy::convert("+Infinity", "-Infinity", "NaN");
        decoder.nonConformingFloatDecodingStrategy = floats;
        encoder.nonConformingFloatEncodingStrategy = floats;
        defaults = false;  // NaN never equals itself, so encodings are compared only without it
    }

    Item item;
    // DecodingError is the one exception accepted here; another type leaves the function and
    // counts as a crash. The error's descriptions and coding path are built as well, so that code
    // runs on paths taken from real failures.
    try {
        item = decoder.decode<Item>(text);
    } catch (const foundation::DecodingError& e) {
        (void)e.description();
        (void)e.localizedDescription();
        (void)foundation::codingPathText(e.codingPath());
        return 0;
    }

    // Stands outside the try blocks on purpose of the rule: whatever was decoded must encode, so
    // an exception here is a failure.
    std::string first = encoder.encodeToString(item);
    Item again;
    try {
        again = decoder.decode<Item>(first);
    } catch (const foundation::DecodingError& e) {
        // This text came from the encoder, so a refusal is a broken property. The check aborts
        // with the decoder's message, and a half-made item never reaches the comparison.
        check(false, e.what());
    }
    // Item has no equality of its own, so equal text stands in for equal values.
    if (defaults) check(encoder.encodeToString(again) == first, "the second encoding differs from the first");
    return 0;
}
