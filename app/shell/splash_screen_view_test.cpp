#include "app/shell/splash_screen_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"

namespace orvane {
namespace {

class SplashScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = ui::render::installPangoTextMeasurer();
        host = std::make_unique<ui::HeadlessHost>(SplashScreenView());
        host->drain();
    }
    void TearDown() override {
        host.reset();
        ui::setTextMeasurer(previous_);
    }

    // The brightest channel value inside `r`, and the value at a plain backdrop point beside it.
    static int brightest(const ui::render::Picture& p, ui::Rect r) {
        int best = 0;
        for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y)
            for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
                auto c = p.at(x, y);
                best = std::max({best, int(c.r), int(c.g), int(c.b)});
            }
        return best;
    }

    dispatch::ScopedVirtualClock clock;
    std::unique_ptr<ui::HeadlessHost> host;
    std::shared_ptr<const ui::TextMeasurer> previous_;
};

struct Moment {
    double seconds;  // since the splash appeared
    bool glowShown;
    bool captionShown;
};

// The glow behind the logo fades in from 0.5 s; the caption only once both the loading group
// (0.9 s) and the caption itself (1.1 s) have faded in, and never above half-white.
TEST_F(SplashScreenTest, TimelineRevealsTheLogoGlowThenTheCaption) {
    const Moment moments[] = {{0.0, false, false}, {0.45, false, false}, {0.55, true, false},
                              {1.05, true, false}, {1.15, true, true},   {30, true, true}};
    const ui::Rect caption = host->get("Loading...").frame();
    const ui::Rect logo = host->getById("splash.logo").frame();
    // A small square beside the logo image, inside the glow disc.
    const ui::Rect glow(logo.midX() + 32, logo.midY() - 4, 8, 8);
    double elapsed = 0;
    for (const auto& m : moments) {
        SCOPED_TRACE(m.seconds);
        host->advanceSeconds(m.seconds - elapsed);
        elapsed = m.seconds;
        ui::render::Picture p = ui::render::renderPicture(*host);
        const int backdrop = brightest(p, ui::Rect(caption.minX(), caption.maxY() + 20, caption.width(), 4));
        const int glowValue = brightest(p, glow), captionValue = brightest(p, caption);
        EXPECT_EQ(glowValue > backdrop + 25, m.glowShown) << glowValue << " over " << backdrop;
        EXPECT_EQ(captionValue > backdrop + 40, m.captionShown) << captionValue << " over " << backdrop;
        EXPECT_LE(captionValue, 128 + backdrop / 2 + 4) << "the caption is at most half-white";
    }
}

TEST_F(SplashScreenTest, WritesPicture) {
    host->advanceSeconds(3);
    std::filesystem::path dir = ORVANE_PICTURES_DIR;
    std::filesystem::create_directories(dir);
    ui::render::Picture p = ui::render::renderPicture(*host, 2);
    ASSERT_TRUE(p.writePNG((dir / "splash.png").string()));
}

}  // namespace
}  // namespace orvane
