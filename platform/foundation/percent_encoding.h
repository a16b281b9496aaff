#pragma once

// The platform's string-level percent-encoding calls, over the URL character sets of url.h.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url.h"

namespace foundation {

// Every byte of a character outside `allowed` becomes "%XX" (upper-case hex); e.g.
// addingPercentEncoding("a b&c", URLCharacterSet::urlQueryAllowed()) is "a%20b&c".
std::string addingPercentEncoding(std::string_view text, const URLCharacterSet& allowed);
// Keeps letters, marks and digits of any script as they are (the "alphanumerics" set) and encodes
// everything else, ASCII punctuation included.
std::string addingPercentEncodingKeepingAlphanumerics(std::string_view text);
// Decodes "%XX"; nullopt when an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

}  // namespace foundation
