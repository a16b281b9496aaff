#pragma once

#include <memory>

#include "platform/ui/text_measurer.h"

namespace ui::render {

class TextEngine;

// Text measurement on Pango: the fonts and breaks the drawing backend uses, so a text is drawn
// exactly in the frame layout gave it. Safe to call from any thread (calls are serialised).
class PangoTextMeasurer final : public TextMeasurer {
public:
    PangoTextMeasurer();
    ~PangoTextMeasurer() override;
    TextLayoutResult layout(const TextLayoutRequest& request) const override;

private:
    std::unique_ptr<TextEngine> engine_;
};

// Installs a PangoTextMeasurer as the process's measurer (windows, pictures and the tools do
// this; headless tests keep the deterministic default). Returns the previous one.
std::shared_ptr<const TextMeasurer> installPangoTextMeasurer();

}  // namespace ui::render
