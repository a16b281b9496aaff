/*
 * Lays out styled text without real fonts: it splits runs into graphemes, breaks them into lines
 * and reports the size, line texts, truncation and scale. glyphsOf flattens the runs into one
 * list, and the later steps pass around indices into that list, so it must not change during a
 * layout. layout tries breakLines at full size, then at smaller scales if allowed, and hands the
 * chosen breaking to finish, which truncates where needed and adds up the size. Separately, a
 * mutex guards the installed measurer, which setTextMeasurer can swap.
 */
#include "platform/ui/text_measurer.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace ui {

namespace {

// One grapheme, possibly several code points in bytes, with the size of the run its first code
// point came from.
struct Glyph {
    std::string bytes;
    Float size = 0;
    bool space = false;
    bool newline = false;
};

bool isCombining(char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

// Decodes UTF-8 by lead byte and folds combining code points into the glyph before them, across
// run borders too. An "e" followed by U+0301 gives one glyph of three bytes, so it counts as one
// width.
std::vector<Glyph> glyphsOf(const std::vector<TextRun>& runs) {
    std::vector<Glyph> out;
    bool joinNext = false;
    for (const auto& run : runs) {
        const std::string& s = run.text;
        std::size_t i = 0;
        while (i < s.size()) {
            unsigned char c0 = static_cast<unsigned char>(s[i]);
            std::size_t len = c0 < 0x80 ? 1 : (c0 >> 5) == 6 ? 2 : (c0 >> 4) == 14 ? 3 : (c0 >> 3) == 30 ? 4 : 1;
            // A sequence cut off by the end of the run is taken as a single byte, which keeps the
            // reads of s[i + 1] to s[i + 3] inside the string.
            if (i + len > s.size()) len = 1;
            char32_t cp = c0;
            if (len == 2) cp = ((c0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
            if (len == 3) cp = ((c0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            if (len == 4)
                cp = ((c0 & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            std::string bytes = s.substr(i, len);
            i += len;
            // A mark at the start of the text or right after a newline has nothing to attach to
            // and becomes a glyph itself. After U+200D the next code point joins whatever it is,
            // which keeps joined emoji in one piece.
            if (!out.empty() && !out.back().newline && (isCombining(cp) || joinNext)) {
                out.back().bytes += bytes;
                joinNext = cp == 0x200D;
                continue;
            }
            joinNext = false;
            Glyph g;
            g.bytes = std::move(bytes);
            g.size = run.font.size;
            g.newline = cp == '\n';
            g.space = cp == ' ' || cp == '\t';
            out.push_back(std::move(g));
        }
    }
    return out;
}

struct Line {
    std::vector<std::size_t> glyphs;
};

struct Breaking {
    std::vector<Line> lines;
    bool brokeWord = false;
};

// Holds spaces back until a word follows them on the same line. With size 10, scale 1 and width
// 40, "aaaa bbbb" needs 20 + 5 + 20 = 45, so it breaks into "aaaa" and "bbbb" and the space
// belongs to neither.
Breaking breakLines(const std::vector<Glyph>& glyphs, std::optional<Float> width, Float scale) {
    Breaking b;
    // The tolerance keeps a line that exactly fills the width from breaking through rounding.
    const Float maxW = width.value_or(infinity) + 1e-9;
    auto w = [&](std::size_t i) { return glyphs[i].size * 0.5 * scale; };
    Line line;
    Float lineW = 0;
    std::vector<std::size_t> pendingSpaces;
    Float pendingW = 0;
    bool any = false;
    std::size_t i = 0;
    auto endLine = [&] {
        b.lines.push_back(std::move(line));
        line = Line{};
        lineW = 0;
        pendingSpaces.clear();
        pendingW = 0;
    };
    while (i < glyphs.size()) {
        any = true;
        if (glyphs[i].newline) {
            endLine();
            ++i;
            continue;
        }
        if (glyphs[i].space) {
            if (!line.glyphs.empty()) {
                pendingSpaces.push_back(i);
                pendingW += w(i);
            }
            ++i;
            continue;
        }
        std::size_t j = i;
        Float wordW = 0;
        while (j < glyphs.size() && !glyphs[j].space && !glyphs[j].newline) wordW += w(j++);
        if (!line.glyphs.empty() && lineW + pendingW + wordW > maxW) endLine();
        if (!line.glyphs.empty()) {
            for (auto s : pendingSpaces) line.glyphs.push_back(s);
            lineW += pendingW;
            pendingSpaces.clear();
            pendingW = 0;
        }
        // The check above has already ended a non-empty line, so an overlong word starts on a
        // fresh one. Its last piece stays in line, where following words may join it.
        if (line.glyphs.empty() && wordW > maxW) {
            // A word wider than the line: break it between graphemes, at least one per line.
            for (std::size_t k = i; k < j; ++k) {
                // brokeWord is set only by a real split: a single glyph wider than the line is
                // placed whole and leaves it false.
                if (!line.glyphs.empty() && lineW + w(k) > maxW) {
                    b.brokeWord = true;
                    endLine();
                }
                line.glyphs.push_back(k);
                lineW += w(k);
            }
        } else {
            for (std::size_t k = i; k < j; ++k) line.glyphs.push_back(k);
            lineW += wordW;
        }
        i = j;
    }
    // Text ending in a newline gets a final blank line ("a\n" is two lines), and text of spaces
    // alone still gets one empty line.
    if (any && (!line.glyphs.empty() || glyphs.back().newline || b.lines.empty())) b.lines.push_back(std::move(line));
    return b;
}

Float lineWidth(const std::vector<Glyph>& g, const std::vector<std::size_t>& idx, Float scale) {
    std::size_t end = idx.size();
    while (end > 0 && g[idx[end - 1]].space) --end;
    Float w = 0;
    for (std::size_t k = 0; k < end; ++k) w += g[idx[k]].size * 0.5 * scale;
    return w;
}

Float lineHeight(const std::vector<Glyph>& g, const Line& line, Float fallbackSize, Float scale) {
    Float s = 0;
    for (auto i : line.glyphs) s = std::max(s, g[i].size);
    if (s == 0) s = fallbackSize;
    return s * 1.2 * scale;
}

std::string textOf(const std::vector<Glyph>& g, const std::vector<std::size_t>& idx) {
    std::string s;
    std::size_t end = idx.size();
    while (end > 0 && g[idx[end - 1]].space) --end;
    for (std::size_t k = 0; k < end; ++k) s += g[idx[k]].bytes;
    return s;
}

// Takes the stricter of lineLimit and what the height holds, counted with the largest glyph of the
// whole text. At size 10 a line is 12 high, so height 30 allows 2 lines and height 5 still allows
// 1. A lineLimit of zero or less sets no limit.
std::size_t maxLinesFor(const TextLayoutRequest& r, const std::vector<Glyph>& g, Float scale) {
    std::size_t limit = r.lineLimit && *r.lineLimit > 0 ? static_cast<std::size_t>(*r.lineLimit) : SIZE_MAX;
    if (r.height) {
        Float maxSize = 0;
        for (auto& x : g) maxSize = std::max(maxSize, x.size);
        Float lh = maxSize * 1.2 * scale;
        if (lh > 0) limit = std::min(limit, std::max<std::size_t>(1, static_cast<std::size_t>(*r.height / lh + 1e-9)));
    }
    return limit;
}

TextLayoutResult finish(const TextLayoutRequest& r, const std::vector<Glyph>& g, Breaking b, Float scale) {
    TextLayoutResult out;
    out.scale = scale;
    Float fallback = r.runs.empty() ? 17 : r.runs.back().font.size;
    std::size_t limit = maxLinesFor(r, g, scale);
    if (b.lines.size() > limit) {
        out.truncated = true;
        // The last visible line takes the rest of the text, cut to leave room for the ellipsis.
        std::vector<std::size_t> rest;
        // The limit is at least 1 here, so limit - 1 cannot wrap around.
        for (std::size_t li = limit - 1; li < b.lines.size(); ++li) {
            if (li > limit - 1 && !rest.empty()) {
                // Lines were broken at spaces; keep one space between them.
                bool hasSpace = g[rest.back()].space;
                if (!hasSpace) {
                    // breakLines left the spaces at breaks out of its lines, so the first space
                    // glyph of the text is borrowed as the separator.
                    for (std::size_t k = 0; k < g.size(); ++k)
                        if (g[k].space) {
                            rest.push_back(k);
                            break;
                        }
                }
            }
            for (auto i : b.lines[li].glyphs) rest.push_back(i);
        }
        b.lines.resize(limit);
        Float ellipsisW = (rest.empty() ? fallback : g[rest.front()].size) * 0.5 * scale;
        Float maxW = r.width.value_or(infinity);
        // What stays of the rest before and after the ellipsis: its start (tail), its end
        // (head), or both, taken a grapheme at a time from alternate ends (middle).
        std::vector<std::size_t> front, back;
        Float wsum = 0;
        // Not a pure test: a glyph that fits is also added to wsum, so each one must be asked
        // about once.
        auto fits = [&](std::size_t i) {
            Float gw = g[i].size * 0.5 * scale;
            if (wsum + gw + ellipsisW > maxW + 1e-9) return false;
            wsum += gw;
            return true;
        };
        // With size 10, width 40 and one line, "aaaa bbbb" has room for seven glyphs beside the
        // ellipsis (35 + 5): tail gives "aaaa bb…", head "…aa bbbb" and middle "aaaa…bbb".
        std::size_t lo = 0, hi = rest.size();
        bool takeFront = r.truncation != TruncationMode::head;
        while (lo < hi) {
            std::size_t i = takeFront ? rest[lo] : rest[hi - 1];
            if (!fits(i)) break;
            if (takeFront)
                front.push_back(rest[lo++]);
            else
                back.insert(back.begin(), rest[--hi]);
            if (r.truncation == TruncationMode::middle) takeFront = !takeFront;
        }
        while (!front.empty() && g[front.back()].space) front.pop_back();
        while (!back.empty() && g[back.front()].space) back.erase(back.begin());
        // The kept glyphs replace the last line so that lineHeight measures what is shown; its
        // text and width are rebuilt below from front and back, with the ellipsis between them.
        std::vector<std::size_t> last = front;
        last.insert(last.end(), back.begin(), back.end());
        b.lines.back().glyphs = last;
        Float w = 0, h = 0;
        for (std::size_t li = 0; li < b.lines.size(); ++li) {
            Float lw = lineWidth(g, b.lines[li].glyphs, scale);
            std::string t = textOf(g, b.lines[li].glyphs);
            if (li + 1 == b.lines.size()) {
                lw = lineWidth(g, front, scale) + ellipsisW + lineWidth(g, back, scale);
                t = textOf(g, front) + "\u2026" + textOf(g, back);
            }
            w = std::max(w, lw);
            h += lineHeight(g, b.lines[li], fallback, scale);
            out.lines.push_back(std::move(t));
        }
        // The ellipsis is added even when it is wider than the line, so the reported width is
        // capped.
        out.size = {std::min(w, maxW), h};
        return out;
    }
    Float w = 0, h = 0;
    for (auto& line : b.lines) {
        w = std::max(w, lineWidth(g, line.glyphs, scale));
        h += lineHeight(g, line, fallback, scale);
        out.lines.push_back(textOf(g, line.glyphs));
    }
    out.size = {w, h};
    return out;
}

}  // namespace

TextLayoutResult DefaultTextMeasurer::layout(const TextLayoutRequest& r) const {
    auto g = glyphsOf(r.runs);
    if (g.empty()) return {};
    // A split word counts as not fitting even when the line count is fine, so the text shrinks
    // before words are broken.
    auto fits = [&](const Breaking& b, Float scale) {
        return !b.brokeWord && b.lines.size() <= maxLinesFor(r, g, scale);
    };
    auto b = breakLines(g, r.width, 1);
    if (fits(b, 1) || r.minimumScaleFactor >= 1) return finish(r, g, std::move(b), 1);
    // Works in whole percent, rounded up so the scale never drops below the minimum: 0.755 gives
    // 76. Subtracting 1e-9 absorbs floating-point error, as 0.07 * 100 comes out slightly above 7
    // and would round to 8.
    int lo = static_cast<int>(std::ceil(std::max(0.01, r.minimumScaleFactor) * 100 - 1e-9));
    // Going downwards makes the first fit the largest. "aaaa bbbb" at size 10 is 45 wide, so for
    // width 36 and one line the search stops at 80, where 45 x 0.8 = 36.
    for (int pct = 99; pct >= lo; --pct) {
        Float scale = pct / 100.0;
        auto bs = breakLines(g, r.width, scale);
        if (fits(bs, scale)) return finish(r, g, std::move(bs), scale);
    }
    Float scale = lo / 100.0;
    return finish(r, g, breakLines(g, r.width, scale), scale);
}

namespace {
std::mutex gMeasurerMutex;
// Returns a reference to the slot itself so setTextMeasurer can assign through it; callers hold
// gMeasurerMutex.
std::shared_ptr<const TextMeasurer>& installed() {
    static std::shared_ptr<const TextMeasurer> m = std::make_shared<DefaultTextMeasurer>();
    return m;
}
}  // namespace

// The lock covers only the lookup. The reference stays valid as long as some shared_ptr still owns
// that measurer, so whoever swaps it should hold on to the returned previous one while it may be
// in use.
const TextMeasurer& textMeasurer() {
    std::lock_guard lock(gMeasurerMutex);
    return *installed();
}

std::shared_ptr<const TextMeasurer> setTextMeasurer(std::shared_ptr<const TextMeasurer> measurer) {
    std::lock_guard lock(gMeasurerMutex);
    auto prev = installed();
    installed() = measurer ? std::move(measurer) : std::make_shared<DefaultTextMeasurer>();
    return prev;
}

}  // namespace ui
