#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view.h"

namespace foundation {
class URL;  // foundation/url.h: its headers are heavy, and a screen that names a URL includes it
}

namespace ui {

// Where an image comes from.
struct ImageSource {
    enum class Kind : std::uint8_t { system, asset, url, data };
    Kind kind = Kind::system;
    std::string name;  // symbol or asset name, or the URL's text
    bool operator==(const ImageSource&) const = default;
};

// Sizes and loading of images, supplied by the backend. The default knows no assets (they are
// 24 x 24) and never finishes a URL load; tests install a fake.
class ImageProvider {
public:
    virtual ~ImageProvider() = default;
    // Intrinsic size of an asset image, if it exists.
    virtual std::optional<Size> assetSize(const std::string& name) const = 0;
    // Starts loading a URL; `done` gets the image's size, or nothing on failure. It may be called
    // later, on the main executor.
    virtual void load(const foundation::URL& url, std::function<void(std::optional<Size>)> done) = 0;
};

ImageProvider& imageProvider();
std::shared_ptr<ImageProvider> setImageProvider(std::shared_ptr<ImageProvider> provider);

enum class RenderingMode : std::uint8_t { original, template_ };

class Image : public AnyView {
public:
    static Image system(std::string name);                    // Image(systemName:)
    static Image asset(std::string name);                     // Image("name")
    static Image url(const foundation::URL& url, Size size);  // a loaded image of known size

    Image resizable() const;
    Image renderingMode(RenderingMode mode) const;
    Image symbolRenderingMode(std::string mode) const;

    const ImageSource& source() const { return source_; }

private:
    Image(ImageSource s, bool resizable, std::optional<Size> size, RenderingMode mode);
    ImageSource source_;
    bool resizable_ = false;
    std::optional<Size> size_;
    RenderingMode mode_ = RenderingMode::original;
};

class ImageImpl final : public ViewImpl {
public:
    ImageImpl(ImageSource s, bool r, std::optional<Size> sz, RenderingMode m)
        : source(std::move(s)), resizable(r), size(sz), mode(m) {}
    std::string name() const override { return "Image"; }
    std::string attributes(const Node&) const override;
    Size sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const override;
    void place(Node&, const Rect&, const LayoutContext&) const override {}
    bool hasContent() const override { return true; }
    bool equals(const ViewImpl& o) const override;

    ImageSource source;
    bool resizable;
    std::optional<Size> size;
    RenderingMode mode;
};

// The phases of an image loaded from a URL (AsyncImage).
struct AsyncImagePhase {
    enum class Kind : std::uint8_t { empty, success, failure };
    Kind kind = Kind::empty;
    std::optional<Image> image;
};

// Loads `url` through the image provider and shows content(phase).
AnyView AsyncImage(std::optional<foundation::URL> url, std::function<AnyView(const AsyncImagePhase&)> content);

}  // namespace ui
