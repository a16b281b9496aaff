#pragma once

// Small helpers for what portals send and for the addresses built from their accounts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json_value.h"

namespace orvane::m3u {

// The one lenient integer rule for portal JSON, shared by the portal client's records and the M3U
// side's readers so that both read a value the same way: a JSON integer within 64 bits (a number
// written with a zero fraction, such as 1.0, counts as one), or a text that is entirely an optional
// "+" or "-" and ASCII digits within 64 bits. Anything else (missing, null, a fraction, a boolean,
// "true", an empty or padded text, overflow) is none. Never throws.
std::optional<std::int64_t> lenientInteger(const foundation::JSONValue* value);
// The same rule for a member of an object.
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
