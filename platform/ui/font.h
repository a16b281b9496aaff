/*
 * Describes a font as plain data: size, weight, design, slant, family and, where it was built from
 * one, its text style. The static functions build a value and the modifying ones return a changed
 * copy, so calls can be chained and the original stays as it was. Equality compares all the
 * fields.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"

namespace ui {

// The order is relied on: toString uses the number as an index into its names.
enum class FontWeight : std::uint8_t { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign : std::uint8_t { default_, serif, rounded, monospaced };
enum class TextStyle : std::uint8_t {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2
};

// The point size of a text style at the default dynamic type size.
Float pointSize(TextStyle style);

// A font as the backend will pick it: by size, weight and design, or by text style.
struct Font {
    Float size = 17;
    FontWeight weight = FontWeight::regular;
    FontDesign design = FontDesign::default_;
    // Filled in by style(); weighted, italicized and withDesign carry it over, so a bold body font
    // still knows it is body.
    std::optional<TextStyle> textStyle;
    bool italic = false;
    std::string family;  // a named font ("" for the system font)

    static Font system(Float size, FontWeight weight = FontWeight::regular, FontDesign design = FontDesign::default_) {
        // Positional, so the values must follow the order in which the fields are declared.
        return Font{size, weight, design, std::nullopt, false, ""};
    }
    static Font style(TextStyle s);
    static Font custom(std::string family, Float size) {
        Font f;
        f.family = std::move(family);
        f.size = size;
        return f;
    }

    static Font largeTitle() { return style(TextStyle::largeTitle); }
    static Font title() { return style(TextStyle::title); }
    static Font title2() { return style(TextStyle::title2); }
    static Font title3() { return style(TextStyle::title3); }
    static Font headline() { return style(TextStyle::headline); }
    static Font subheadline() { return style(TextStyle::subheadline); }
    static Font body() { return style(TextStyle::body); }
    static Font callout() { return style(TextStyle::callout); }
    static Font footnote() { return style(TextStyle::footnote); }
    static Font caption() { return style(TextStyle::caption); }
    static Font caption2() { return style(TextStyle::caption2); }

    Font weighted(FontWeight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    Font bold() const { return weighted(FontWeight::bold); }
    Font italicized() const {
        Font f = *this;
        f.italic = true;
        return f;
    }
    Font withDesign(FontDesign d) const {
        Font f = *this;
        f.design = d;
        return f;
    }

    // The text style counts too: system(17) and body() share size, weight and design but are not
    // equal.
    bool operator==(const Font&) const = default;
    std::string description() const;
};

std::string toString(FontWeight w);

}  // namespace ui
