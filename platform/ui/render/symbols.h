#pragma once

#include <optional>
#include <string_view>

namespace ui::render {

// The icon font symbols are drawn with (Debian's fonts-material-design-icons-iconfont).
inline constexpr const char* symbolFontFamily = "Material Icons";

// The glyph (a code point of the icon font) drawn for a system symbol name, or nothing for a name
// the table does not know (the backend then draws a neutral placeholder and logs the name once).
std::optional<char32_t> symbolGlyph(std::string_view systemName);

}  // namespace ui::render
