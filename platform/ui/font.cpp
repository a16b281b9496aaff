/*
 * Maps text styles to point sizes and builds fonts from them, and turns weights and whole fonts
 * into readable strings.
 */
#include "platform/ui/font.h"

#include <cstdio>

namespace ui {

Float pointSize(TextStyle style) {
    switch (style) {
        case TextStyle::largeTitle:
            return 34;
        case TextStyle::title:
            return 28;
        case TextStyle::title2:
            return 22;
        case TextStyle::title3:
            return 20;
        case TextStyle::headline:
            return 17;
        case TextStyle::subheadline:
            return 15;
        case TextStyle::body:
            return 17;
        case TextStyle::callout:
            return 16;
        case TextStyle::footnote:
            return 13;
        case TextStyle::caption:
            return 12;
        case TextStyle::caption2:
            return 11;
    }
    // Reached only for a value outside the enumerators; it falls back to the body size.
    return 17;
}

Font Font::style(TextStyle s) {
    Font f;
    f.size = pointSize(s);
    f.textStyle = s;
    // Headline and body are both 17 points, so the weight is what sets them apart.
    if (s == TextStyle::headline) f.weight = FontWeight::semibold;
    return f;
}

std::string toString(FontWeight w) {
    // Indexed by the enumerator's number, so the order must match FontWeight: semibold is 5.
    static const char* names[] = {"ultraLight", "thin", "light", "regular", "medium",
                                  "semibold",   "bold", "heavy", "black"};
    return names[static_cast<int>(w)];
}

std::string Font::description() const {
    char buf[96];
    static const char* designs[] = {"", " serif", " rounded", " monospaced"};
    // snprintf cuts the text at 95 characters, so a very long family name shortens the result.
    // custom("Demo", 12), made monospaced and italic, gives "Demo 12 regular monospaced italic".
    std::snprintf(buf, sizeof buf, "%s%g %s%s%s", family.empty() ? "" : (family + " ").c_str(), size,
                  toString(weight).c_str(), designs[static_cast<int>(design)], italic ? " italic" : "");
    return buf;
}

}  // namespace ui
