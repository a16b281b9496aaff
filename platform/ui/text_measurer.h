#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace ui {

enum class TruncationMode : std::uint8_t { tail, middle, head };
enum class TextAlignment : std::uint8_t { leading, center, trailing };

// One run of a text with its own font (concatenated texts keep each run's font).
struct TextRun {
    std::string text;
    Font font;
    bool operator==(const TextRun&) const = default;
};

struct TextLayoutRequest {
    std::vector<TextRun> runs;
    std::optional<Float> width;   // absent: one line per hard line break
    std::optional<Float> height;  // absent: as many lines as needed
    std::optional<int> lineLimit;
    Float minimumScaleFactor = 1;
    TruncationMode truncation = TruncationMode::tail;
};

struct TextLayoutResult {
    Size size;
    std::vector<std::string> lines;  // the text of each laid-out line, after truncation
    bool truncated = false;
    Float scale = 1;  // the factor the fonts were shrunk by (minimumScaleFactor)
};

// Measures and breaks text. The drawing backend supplies one built on its fonts; the default,
// used headless, is deterministic so tests can compute frames by hand:
//   - every grapheme (a code point that is not a combining mark, variation selector or joiner)
//     is 0.5 x its font size wide, a space included;
//   - a line is 1.2 x the largest font size on it high;
//   - lines break greedily at spaces (a space at a break takes no width), words wider than the
//     line break between graphemes, "\n" always breaks;
//   - a truncated text shows "…", one grapheme wide, in its last line: after what fits of the
//     rest of the text (tail), before what fits of its end (head), or between graphemes taken
//     alternately from its start and its end (middle); spaces next to the "…" are dropped;
//   - a minimum scale factor below 1 shrinks every font by the largest factor (in steps of 0.01)
//     at which the text fits its lines without truncation.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual TextLayoutResult layout(const TextLayoutRequest& request) const = 0;
};

class DefaultTextMeasurer final : public TextMeasurer {
public:
    TextLayoutResult layout(const TextLayoutRequest& request) const override;
};

// The measurer in use (the default one unless a backend installed another).
const TextMeasurer& textMeasurer();
// Installs a measurer (nullptr restores the default); returns the previous one.
std::shared_ptr<const TextMeasurer> setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);

}  // namespace ui
