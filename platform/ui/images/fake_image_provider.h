#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/render/bitmap.h"

namespace ui::images {

// A scriptable image provider for screen tests: each address answers as scripted (a picture of
// a size and colour, a failure, or held until the test lets it finish), on the main executor.
// Unscripted addresses are held. Installs itself as provider and bitmap source while it lives.
class FakeImageProvider final : public ImageProvider,
                                public render::BitmapSource,
                                public std::enable_shared_from_this<FakeImageProvider> {
public:
    static std::shared_ptr<FakeImageProvider> install();
    ~FakeImageProvider() override;

    void succeed(const std::string& url, Size size, Color color = Color::gray());
    void fail(const std::string& url);
    void hold(const std::string& url);
    // Finishes the held loads of an address as now scripted.
    void release(const std::string& url);
    const std::vector<std::string>& requests() const { return requests_; }

    std::optional<Size> assetSize(const std::string& name) const override;
    void load(const foundation::URL& url, std::function<void(std::optional<Size>)> done) override;
    std::shared_ptr<const render::Bitmap> bitmap(const ImageSource& source, Size pixelSize) override;

private:
    FakeImageProvider() = default;
    struct Script {
        enum class Kind { hold, succeed, fail } kind = Kind::hold;
        Size size;
        Color color;
    };
    void answer(const std::string& url, std::function<void(std::optional<Size>)> done);
    std::map<std::string, Script> scripts_;
    std::map<std::string, std::vector<std::function<void(std::optional<Size>)>>> held_;
    std::map<std::string, std::shared_ptr<const render::Bitmap>> loaded_;
    std::vector<std::string> requests_;
    std::shared_ptr<ImageProvider> previousProvider_;
    std::shared_ptr<render::BitmapSource> previousSource_;
};

}  // namespace ui::images
