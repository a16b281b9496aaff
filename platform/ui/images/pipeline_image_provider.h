#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/ui/image.h"
#include "platform/ui/images/image_pipeline.h"
#include "platform/ui/render/bitmap.h"

namespace ui::images {

// The real provider behind AsyncImage and the backend's pictures: loads go through the pipeline
// (a success arrives in a short ease-in transaction, the fade-in); drawing asks memory for the
// picture at the pixel size it is drawn at, made from the original when needed; an animated
// picture shows the frame due on the dispatch clock. Assets are files in `assetDirectory`
// named "<name>.png", ".jpg" or ".webp".
class PipelineImageProvider final : public ImageProvider, public render::BitmapSource {
public:
    explicit PipelineImageProvider(std::shared_ptr<ImagePipeline> pipeline,
                                   std::optional<std::filesystem::path> assetDirectory = std::nullopt);

    std::optional<Size> assetSize(const std::string& name) const override;
    void load(const foundation::URL& url, std::function<void(std::optional<Size>)> done) override;
    std::shared_ptr<const render::Bitmap> bitmap(const ImageSource& source, Size pixelSize) override;
    bool isAnimated(const ImageSource& source) override;

    // How long the fade-in of a loaded picture lasts.
    static constexpr double fadeInDuration = 0.25;

    // Installs one as the process's image provider and bitmap source.
    static std::shared_ptr<PipelineImageProvider> install(
        std::shared_ptr<ImagePipeline> pipeline, std::optional<std::filesystem::path> assetDirectory = std::nullopt);

private:
    std::shared_ptr<const DecodedImage> asset(const std::string& name) const;
    std::shared_ptr<ImagePipeline> pipeline_;
    std::optional<std::filesystem::path> assets_;
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::string, std::shared_ptr<const DecodedImage>> assetCache_;
    std::int64_t start_;
};

}  // namespace ui::images
