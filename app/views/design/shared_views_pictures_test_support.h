#pragma once

// Pictures of the shared views for people to look at, written under "pictures/" in the test's
// working folder (the build folder under ctest), with text measured as the renderer draws it.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/host.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/text_measurer.h"

// Pictures are for people to look at, not behaviour: a ThreadSanitizer run skips them, since
// Pango's own font set-up thread is reported there on every first text layout.
#if defined(__SANITIZE_THREAD__)
#define ORVANE_SKIP_PICTURE_UNDER_TSAN() GTEST_SKIP() << "pictures are not drawn under ThreadSanitizer"
#else
#define ORVANE_SKIP_PICTURE_UNDER_TSAN() (void)0
#endif

namespace orvane::testing {

// Text measured with Pango while it lives (install before building a host to be pictured).
class ScopedPictureText {
public:
    ScopedPictureText() : previous_(ui::render::installPangoTextMeasurer()) {}
    ~ScopedPictureText() { ui::setTextMeasurer(previous_); }
    ScopedPictureText(const ScopedPictureText&) = delete;
    ScopedPictureText& operator=(const ScopedPictureText&) = delete;

private:
    std::shared_ptr<const ui::TextMeasurer> previous_;
};

inline std::string picturePath(const std::string& name) {
    std::filesystem::create_directories("pictures");
    return "pictures/" + name;
}

inline bool writeSharedViewPicture(ui::AnyView view, ui::Size size, const std::string& name,
                                   ui::EnvironmentValues environment = {}) {
    ScopedPictureText text;
    return ui::render::writePNG(std::move(view), size, 2, picturePath(name), std::move(environment));
}

// A picture of a host as it is now (build the host inside a ScopedPictureText).
inline bool writeSharedViewPicture(ui::HeadlessHost& host, const std::string& name) {
    return ui::render::renderPicture(host, 2).writePNG(picturePath(name));
}

}  // namespace orvane::testing
