/*
 * Supplies pictures to views and to drawing from two sources: asset files decoded here, and
 * addresses resolved by the image pipeline. A view's load reports only a size through its
 * callback; the pixels are fetched separately when something is drawn, by asking the pipeline for
 * its cached image. Assets have their own map, filled on first use and guarded by the mutex. One
 * start time, taken at construction, drives the frames of animated pictures.
 */
#include "platform/ui/images/pipeline_image_provider.h"

#include <fstream>
#include <iterator>

#include "platform/dispatch/clock.h"
#include "platform/ui/animation.h"

namespace ui::images {

PipelineImageProvider::PipelineImageProvider(std::shared_ptr<ImagePipeline> pipeline,
                                             std::optional<std::filesystem::path> assetDirectory)
    : pipeline_(std::move(pipeline)),
      assets_(std::move(assetDirectory)),
      start_(dispatch::clock().now().nanoseconds()) {}

// Accepts plain file names only: an empty name, or one with a slash or two dots in a row, gives
// null before the disk is touched. The lock is held through reading and decoding, so two threads
// asking for the same new name decode it once, while other asset lookups wait.
std::shared_ptr<const DecodedImage> PipelineImageProvider::asset(const std::string& name) const {
    if (!assets_ || name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return nullptr;
    std::lock_guard lock(mutex_);
    if (auto it = assetCache_.find(name); it != assetCache_.end()) return it->second;
    std::shared_ptr<const DecodedImage> img;
    for (const char* ext : {".png", ".jpg", ".webp"}) {
        std::ifstream in(*assets_ / (name + ext), std::ios::binary);
        if (!in) continue;
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that opens but doesn't decode leaves this null, and the next extension is tried.
        img = decodeImage(bytes.data(), bytes.size()).image;
        if (img) break;
    }
    // A miss is stored as null too, so a missing asset isn't searched for again, and a file added
    // later under that name isn't noticed by this provider.
    assetCache_[name] = img;
    return img;
}

std::optional<Size> PipelineImageProvider::assetSize(const std::string& name) const {
    if (auto a = asset(name)) return Size{double(a->width), double(a->height)};
    return std::nullopt;
}

void PipelineImageProvider::load(const foundation::URL& url, std::function<void(std::optional<Size>)> done) {
    pipeline_->load(ImageRequest{url, std::nullopt, ContentMode::fill},
                    [done = std::move(done)](const ImageLoadResult& r) {
                        if (r.outcome == ImageLoadResult::Outcome::success) {
                            Size s{double(r.image->width), double(r.image->height)};
                            // A picture from memory shows at once; a fetched one fades in.
                            if (r.cacheType == CacheType::memory)
                                done(s);
                            else
                                withAnimation(Animation::easeIn(fadeInDuration), [&] { done(s); });
                        } else if (r.outcome == ImageLoadResult::Outcome::failure) {
                            done(std::nullopt);
                        }
                        // A cancelled load tells the view nothing: it is gone or asks again.
                    });
}

std::shared_ptr<const render::Bitmap> PipelineImageProvider::bitmap(const ImageSource& source, Size pixelSize) {
    std::shared_ptr<const DecodedImage> img;
    if (source.kind == ImageSource::Kind::asset) {
        img = asset(source.name);
        // The map keeps the asset at its decoded size; scaling happens per call and its result
        // isn't stored here.
        if (img && pixelSize.width > 0 && pixelSize.height > 0) img = downsample(img, pixelSize, ContentMode::fill);
    } else if (source.kind == ImageSource::Kind::url || source.kind == ImageSource::Kind::data) {
        auto url = foundation::URL::fromString(source.name);
        if (!url) return nullptr;
        ImageRequest req{*url, std::nullopt, ContentMode::fill};
        // Fractions round up, so 99.2 by 50 asks for 100 by 50. If either side is below 1, no
        // target size is set.
        if (pixelSize.width >= 1 && pixelSize.height >= 1)
            req.targetPixelSize = Size{std::ceil(pixelSize.width), std::ceil(pixelSize.height)};
        img = pipeline_->cachedImage(req);
    }
    if (!img || img->frames.empty()) return nullptr;
    // Nanoseconds become seconds: 1,500,000,000 elapsed gives 1.5. Since the start is shared, a
    // picture first drawn late begins partway through its animation.
    double t = (dispatch::clock().now().nanoseconds() - start_) / 1e9;
    return img->frameAt(t);
}

bool PipelineImageProvider::isAnimated(const ImageSource& source) {
    if (source.kind != ImageSource::Kind::url && source.kind != ImageSource::Kind::data) return false;
    auto url = foundation::URL::fromString(source.name);
    if (!url) return false;
    auto img = pipeline_->cachedImage(ImageRequest{*url, std::nullopt, ContentMode::fill});
    return img && img->animated();
}

// The same object is registered for both roles, so the sizes views receive and the bitmaps drawn
// come from one pipeline and one asset map.
std::shared_ptr<PipelineImageProvider> PipelineImageProvider::install(
    std::shared_ptr<ImagePipeline> pipeline, std::optional<std::filesystem::path> assetDirectory) {
    auto p = std::make_shared<PipelineImageProvider>(std::move(pipeline), std::move(assetDirectory));
    setImageProvider(p);
    render::setBitmapSource(p);
    return p;
}

}  // namespace ui::images
