#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// The text rules the model values share, in one place: equality is canonical equivalence with
// letter case counting, trimming removes Unicode white space and newlines, lower-casing and
// character counts follow the full Unicode rules (characters are grapheme clusters).
bool textEqual(std::string_view a, std::string_view b);
std::size_t textHash(std::string_view text);
std::string trimmed(std::string_view text);
std::string lowercased(std::string_view text);
std::size_t characterCount(std::string_view text);

}  // namespace orvane
