#pragma once

#include <pango/pangocairo.h>

#include <memory>
#include <mutex>

#include "platform/ui/text_measurer.h"

namespace ui::render {

// Pango layouts for text requests. Measuring and drawing both build their layouts here, with the
// same fonts and the same unhinted, unrounded metrics, so a text drawn in the frame layout gave it
// breaks exactly where layout saw it break, at any drawing scale.
//
// Pango's objects are not thread-safe: one engine is used by one thread at a time (its owner
// holds `mutex` around every call).
class TextEngine {
public:
    TextEngine();
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    struct Built {
        PangoLayout* layout = nullptr;  // owned: g_object_unref
        TextLayoutResult result;        // size in points, lines as shown
        ~Built();
        Built() = default;
        Built(Built&& o) noexcept : layout(o.layout), result(std::move(o.result)) { o.layout = nullptr; }
        Built(const Built&) = delete;
    };
    // Lays out the request (breaking, truncation, scaling down for minimumScaleFactor).
    Built build(const TextLayoutRequest& request);

    PangoContext* context() const { return context_; }
    std::mutex mutex;

private:
    PangoLayout* layoutAt(const TextLayoutRequest& request, double scale, int maxLines);
    PangoFontMap* fontMap_ = nullptr;
    PangoContext* context_ = nullptr;
};

// The Pango description of a font at a given size in points.
PangoFontDescription* fontDescription(const Font& font, double size);

}  // namespace ui::render
