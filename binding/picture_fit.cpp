/*
 * Computes the centred rectangle by choosing a shape (width over height), then a height, and
 * deriving the width from both.
 */
#include "binding/picture_fit.h"

#include <algorithm>
#include <cmath>

namespace tesmora {

PictureRect placePicture(const AspectRatio& ratio, double drawableWidth, double drawableHeight, int pictureWidth,
                         int pictureHeight, double sampleAspect) {
    // The negated comparisons also turn away NaN, which a plain "<= 0" would let through.
    if (!(drawableWidth > 0) || !(drawableHeight > 0) || pictureWidth <= 0 || pictureHeight <= 0 ||
        !(sampleAspect > 0) || !std::isfinite(sampleAspect))
        return {};
    double shape = static_cast<double>(pictureWidth) * sampleAspect / static_cast<double>(pictureHeight);
    if (ratio.kind() == AspectRatio::Kind::ratio) {
        if (ratio.width() <= 0 || ratio.height() <= 0) return {};
        shape = static_cast<double>(ratio.width()) / static_cast<double>(ratio.height());
    }
    // drawableWidth / shape is the height at full width. A 4:3 picture in 1920x1080 gives 1440
    // against 1080: fitting takes 1080, covering 1440.
    const double fitScale = std::min(drawableWidth / shape, drawableHeight);
    const double coverScale = std::max(drawableWidth / shape, drawableHeight);
    const double h = ratio.kind() == AspectRatio::Kind::fill ? coverScale : fitScale;
    const double w = h * shape;
    return {(drawableWidth - w) / 2, (drawableHeight - h) / 2, w, h};
}

}  // namespace tesmora
