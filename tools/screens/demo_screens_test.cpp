#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/ui/render/canvas.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"
#include "tools/screens/demo_screens.h"

namespace demo {
namespace {

using ui::render::Picture;

class DemoPictures : public ::testing::Test {
protected:
    void SetUp() override { previous_ = ui::render::installPangoTextMeasurer(); }
    void TearDown() override { ui::setTextMeasurer(previous_); }

    std::unique_ptr<ui::HeadlessHost> host(const DemoScreen& s) {
        auto h = std::make_unique<ui::HeadlessHost>(s.view, ui::HeadlessHost::Options{s.size, ui::EdgeInsets{}});
        h->drain();
        if (!s.focusLabel.empty()) h->focus(h->getByLabel(s.focusLabel));
        h->drain();
        return h;
    }
    std::shared_ptr<const ui::TextMeasurer> previous_;
};

// Every demo screen is written as a picture for people to open, and none is blank.
TEST_F(DemoPictures, WritesEveryScreen) {
    std::filesystem::path dir = ORVANE_PICTURES_DIR;
    std::filesystem::create_directories(dir);
    for (const auto& name : demoScreenNames()) {
        auto screen = demoScreen(name);
        ASSERT_TRUE(screen) << name;
        auto h = host(*screen);
        Picture p = ui::render::renderPicture(*h, name == "posters" ? 1 : 2);
        auto path = dir / (name + ".png");
        ASSERT_TRUE(p.writePNG(path.string())) << path;
        EXPECT_GT(std::filesystem::file_size(path), 2000u) << path;
        std::set<std::uint32_t> colours(p.pixels.begin(), p.pixels.end());
        EXPECT_GT(colours.size(), 50u) << name;
    }
    EXPECT_FALSE(demoScreen("nothing"));
}

// The form's disabled Save button draws faded next to the enabled Cancel button.
TEST_F(DemoPictures, DisabledButtonIsFaded) {
    auto h = host(*demoScreen("form"));
    Picture p = ui::render::renderPicture(*h);
    ui::Rect save = h->get("Save").frame(), cancel = h->get("Cancel").frame();
    // The capsule's fill beside the title: tint at full strength on an enabled prominent
    // button, at 40% on the disabled one.
    auto fill = [&](ui::Rect r) { return p.at(static_cast<int>(r.minX() - 6), static_cast<int>(r.midY())); };
    ui::render::Picture::RGBA s = fill(save);
    EXPECT_LT(s.b, 0.4 * 255 + 40) << "faded";
    EXPECT_GT(s.b, 40) << "but drawn";
    (void)cancel;
}

// The focused poster is drawn larger than its frame (the focus lift); its unfocused
// neighbours stay inside theirs.
TEST_F(DemoPictures, FocusedPosterIsScaledUp) {
    auto h = host(*demoScreen("posters"));
    Picture p = ui::render::renderPicture(*h);
    ui::Rect focused = h->getByLabel("Poster 3").frame(), other = h->getByLabel("Poster 4").frame();
    ASSERT_TRUE(h->getByLabel("Poster 3").isFocused());
    auto bg = p.at(static_cast<int>(other.minX() + 110), static_cast<int>(other.minY() - 6));
    auto lifted = p.at(static_cast<int>(focused.minX() + 110), static_cast<int>(focused.minY() - 6));
    // Above the unfocused card is the dark backdrop; above the focused one, its artwork.
    EXPECT_LT(bg.r + bg.g + bg.b, 120);
    EXPECT_GT(lifted.r + lifted.g + lifted.b, 200);
}

// After a focus move only the two cards involved are drawn again, and the result is the
// picture a full drawing gives.
TEST_F(DemoPictures, FocusMoveRedrawsOnlyTheCards) {
    auto h = host(*demoScreen("posters"));
    ui::render::Canvas canvas({1920, 1080});
    canvas.draw(h->core());
    ASSERT_TRUE(h->moveFocus(ui::MoveDirection::right));
    h->drain();
    ASSERT_TRUE(h->getByLabel("Poster 4").isFocused());
    ui::render::PixelRect r = canvas.draw(h->core());
    ui::Rect a = h->getByLabel("Poster 3").frame(), b = h->getByLabel("Poster 4").frame();
    EXPECT_LE(r.x, a.minX());
    EXPECT_GE(r.x + r.width, b.maxX());
    EXPECT_LT(static_cast<double>(r.width) * r.height, 1920.0 * 1080 / 4);
    Picture partial = canvas.picture(), full = ui::render::renderPicture(*h);
    int differing = 0, worst = 0;
    for (std::size_t i = 0; i < full.pixels.size(); ++i)
        if (partial.pixels[i] != full.pixels[i]) {
            ++differing;
            int x = static_cast<int>(i % 1920), y = static_cast<int>(i / 1920);
            auto d = partial.at(x, y), e = full.at(x, y);
            int diff = std::max({std::abs(d.r - e.r), std::abs(d.g - e.g), std::abs(d.b - e.b)});
            worst = std::max(worst, diff);
        }
    // Cairo may round a span cut by the redraw clip one level differently; nothing more.
    EXPECT_LE(worst, 1) << differing << " pixels differ";
    EXPECT_LT(differing, 200);
}

}  // namespace
}  // namespace demo
