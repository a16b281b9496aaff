#pragma once

// Pictures of the shared views for people to look at, written under "pictures/" in the test's
// working folder (the build folder under ctest), with text measured as the renderer draws it.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/text_measurer.h"

namespace orvane::testing {

inline bool writeSharedViewPicture(ui::AnyView view, ui::Size size, const std::string& name,
                                   ui::EnvironmentValues environment = {}) {
    auto previous = ui::render::installPangoTextMeasurer();
    std::filesystem::create_directories("pictures");
    bool ok = ui::render::writePNG(std::move(view), size, 2, "pictures/" + name, std::move(environment));
    ui::setTextMeasurer(previous);
    return ok;
}

}  // namespace orvane::testing
