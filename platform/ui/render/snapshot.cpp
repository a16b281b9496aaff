/*
 * Draws a host's tree, or a bare view through a temporary headless host, into a Canvas and returns
 * its pixels; writePNG goes through renderView and saves the result.
 */
#include "platform/ui/render/snapshot.h"

#include "platform/ui/render/canvas.h"

namespace ui::render {

Picture renderPicture(HostCore& core, double scale) {
    // Pending changes are applied before drawing, otherwise the picture would show the tree as it
    // was before them.
    if (core.needsUpdate()) core.updateNow();
    Canvas canvas(core.options().size, scale);
    canvas.draw(core);
    return canvas.picture();
}

Picture renderView(AnyView view, Size size, double scale, EnvironmentValues environment) {
    HeadlessHost host(std::move(view), HeadlessHost::Options{size, EdgeInsets{}}, std::move(environment));
    host.drain();
    return renderPicture(host, scale);
}

bool writePNG(AnyView view, Size size, double scale, const std::string& path, EnvironmentValues environment) {
    return renderView(std::move(view), size, scale, std::move(environment)).writePNG(path);
}

}  // namespace ui::render
