#pragma once

// Readers for portal JSON, whose servers disagree about types: integers come as numbers or as
// decimal strings, ids as strings or numbers, and "nothing" is often sent as an empty array where
// an object is expected. One odd field must not fail the decoding of the object around it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/codable.h"

namespace orvane {

// An integer sent as a JSON integer, or as a text of an optional "+" or "-" and ASCII digits only
// (no white space), within 64 bits. Anything else (absent, null, a fraction, a boolean, an object,
// an array, an empty or malformed text) gives nothing. Never throws.
std::optional<std::int64_t> decodeLenientInt(const foundation::KeyedDecodingContainer& container,
                                             std::string_view key);

// The same rule applied to one text.
std::optional<std::int64_t> parseLenientInt(std::string_view text);

// A text sent as a string, or as a JSON number (written in decimal: 12, -3, 4.5). Absent, null and
// other types give nothing. Never throws. For ids and ratings that portals send either way.
std::optional<std::string> decodeLenientText(const foundation::KeyedDecodingContainer& container,
                                             std::string_view key);

// A number sent as a JSON number or as a decimal text; nothing otherwise. Never throws.
std::optional<double> decodeLenientDouble(const foundation::KeyedDecodingContainer& container,
                                          std::string_view key);

// A list of texts, also accepted as one text (a one-element list). Absent, null, other types and
// non-text elements are left out / give nothing. Never throws.
std::optional<std::vector<std::string>> decodeLenientTextList(const foundation::KeyedDecodingContainer& container,
                                                              std::string_view key);

// Whether the member is absent, null or an empty array: portals send "[]" for a missing object.
bool isAbsentPart(const foundation::KeyedDecodingContainer& container, std::string_view key);

// An object part that may be sent as "[]" when there is none: absent, null and an empty array give
// nothing; anything else must decode as T (decoding errors propagate).
template <class T>
std::optional<T> decodePartIfPresent(const foundation::KeyedDecodingContainer& container, std::string_view key) {
    if (isAbsentPart(container, key)) return std::nullopt;
    return container.decode<T>(key);
}

}  // namespace orvane
