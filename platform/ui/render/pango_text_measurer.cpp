/*
 * Measures text by passing each request to the TextEngine it owns, one at a time under that
 * engine's mutex, and can make such a measurer the process-wide one.
 */
#include "platform/ui/render/pango_text_measurer.h"

#include "platform/ui/render/text_engine.h"

namespace ui::render {

PangoTextMeasurer::PangoTextMeasurer() : engine_(std::make_unique<TextEngine>()) {}
// Defined here because the header only forward-declares TextEngine, and unique_ptr needs the
// complete type to delete it.
PangoTextMeasurer::~PangoTextMeasurer() = default;

TextLayoutResult PangoTextMeasurer::layout(const TextLayoutRequest& request) const {
    std::lock_guard lock(engine_->mutex);
    return engine_->build(request).result;
}

std::shared_ptr<const TextMeasurer> installPangoTextMeasurer() {
    return setTextMeasurer(std::make_shared<PangoTextMeasurer>());
}

}  // namespace ui::render
