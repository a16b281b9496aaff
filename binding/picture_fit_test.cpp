/*
 * Runs placePicture over a table of pictures and drawables and compares the resulting rectangles
 * with values worked out by hand.
 */
#include "binding/picture_fit.h"

#include <gtest/gtest.h>

namespace tesmora {
namespace {

TEST(PictureFitTest, FitsForcesOrCoversThePictureInItsDrawable) {
    struct Case {
        const char* name;
        AspectRatio ratio;
        double dw, dh;
        int pw, ph;
        // Width over height of one pixel: 720 * 64/45 = 1024, and 1024/576 is 16:9, so the
        // anamorphic row fills the drawable.
        double sar;
        // For the 21:9 row, 2100 / (21/9) = 900 high, which leaves (1080 - 900) / 2 = 90 above the
        // picture. A fill may start at a negative offset.
        PictureRect want;
    };
    // Worked by hand: 1920x1080 drawable.
    const Case cases[] = {
        {"16:9 picture fits exactly", AspectRatio::automatic(), 1920, 1080, 1280, 720, 1, {0, 0, 1920, 1080}},
        {"4:3 picture is pillarboxed", AspectRatio::automatic(), 1920, 1080, 640, 480, 1, {240, 0, 1440, 1080}},
        {"anamorphic 720x576 at 64:45 is 16:9",
         AspectRatio::automatic(),
         1920,
         1080,
         720,
         576,
         64.0 / 45.0,
         {0, 0, 1920, 1080}},
        {"forced 4:3 over a 16:9 picture", AspectRatio::ratio(4, 3), 1920, 1080, 1280, 720, 1, {240, 0, 1440, 1080}},
        {"forced 21:9 is letterboxed", AspectRatio::ratio(21, 9), 2100, 1080, 1280, 720, 1, {0, 90, 2100, 900}},
        {"fill crops a 4:3 picture", AspectRatio::fill(), 1920, 1080, 640, 480, 1, {0, -180, 1920, 1440}},
        {"nothing to place", AspectRatio::automatic(), 1920, 1080, 0, 720, 1, {}},
        {"bad forced ratio", AspectRatio::ratio(0, 9), 1920, 1080, 1280, 720, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = placePicture(c.ratio, c.dw, c.dh, c.pw, c.ph, c.sar);
        // A tolerance, because shapes such as 4/3 have no exact binary value.
        EXPECT_NEAR(got.x, c.want.x, 1e-6);
        EXPECT_NEAR(got.y, c.want.y, 1e-6);
        EXPECT_NEAR(got.width, c.want.width, 1e-6);
        EXPECT_NEAR(got.height, c.want.height, 1e-6);
    }
}

}  // namespace
}  // namespace tesmora
