#pragma once

// Small helpers for what portals send and for the addresses built from their accounts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json_value.h"

namespace orvane::m3u {

// An integer member sent as a JSON integer or as a decimal string with an optional sign; anything
// else (absent, null, a fraction, other text) is none. Never throws.
std::optional<std::int64_t> lenientInteger(const foundation::JSONObject& object, std::string_view key);

// "a string", "a number", "an array", ... for decoding messages.
std::string jsonTypePhrase(const foundation::JSONValue& value);

// A credential as it stands in an address's path, decoded ("%40" gives "@"); the text itself when
// it holds no valid escapes.
std::string credentialFromPath(std::string_view segment);
// Percent-encodes a text for one query value: everything but unreserved characters and the
// sub-delimiters that cannot split an item; "+" is encoded, since portals read it as a space.
std::string queryComponent(std::string_view text);
// Percent-encodes a text for one path segment ("/" included).
std::string pathComponent(std::string_view text);

}  // namespace orvane::m3u
