#pragma once

// Pictures written by the design tests: laid out with the real text measurer, so that what is
// drawn is what was measured, and saved as PNG in "pictures" beside the test program (in the build
// folder, wherever the test is run from).

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/host.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/text_measurer.h"

namespace orvane::testing {

class ScopedRealTextMeasurer {
public:
    ScopedRealTextMeasurer() : previous_(ui::render::installPangoTextMeasurer()) {}
    ~ScopedRealTextMeasurer() { ui::setTextMeasurer(previous_); }
    ScopedRealTextMeasurer(const ScopedRealTextMeasurer&) = delete;
    ScopedRealTextMeasurer& operator=(const ScopedRealTextMeasurer&) = delete;

private:
    std::shared_ptr<const ui::TextMeasurer> previous_;
};

inline std::string picturePath(const std::string& name) {
    const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pictures";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

}  // namespace orvane::testing
