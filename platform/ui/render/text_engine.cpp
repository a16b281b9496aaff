/*
 * Turns a text request into a Pango layout together with its size in points, its lines as shown,
 * the scale used and whether text was cut. build() first lays the text out without a line cap,
 * works out how many lines the request allows, and lays it out again with the cap only when there
 * are too many. If the text is still cut and the request permits shrinking, it searches for the
 * largest scale that fits. All layouts come from layoutAt() on the one context set up in the
 * constructor. Layouts dropped on the way are unreferenced here; the last one goes to the caller
 * inside Built.
 */
#include "platform/ui/render/text_engine.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ui::render {

namespace {

PangoWeight pangoWeight(FontWeight w) {
    switch (w) {
        case FontWeight::ultraLight:
            return PANGO_WEIGHT_ULTRALIGHT;
        case FontWeight::thin:
            return PANGO_WEIGHT_THIN;
        case FontWeight::light:
            return PANGO_WEIGHT_LIGHT;
        case FontWeight::regular:
            return PANGO_WEIGHT_NORMAL;
        case FontWeight::medium:
            return PANGO_WEIGHT_MEDIUM;
        case FontWeight::semibold:
            return PANGO_WEIGHT_SEMIBOLD;
        case FontWeight::bold:
            return PANGO_WEIGHT_BOLD;
        case FontWeight::heavy:
            return PANGO_WEIGHT_ULTRABOLD;
        case FontWeight::black:
            return PANGO_WEIGHT_HEAVY;
    }
    return PANGO_WEIGHT_NORMAL;
}

// Pango sizes are in 1/1024 units; a width set from a measured width is rounded up a little so
// the same text does not break again when it is placed at exactly the size it asked for.
int toPango(double points) { return static_cast<int>(std::ceil(points * PANGO_SCALE)) + 2; }

// Runs are joined without a separator, so a run starts at the summed byte length of the runs
// before it. layoutAt() relies on this for its attribute ranges.
std::string joined(const std::vector<TextRun>& runs) {
    std::string s;
    for (auto& r : runs) s += r.text;
    return s;
}

}  // namespace

// The caller owns the returned description and releases it with pango_font_description_free, as
// layoutAt() does.
PangoFontDescription* fontDescription(const Font& font, double size) {
    PangoFontDescription* d = pango_font_description_new();
    // Families in order of preference; fontconfig falls back per character past these (other
    // scripts, symbols, emoji) to whatever installed font has the glyph.
    std::string family;
    switch (font.design) {
        case FontDesign::monospaced:
            family = "DejaVu Sans Mono,Noto Sans Mono";
            break;
        case FontDesign::serif:
            family = "Noto Serif,DejaVu Serif";
            break;
        default:
            family = "Noto Sans,DejaVu Sans";
            break;
    }
    // The requested family goes in front and the design's own list stays behind it, so an
    // uninstalled family still ends in a font of the right kind.
    if (!font.family.empty()) family = font.family + "," + family;
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_weight(d, pangoWeight(font.weight));
    pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size is not multiplied by the context's resolution, so one point stays one
    // layout unit. Sizes below 1 are raised to 1, which also covers a zero or negative size.
    pango_font_description_set_absolute_size(d, std::max(1.0, size) * PANGO_SCALE);
    return d;
}

TextEngine::TextEngine() {
    fontMap_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(fontMap_);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, o);
    cairo_font_options_destroy(o);
    // Pango rounds glyph positions to whole device units by default, and the hinting options above
    // do not change that.
    pango_context_set_round_glyph_positions(context_, FALSE);
}

TextEngine::~TextEngine() {
    g_object_unref(context_);
    g_object_unref(fontMap_);
}

TextEngine::Built::~Built() {
    // The pointer is null after a move, so only the Built that still holds the layout drops the
    // reference.
    if (layout) g_object_unref(layout);
}

// A maxLines of 0 means no cap. The returned layout is a new reference that the caller must drop.
PangoLayout* TextEngine::layoutAt(const TextLayoutRequest& r, double scale, int maxLines) {
    PangoLayout* layout = pango_layout_new(context_);
    std::string text = joined(r.runs);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    PangoAttrList* attrs = pango_attr_list_new();
    std::size_t at = 0;
    for (auto& run : r.runs) {
        PangoFontDescription* d = fontDescription(run.font, run.font.size * scale);
        PangoAttribute* a = pango_attr_font_desc_new(d);
        // The attribute keeps its own copy of the description, so this one can go at once.
        pango_font_description_free(d);
        // Pango counts attribute ranges in bytes with the end excluded. Runs of 3 and 4 bytes get
        // 0 to 3 and 3 to 7.
        a->start_index = static_cast<guint>(at);
        a->end_index = static_cast<guint>(at + run.text.size());
        pango_attr_list_insert(attrs, a);
        at += run.text.size();
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    if (r.width) {
        pango_layout_set_width(layout, toPango(*r.width));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    if (maxLines > 0) {
        // Pango reads a negative height as a number of lines instead of a length, and heeds it
        // only when ellipsizing is on, hence the mode set below.
        pango_layout_set_height(layout, -maxLines);
        PangoEllipsizeMode mode = r.truncation == TruncationMode::head     ? PANGO_ELLIPSIZE_START
                                  : r.truncation == TruncationMode::middle ? PANGO_ELLIPSIZE_MIDDLE
                                                                           : PANGO_ELLIPSIZE_END;
        pango_layout_set_ellipsize(layout, mode);
        if (!r.width) {
            // Without a width only the line count is capped; Pango needs a width to cut at.
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            pango_layout_set_width(layout, logical.width + 2);
        }
    }
    return layout;
}

TextEngine::Built TextEngine::build(const TextLayoutRequest& r) {
    Built out;
    if (r.runs.empty() || joined(r.runs).empty()) {
        // Empty text still yields a layout, so the caller has one to hold, but the result stays as
        // constructed: nothing is measured and no lines are added.
        out.layout = layoutAt(r, 1, 0);
        return out;
    }
    // How many lines are allowed: the line limit, and what fits the offered height.
    auto allowedLines = [&](PangoLayout* free) {
        // Zero stands for no limit here, and a line limit of zero or less is treated the same way.
        int limit = r.lineLimit && *r.lineLimit > 0 ? *r.lineLimit : 0;
        if (r.height) {
            int fit = 0;
            double used = 0;
            PangoLayoutIter* it = pango_layout_get_iter(free);
            do {
                PangoRectangle lr;
                pango_layout_iter_get_line_extents(it, nullptr, &lr);
                used += lr.height / double(PANGO_SCALE);
                // Half a point of tolerance absorbs rounding: three 20-point lines fit an offered
                // height of 59.6, since 60 is not above 60.1. The first line counts even if it is
                // too tall, so fit never becomes 0, which would mean no limit.
                if (used > *r.height + 0.5 && fit > 0) break;
                ++fit;
            } while (pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
            limit = limit ? std::min(limit, fit) : fit;
        }
        return limit;
    };
    // Hands back a layout the caller must unreference. Truncation is judged on the uncapped
    // layout, by comparing its line count with the limit.
    auto attempt = [&](double scale, bool& truncated) {
        PangoLayout* free = layoutAt(r, scale, 0);
        int lines = pango_layout_get_line_count(free);
        int limit = allowedLines(free);
        truncated = limit > 0 && lines > limit;
        // A word broken inside counts as not fitting when shrinking is allowed.
        if (!truncated) return free;
        g_object_unref(free);
        return layoutAt(r, scale, limit);
    };
    double scale = 1;
    bool truncated = false;
    PangoLayout* layout = attempt(1, truncated);
    if (truncated && r.minimumScaleFactor < 1) {
        // The largest factor, in steps of 0.01, at which the whole text fits.
        int lo = static_cast<int>(std::ceil(std::max(0.01, r.minimumScaleFactor) * 100 - 1e-9)), hi = 99, best = -1;
        // Bisection, which relies on text that fits at one scale also fitting at smaller ones.
        // With bounds 50 and 99 the first try is 74; a fit continues in 75 to 99, a miss in 50 to
        // 73.
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            bool t = false;
            PangoLayout* l = attempt(mid / 100.0, t);
            g_object_unref(l);
            if (!t) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        // When no step fitted, the smallest permitted scale is used and the text is cut there.
        int pct = best > 0 ? best : static_cast<int>(std::ceil(std::max(0.01, r.minimumScaleFactor) * 100 - 1e-9));
        g_object_unref(layout);
        scale = pct / 100.0;
        layout = attempt(scale, truncated);
    }
    out.layout = layout;
    out.result.scale = scale;
    out.result.truncated = truncated;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    out.result.size = {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
    // toPango() widens the layout by a few units, so a line may measure slightly more than the
    // offer; the reported width is held to it.
    if (r.width) out.result.size.width = std::min(out.result.size.width, *r.width);
    const char* text = pango_layout_get_text(layout);
    int n = pango_layout_get_line_count(layout);
    for (int i = 0; i < n; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        std::string s(text + line->start_index, static_cast<std::size_t>(line->length));
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        if (truncated && i + 1 == n) {
            // The line as shown: Pango replaces the cut part by one ellipsis glyph.
            std::string shown;
            for (GSList* g = line->runs; g; g = g->next) {
                auto* run = static_cast<PangoGlyphItem*>(g->data);
                const PangoItem* item = run->item;
                bool isEllipsis = false;
                // The ellipsis run is recognised by a fallback attribute. layoutAt() adds only
                // font attributes, so the request's own text does not bring one in.
                for (GSList* a = item->analysis.extra_attrs; a; a = a->next)
                    if (static_cast<PangoAttribute*>(a->data)->klass->type == PANGO_ATTR_FALLBACK) isEllipsis = true;
                if (isEllipsis)
                    shown += "\u2026";
                else
                    shown.append(text + item->offset, static_cast<std::size_t>(item->length));
            }
            s = shown;
        }
        out.result.lines.push_back(std::move(s));
    }
    return out;
}

}  // namespace ui::render
