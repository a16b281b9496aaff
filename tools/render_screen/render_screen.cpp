// Writes a picture of a demo screen: render_screen NAME OUT.png [SCALE]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"
#include "tools/screens/demo_screens.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_screen NAME OUT.png [SCALE]\nscreens:");
        for (auto& n : demo::demoScreenNames()) std::fprintf(stderr, " %s", n.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    auto screen = demo::demoScreen(argv[1]);
    if (!screen) {
        std::fprintf(stderr, "render_screen: no screen named \"%s\"\n", argv[1]);
        return 2;
    }
    // atof gives 0 for text that is not a number, so "abc" fails the range check below. The check
    // is written as a negated "in range" so that NaN, for which both comparisons are false, is
    // refused too.
    double scale = argc > 3 ? std::atof(argv[3]) : 1;
    if (!(scale > 0 && scale <= 8)) {
        std::fprintf(stderr, "render_screen: scale must be in (0, 8]\n");
        return 2;
    }
    // Comes before the host is built, so text is laid out with Pango's measurements.
    ui::render::installPangoTextMeasurer();
    ui::HeadlessHost host(screen->view, ui::HeadlessHost::Options{screen->size, ui::EdgeInsets{}});
    host.drain();
    // The lookup by label needs the tree that the first drain settles; the second drain lets the
    // focus change take effect before drawing.
    if (!screen->focusLabel.empty()) host.focus(host.getByLabel(screen->focusLabel));
    host.drain();
    if (!ui::render::renderPicture(host, scale).writePNG(argv[2])) {
        std::fprintf(stderr, "render_screen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
