#pragma once

// Readers for portal JSON, whose servers disagree about types: integers come as numbers or as
// decimal strings, ids as strings or numbers, and "nothing" is often sent as an empty array where
// an object is expected. One odd field must not fail the decoding of the object around it, so
// every reader here but decodeRequiredLenientInt never throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/codable.h"

namespace orvane {

// A text: a JSON string as it stands; a JSON integer as its decimal text; a floating-point number
// with a fraction as its shortest round-trip text (4.5), a whole one within 64 bits as the integer's
// text (5.0 gives "5"); a Boolean as "true" or "false". Missing, null and other types give nothing.
std::optional<std::string> decodeLenientString(const foundation::KeyedDecodingContainer& container,
                                               std::string_view key);

// A JSON number, or a text that is entirely a C-locale floating-point number (no leading space).
std::optional<double> decodeLenientDouble(const foundation::KeyedDecodingContainer& container, std::string_view key);

// An integer sent as a JSON integer (a zero fraction counts) or as a text of an optional "+" or
// "-" and ASCII digits only, within 64 bits; anything else gives nothing. The rule is shared with
// the M3U side's portal readers.
std::optional<std::int64_t> decodeLenientInt(const foundation::KeyedDecodingContainer& container, std::string_view key);
std::optional<std::int64_t> decodeLenientInt64(const foundation::KeyedDecodingContainer& container,
                                               std::string_view key);

// As decodeLenientInt, but a missing or unusable value fails the record with a type mismatch for
// Int: "Expected Int or numeric String for key " and the key.
std::int64_t decodeRequiredLenientInt(const foundation::KeyedDecodingContainer& container, std::string_view key);

// The integer rule applied to one text.
std::optional<std::int64_t> parseLenientInt(std::string_view text);

// A string member that must be there ("req"): missing, null or another type throws the decoder's
// own error.
std::string decodeRequiredString(const foundation::KeyedDecodingContainer& container, std::string_view key);
// A string member that may be missing or null ("opt"); another type throws.
std::optional<std::string> decodeOptionalString(const foundation::KeyedDecodingContainer& container,
                                                std::string_view key);
// A string member whose other types read as missing ("soft").
std::optional<std::string> decodeSoftString(const foundation::KeyedDecodingContainer& container, std::string_view key);
// A JSON true or false; anything else gives nothing.
std::optional<bool> decodeSoftBool(const foundation::KeyedDecodingContainer& container, std::string_view key);

// An array of strings: missing and null give nothing; any other shape (a single string included)
// throws (strict) or gives nothing (soft).
std::optional<std::vector<std::string>> decodeOptionalStringList(const foundation::KeyedDecodingContainer& container,
                                                                 std::string_view key);
std::optional<std::vector<std::string>> decodeSoftStringList(const foundation::KeyedDecodingContainer& container,
                                                             std::string_view key);

// A nested record that may be missing or null; a nested failure throws.
template <class T>
std::optional<T> decodeOptionalRecord(const foundation::KeyedDecodingContainer& container, std::string_view key) {
    return container.decodeIfPresent<T>(key);
}

// A nested record whose failure (a wrong shape such as "[]" included) reads as missing.
template <class T>
std::optional<T> decodeSoftRecord(const foundation::KeyedDecodingContainer& container, std::string_view key) {
    try {
        return container.decodeIfPresent<T>(key);
    } catch (const foundation::DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace orvane
