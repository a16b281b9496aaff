/*
 * Picks single members out of a portal's JSON object, each reader looking up one key in the
 * decoding container. The lenient and soft readers fetch the raw value with find and test its type
 * themselves, so an odd value ends as nullopt; the strict string and list readers leave that test
 * to the container's decode calls, which throw. Integers follow one shared rule, and the required
 * integer reader only turns that rule's nullopt into an error. The readers keep no state, so they
 * can be called in any order.
 */
#include "app/services/xtream/lenient_decoding.h"

#include <charconv>
#include <cmath>

#include "app/model/playlist/channel.h"
#include "app/services/playlist/lenient_json.h"
#include "platform/foundation/double_description.h"

namespace orvane {

// Serves text that has no JSON around it, such as the Retry-After header in the API request code,
// where "120" gives 120.
std::optional<std::int64_t> parseLenientInt(std::string_view text) { return strictInteger(text); }

std::optional<std::int64_t> decodeLenientInt(const foundation::KeyedDecodingContainer& container,
                                             std::string_view key) {
    // The pointer from find is passed on unchecked, null for a missing key included;
    // lenientInteger has to answer that with nullopt.
    return m3u::lenientInteger(container.find(key));
}

std::optional<std::int64_t> decodeLenientInt64(const foundation::KeyedDecodingContainer& container,
                                               std::string_view key) {
    // Int is 64 bits here, so both readings are one.
    return decodeLenientInt(container, key);
}

std::int64_t decodeRequiredLenientInt(const foundation::KeyedDecodingContainer& container, std::string_view key) {
    if (auto value = decodeLenientInt(container, key)) return *value;
    // The key is added to a copy of the container's path, so the error points at the member itself
    // and not just at the object that lacks it.
    foundation::CodingPath path = container.codingPath();
    path.push_back(foundation::CodingKey::key(key));
    throw foundation::DecodingError::typeMismatch(
        "Int", std::move(path),
        "Expected Int or numeric String for key CodingKeys(stringValue: \"" + std::string(key) + "\", intValue: nil)");
}

std::optional<std::string> decodeLenientString(const foundation::KeyedDecodingContainer& container,
                                               std::string_view key) {
    const foundation::JSONValue* value = container.find(key);
    if (!value) return std::nullopt;
    // An empty string is returned as an empty string, not as nullopt, so callers can tell "" from
    // a missing member.
    if (const std::string* text = value->stringValue()) return *text;
    switch (value->type()) {
        case foundation::JSONValue::Type::integer:
            return std::to_string(*value->int64Value());
        case foundation::JSONValue::Type::unsignedInteger:
            return std::to_string(*value->uint64Value());
        case foundation::JSONValue::Type::floating: {
            double d = *value->doubleValue();
            // The integer reading is tried first so that an id sent as 5.0 becomes "5" and matches
            // the same id sent as 5; 4.5 has no integer reading and goes on to the number text.
            if (auto whole = value->int64Value()) return std::to_string(*whole);
            // A fraction gives its shortest round-trip digits; a whole number beyond 64 bits keeps
            // the floating-point text.
            return foundation::jsonNumberText(d);
        }
        case foundation::JSONValue::Type::boolean:
            return *value->boolValue() ? "true" : "false";
        default:
            return std::nullopt;
    }
}

std::optional<double> decodeLenientDouble(const foundation::KeyedDecodingContainer& container, std::string_view key) {
    const foundation::JSONValue* value = container.find(key);
    if (!value) return std::nullopt;
    // A JSON number needs no parsing. Booleans are not numbers here and have no string value
    // either, so true ends as nullopt below.
    if (value->isNumber()) return value->doubleValue();
    const std::string* text = value->stringValue();
    if (!text || text->empty()) return std::nullopt;
    std::string_view digits = *text;
    // from_chars reads the C locale's form but not a leading "+", which strtod takes.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    // The end check refuses trailing text: "4.1x" stops at the x and gives nothing. The error code
    // covers text with no number and values out of range, and isfinite is needed because
    // from_chars also accepts "inf" and "nan".
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::string decodeRequiredString(const foundation::KeyedDecodingContainer& container, std::string_view key) {
    return container.decode<std::string>(key);
}

std::optional<std::string> decodeOptionalString(const foundation::KeyedDecodingContainer& container,
                                                std::string_view key) {
    return container.decodeIfPresent<std::string>(key);
}

std::optional<std::string> decodeSoftString(const foundation::KeyedDecodingContainer& container, std::string_view key) {
    const foundation::JSONValue* value = container.find(key);
    if (!value) return std::nullopt;
    // The type is tested by hand because decodeIfPresent, used above, throws for a number or an
    // object.
    if (const std::string* text = value->stringValue()) return *text;
    return std::nullopt;
}

std::optional<bool> decodeSoftBool(const foundation::KeyedDecodingContainer& container, std::string_view key) {
    const foundation::JSONValue* value = container.find(key);
    if (!value) return std::nullopt;
    return value->boolValue();
}

std::optional<std::vector<std::string>> decodeOptionalStringList(const foundation::KeyedDecodingContainer& container,
                                                                 std::string_view key) {
    return container.decodeIfPresent<std::vector<std::string>>(key);
}

std::optional<std::vector<std::string>> decodeSoftStringList(const foundation::KeyedDecodingContainer& container,
                                                             std::string_view key) {
    const foundation::JSONValue* value = container.find(key);
    if (!value) return std::nullopt;
    const foundation::JSONArray* array = value->arrayValue();
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(array->size());
    for (const auto& element : *array) {
        const std::string* text = element.stringValue();
        // One element that is not a string discards the whole list, including the texts already
        // copied, so a caller never gets a shortened list. An empty array passes the loop and
        // gives an empty list, not nullopt.
        if (!text) return std::nullopt;
        out.push_back(*text);
    }
    return out;
}

}  // namespace orvane
