#include <gtest/gtest.h>

#include <cmath>

#include "platform/dispatch/clock.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/render/animation_curve.h"
#include "platform/ui/render/canvas.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/render/symbols.h"
#include "platform/ui/ui.h"

namespace ui::render {
namespace {

class Drawing : public ::testing::Test {
protected:
    void SetUp() override { previous_ = installPangoTextMeasurer(); }
    void TearDown() override { setTextMeasurer(previous_); }
    std::shared_ptr<const TextMeasurer> previous_;
};

using RGBA = Picture::RGBA;

// A clip is exact where the pixels are the behaviour: a circle clip leaves the square's
// corners empty and its middle filled, at scale 1 and 2.
TEST_F(Drawing, ClipShapeCutsTheContent) {
    for (double scale : {1.0, 2.0}) {
        auto v = ZStack({ColorView(Color::black()).frame(100, 100),
                         ColorView(Color::rgb(1, 0, 0)).frame(100, 100).clipShape(Circle())});
        Picture p = renderView(v, {100, 100}, scale);
        ASSERT_EQ(p.width, static_cast<int>(100 * scale));
        auto px = [&](double x, double y) { return p.at(static_cast<int>(x * scale), static_cast<int>(y * scale)); };
        EXPECT_EQ(px(50, 50), (RGBA{255, 0, 0, 255})) << scale;
        EXPECT_EQ(px(3, 3), (RGBA{0, 0, 0, 255})) << scale;  // outside the circle
        EXPECT_EQ(px(96, 97), (RGBA{0, 0, 0, 255})) << scale;
        EXPECT_EQ(px(50, 2), (RGBA{255, 0, 0, 255})) << scale;  // inside, near the top
    }
}

// A focused button lifts (drawn 1.1 times larger) unless its view draws its own focus look.
TEST_F(Drawing, AFocusedButtonLiftsUnlessItsFocusEffectIsOff) {
    for (bool disabled : {false, true}) {
        auto button = Button([] {}, ColorView(Color::rgb(1, 0, 0)).frame(100, 40))
                          .buttonStyle(plainButtonStyle())
                          .environment<FocusEffectDisabledKey>(disabled);
        HeadlessHost host(ZStack({ColorView(Color::black()), button}), {Size{200, 100}, EdgeInsets{}});
        host.drain();
        host.pressKey(Key::down);  // focus the only focusable view
        ASSERT_TRUE(host.focused()) << host.dump();
        Picture p = renderPicture(host);
        // The button spans x 50 to 150; lifted it reaches 5 points further on each side.
        EXPECT_EQ(p.at(47, 50).r > 200, !disabled) << disabled;
        EXPECT_GT(p.at(52, 50).r, 200);
    }
}

// A blur spreads the square over its edges, and only there: a sharp twin beside it keeps a
// hard edge; far from both, the background is untouched.
TEST_F(Drawing, BlurSpreadsOnlyAroundTheBlurredView) {
    auto square = [] { return ColorView(Color::white()).frame(40, 40); };
    auto v = HStack(HStackOptions{VerticalAlignment::center, 60.0}, {square().blur(6), square()})
                 .frame(200, 100)
                 .background(Color::black());
    Picture p = renderView(v, {200, 100});
    // Square frames: the HStack is centred: (30,30)-(70,70) blurred, (130,30)-(170,70) sharp.
    RGBA insideEdge = p.at(31, 50), outsideEdge = p.at(27, 50);
    EXPECT_LT(insideEdge.r, 250);
    EXPECT_GT(outsideEdge.r, 10);
    EXPECT_GT(p.at(50, 50).r, 240);  // the middle stays white
    EXPECT_EQ(p.at(127, 50), (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(p.at(131, 50), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(p.at(100, 5), (RGBA{0, 0, 0, 255}));
}

// A material shows a blurred copy of what is behind it: hard black and white stripes become
// a smooth grey under it, and stay hard beside it.
TEST_F(Drawing, MaterialBlursWhatLiesBehind) {
    std::vector<AnyView> stripes;
    for (int i = 0; i < 20; ++i) stripes.push_back(ColorView(i % 2 ? Color::white() : Color::black()).frame(10, 100));
    auto v = ZStack({HStack(HStackOptions{VerticalAlignment::center, 0.0}, stripes),
                     Rectangle().fill(Material::regular).frame(100, 40)});
    Picture p = renderView(v, {200, 100});
    int lo = 255, hi = 0;
    for (int x = 60; x < 140; ++x) {
        lo = std::min(lo, p.at(x, 50).r);
        hi = std::max(hi, p.at(x, 50).r);
    }
    EXPECT_LT(hi - lo, 60) << "stripes under the material are smoothed";
    EXPECT_EQ(p.at(5, 10).r, 0);
    EXPECT_EQ(p.at(15, 10).r, 255);
}

// Layout and drawing agree: every pixel a text draws lies inside the frame layout gave it,
// and the text does reach the frame's far edge (it is not measured far too wide).
TEST_F(Drawing, TextDrawsInsideItsMeasuredFrame) {
    for (const char* s : {"Hello, world", "Größe · 東京 · مرحبا", "Wrapped text that needs more than one line here"}) {
        HeadlessHost host(Text(s).foregroundStyle(Color::white()).frame(FlexFrame{.maxWidth = 160}),
                          HeadlessHost::Options{{300, 200}, EdgeInsets{}});
        host.drain();
        Rect f = host.get(s).frame();
        Picture p = renderPicture(host);
        int maxX = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.at(x, y).r > 40) {
                    EXPECT_GE(x, std::floor(f.minX()) - 1) << s;
                    EXPECT_LE(x, std::ceil(f.maxX()) + 1) << s;
                    EXPECT_GE(y, std::floor(f.minY()) - 1) << s;
                    EXPECT_LE(y, std::ceil(f.maxY()) + 1) << s;
                    maxX = std::max(maxX, x);
                }
        EXPECT_GT(maxX, f.maxX() - 12) << s;
    }
}

TEST_F(Drawing, PangoMeasurerBreaksTruncatesAndShrinks) {
    const TextMeasurer& m = textMeasurer();
    TextLayoutRequest r;
    r.runs = {{"The quick brown fox jumps over the lazy dog", Font::body()}};
    TextLayoutResult one = m.layout(r);
    EXPECT_EQ(one.lines.size(), 1u);
    EXPECT_FALSE(one.truncated);

    r.width = one.size.width * 0.65;
    TextLayoutResult two = m.layout(r);
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_LE(two.size.width, *r.width);
    EXPECT_NEAR(two.size.height, 2 * one.size.height, 1.0);
    EXPECT_EQ(two.lines[0] + " " + two.lines[1], "The quick brown fox jumps over the lazy dog");
    // Laid out again at the width it chose, it breaks the same way.
    TextLayoutRequest again = r;
    again.width = two.size.width;
    EXPECT_EQ(m.layout(again).lines, two.lines);

    r.lineLimit = 1;
    TextLayoutResult cut = m.layout(r);
    ASSERT_EQ(cut.lines.size(), 1u);
    EXPECT_TRUE(cut.truncated);
    EXPECT_NE(cut.lines[0].find("\u2026"), std::string::npos) << cut.lines[0];

    r.minimumScaleFactor = 0.4;
    TextLayoutResult shrunk = m.layout(r);
    EXPECT_FALSE(shrunk.truncated);
    // The largest factor that fits one line in 0.65 of the full width.
    EXPECT_LE(shrunk.scale, 0.66);
    EXPECT_GE(shrunk.scale, 0.55);

    // A bolder font is wider.
    TextLayoutRequest bold;
    bold.runs = {{"Bold words", Font::body().bold()}};
    TextLayoutRequest regular;
    regular.runs = {{"Bold words", Font::body()}};
    EXPECT_GT(m.layout(bold).size.width, m.layout(regular).size.width);
}

// Symbols come from the icon font; a name without a glyph draws a placeholder and is logged
// once however often it is drawn.
TEST_F(Drawing, SymbolsAndUnknownNames) {
    EXPECT_EQ(symbolGlyph("play.fill"), std::optional<char32_t>(0xe037));
    EXPECT_EQ(symbolGlyph("magnifyingglass"), std::optional<char32_t>(0xe8b6));
    EXPECT_FALSE(symbolGlyph("no.such.symbol"));

    oslog::CaptureScope capture;
    auto v = HStack({Image::system("no.such.symbol.x"), Image::system("no.such.symbol.x"), Image::system("star.fill")})
                 .font(Font::system(40))
                 .foregroundStyle(Color::white());
    Picture p = renderView(v, {200, 60});
    renderView(v, {200, 60});
    std::size_t n = 0;
    for (auto& t : capture.texts())
        if (t.find("no.such.symbol.x") != std::string::npos) ++n;
    EXPECT_EQ(n, 1u);
    // The star is drawn (white pixels in its square), the placeholder too.
    int lit = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) lit += p.at(x, y).r > 128;
    EXPECT_GT(lit, 300);
}

// Opacity, shadows and gradients: values a person would see.
TEST_F(Drawing, OpacityShadowAndGradient) {
    auto v = VStack(VStackOptions{HorizontalAlignment::center, 0.0},
                    {ColorView(Color::white()).frame(100, 50).opacity(0.5),
                     ColorView(LinearGradient{Gradient(std::vector<Color>{Color::rgb(1, 0, 0), Color::rgb(0, 0, 1)}),
                                              UnitPoint::leading(), UnitPoint::trailing()})
                         .frame(100, 50)})
                 .background(Color::black());
    Picture p = renderView(v, {100, 100});
    EXPECT_NEAR(p.at(50, 25).r, 128, 2);
    EXPECT_GT(p.at(2, 75).r, 240);
    EXPECT_GT(p.at(97, 75).b, 240);
    EXPECT_LT(p.at(97, 75).r, 15);

    auto shadowed =
        ZStack({ColorView(Color::white()), ColorView(Color::white()).frame(40, 40).shadow(Color::black(), 4, 0, 10)});
    Picture s = renderView(shadowed, {100, 100});
    EXPECT_LT(s.at(50, 75).r, 200);  // under the square, below its edge: shadow
    EXPECT_EQ(s.at(50, 20).r, 255);  // above it: none
}

// Strokes, trims and rotations where the pixels say it: a ring trimmed to its first quarter runs
// clockwise from three o'clock; a bar rotated by 90 degrees stands upright.
TEST_F(Drawing, StrokeTrimAndRotation) {
    auto ring = ZStack({ColorView(Color::black()), Circle().trim(0, 0.25).stroke(Color::white(), 10).frame(90, 90)});
    Picture p = renderView(ring, {100, 100});
    auto on = [&](double deg) {
        double a = deg * M_PI / 180;
        return p.at(static_cast<int>(50 + 45 * std::cos(a)), static_cast<int>(50 + 45 * std::sin(a))).r;
    };
    EXPECT_GT(on(45), 200);  // between three and six o'clock (y grows downwards)
    EXPECT_LT(on(225), 20);  // the opposite quarter stays empty
    EXPECT_LT(on(135), 20);
    EXPECT_LT(p.at(50, 50).r, 20);  // a stroke, not a fill

    auto bar =
        ZStack({ColorView(Color::black()), ColorView(Color::white()).frame(80, 10).rotationEffect(Angle::degrees(90))});
    Picture q = renderView(bar, {100, 100});
    EXPECT_GT(q.at(50, 15).r, 200);
    EXPECT_LT(q.at(15, 50).r, 20);
}

// A canvas redraws only what changed, and what it redraws matches a full drawing.
TEST_F(Drawing, CanvasRedrawsOnlyTheChange) {
    struct Screen {
        State<bool> on{false};
        AnyView body() const {
            return VStack({Button("Toggle", [this] { on = !*on; }),
                           ColorView(*on ? Color::red() : Color::blue()).frame(40, 40),
                           ColorView(Color::green()).frame(200, 200)});
        }
    };
    HeadlessHost host(AnyView(Screen{}), HeadlessHost::Options{{300, 400}, EdgeInsets{}});
    host.drain();
    Canvas canvas({300, 400});
    EXPECT_EQ(canvas.draw(host.core()), (PixelRect{0, 0, 300, 400}));
    EXPECT_TRUE(canvas.draw(host.core()).empty());
    host.tap(host.get("Toggle"));
    PixelRect r = canvas.draw(host.core());
    EXPECT_FALSE(r.empty());
    EXPECT_LT(r.width * r.height, 300 * 400 / 4);
    Picture partial = canvas.picture();
    Picture full = renderPicture(host);
    EXPECT_EQ(partial.pixels, full.pixels);
}

// A focused button lifts by 10 %, but a wide one grows at most 12 points on each side, so a
// full-width row stays inside its column.
TEST_F(Drawing, AFocusedButtonLiftsAtMostTwelvePointsASide) {
    struct Case {
        double width;
        double growth;  // points on each side
    };
    for (const Case c : {Case{100, 5}, Case{300, 12}}) {
        auto view = ZStack({ColorView(Color::black()),
                            buttonStyle(Button([] {}, ColorView(Color::white()).frame(c.width, 40)), plainButtonStyle())
                                .accessibilityIdentifier("row")});
        HeadlessHost host(view, HeadlessHost::Options{{400, 100}, EdgeInsets{}});
        host.drain();
        host.focus(host.getById("row"));
        host.drain();
        Picture p = renderPicture(host);
        const double left = 200 - c.width / 2 - c.growth;
        EXPECT_EQ(p.at(static_cast<int>(left + 2), 50).r, 255) << c.width;
        EXPECT_LT(p.at(static_cast<int>(left - 3), 50).r, 5) << c.width;
    }
}

// Animated changes move over time on the dispatch clock; a fresh picture shows the end state.
TEST_F(Drawing, AnimatedChangesMoveOverTimeAndPicturesShowTheEnd) {
    dispatch::ScopedVirtualClock clock;
    struct Screen {
        State<bool> on{false};
        AnyView body() const {
            return ZStack(Alignment::topLeading(),
                          {ColorView(Color::black()),
                           ColorView(Color::white()).frame(100, 100).opacity(*on ? 1 : 0).offset(*on ? 100 : 0, 0),
                           Button("Go", [this] { on = true; }).frame(10, 10).opacity(0.01)});
        }
    };
    HeadlessHost host(AnyView(Screen{}), HeadlessHost::Options{{200, 100}, EdgeInsets{}});
    host.drain();
    Canvas canvas({200, 100});
    canvas.draw(host.core());
    withAnimation(Animation::linear(1.0), [&] { host.tap(host.get("Go")); });
    canvas.draw(host.core());
    EXPECT_TRUE(canvas.isAnimating());
    EXPECT_LT(canvas.picture().at(50, 50).r, 5);  // starts where it was: invisible
    clock.advance(std::chrono::milliseconds(500));
    canvas.draw(host.core());
    // Half way: half opaque, moved by 50.
    EXPECT_NEAR(canvas.picture().at(100, 50).r, 128, 4);
    EXPECT_LT(canvas.picture().at(30, 50).r, 5);
    clock.advance(std::chrono::milliseconds(600));
    canvas.draw(host.core());
    EXPECT_FALSE(canvas.isAnimating());
    EXPECT_EQ(canvas.picture().at(150, 50).r, 255);
    EXPECT_EQ(canvas.picture().at(50, 50).r, 0);
    EXPECT_EQ(canvas.picture().pixels, renderPicture(host).pixels);
}

TEST(AnimationCurves, ShapesOverTime) {
    EXPECT_NEAR(animationProgress(Animation::linear(2), 0.5), 0.25, 1e-9);
    EXPECT_NEAR(animationProgress(Animation::easeInOut(1), 0.5), 0.5, 1e-6);
    EXPECT_LT(animationProgress(Animation::easeIn(1), 0.5), 0.4);
    EXPECT_GT(animationProgress(Animation::easeOut(1), 0.5), 0.6);
    EXPECT_EQ(animationProgress(Animation::linear(1).delayed(0.5), 0.4), 0);
    EXPECT_EQ(animationProgress(Animation::linear(1), 1.5), 1);
    // A critically damped spring rises without passing its target; a bouncy one overshoots.
    double last = 0, peak = 0;
    for (double t = 0; t < 2; t += 0.01) {
        double p = animationProgress(Animation::smooth(), t);
        EXPECT_GE(p + 1e-9, last);
        last = p;
        peak = std::max(peak, animationProgress(Animation::spring(0.5, 0.3), t));
    }
    EXPECT_GT(peak, 1.2);
    EXPECT_NEAR(animationProgress(Animation::spring(), animationEnd(Animation::spring())), 1, 1e-9);
    EXPECT_LT(animationEnd(Animation::snappy()), 2.0);
}

}  // namespace
}  // namespace ui::render
