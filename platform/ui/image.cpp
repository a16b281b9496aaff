/*
 * Keeps one process-wide image provider, builds immutable image views and measures them, and shows
 * images loaded from a URL. Modifiers return a new Image built from the stored fields. Layout asks
 * the provider for asset sizes, while the async view starts a load when it appears and keeps the
 * result in state, from which its body derives the phase.
 */
#include "platform/ui/image.h"

#include <mutex>

#include "platform/foundation/url.h"
#include "platform/ui/environment.h"
#include "platform/ui/node.h"
#include "platform/ui/state.h"

namespace ui {

namespace {
class NullProvider final : public ImageProvider {
public:
    std::optional<Size> assetSize(const std::string&) const override { return Size{24, 24}; }
    void load(const foundation::URL&, std::function<void(std::optional<Size>)>) override {}
};
std::mutex gProviderMutex;
// The local static is created on first use, so a provider exists however early it is asked for.
// Callers hold gProviderMutex, since this returns the shared pointer itself by reference.
std::shared_ptr<ImageProvider>& installedProvider() {
    static std::shared_ptr<ImageProvider> p = std::make_shared<NullProvider>();
    return p;
}
}  // namespace

ImageProvider& imageProvider() {
    std::lock_guard lock(gProviderMutex);
    return *installedProvider();
}

std::shared_ptr<ImageProvider> setImageProvider(std::shared_ptr<ImageProvider> provider) {
    std::lock_guard lock(gProviderMutex);
    auto prev = installedProvider();
    // Null installs a fresh NullProvider, so the pointer is never null and imageProvider can
    // dereference it unchecked.
    installedProvider() = provider ? std::move(provider) : std::make_shared<NullProvider>();
    return prev;
}

// The base is initialized before the members, so ImageImpl must copy s here; only source_ may move
// from it.
Image::Image(ImageSource s, bool resizable, std::optional<Size> size, RenderingMode mode)
    : AnyView(std::make_shared<ImageImpl>(s, resizable, size, mode)),
      source_(std::move(s)),
      resizable_(resizable),
      size_(size),
      mode_(mode) {}

Image Image::system(std::string name) {
    return Image({ImageSource::Kind::system, std::move(name)}, false, std::nullopt, RenderingMode::template_);
}
Image Image::asset(std::string name) {
    return Image({ImageSource::Kind::asset, std::move(name)}, false, std::nullopt, RenderingMode::original);
}
Image Image::url(const foundation::URL& url, Size size) {
    return Image({ImageSource::Kind::url, url.string()}, false, size, RenderingMode::original);
}
Image Image::resizable() const { return Image(source_, true, size_, mode_); }
Image Image::renderingMode(RenderingMode mode) const { return Image(source_, resizable_, size_, mode); }
Image Image::symbolRenderingMode(std::string) const { return *this; }

bool ImageImpl::equals(const ViewImpl& o) const {
    auto* i = dynamic_cast<const ImageImpl*>(&o);
    return i && i->source == source && i->resizable == resizable && i->size == size && i->mode == mode;
}

std::string ImageImpl::attributes(const Node&) const {
    // Indexed by ImageSource::Kind, so the order must match the enum: url is 2 and gives "url".
    static const char* kinds[] = {"systemName", "asset", "url", "data"};
    return std::string(kinds[static_cast<int>(source.kind)]) + ": \"" + source.name + "\"" +
           (resizable ? " resizable" : "");
}

Size ImageImpl::sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext&) const {
    Size intrinsic;
    if (source.kind == ImageSource::Kind::system) {
        // A symbol is as large as the font it is drawn in, square.
        auto f = node.environment().get<FontKey>();
        Float s = f ? f->size : Font::body().size;
        intrinsic = {s, s};
    } else if (size) {
        intrinsic = *size;
    } else {
        // An asset the provider doesn't know measures 0 x 0.
        intrinsic = imageProvider().assetSize(source.name).value_or(Size{0, 0});
    }
    if (!resizable) return intrinsic;
    // Each axis falls back on its own: a 24 x 24 image offered width 100 and no height becomes 100
    // x 24.
    return {p.width.value_or(intrinsic.width), p.height.value_or(intrinsic.height)};
}

namespace {
struct AsyncImageView {
    std::optional<foundation::URL> url;
    std::function<AnyView(const AsyncImagePhase&)> content;
    State<AsyncImagePhase::Kind> kind{AsyncImagePhase::Kind::empty};
    State<Size> size{Size{}};
    State<std::string> loadedFor{std::string()};

    AnyView body() const {
        AsyncImagePhase phase;
        std::string want = url ? url->string() : std::string();
        // A result counts only for the URL it was loaded for; after a change of URL the phase
        // stays empty until the new load ends.
        if (loadedFor.get() == want && kind.get() != AsyncImagePhase::Kind::empty) {
            phase.kind = kind.get();
            if (phase.kind == AsyncImagePhase::Kind::success && url) phase.image = Image::url(*url, size.get());
        }
        return AnyView(content(phase)).onAppear([self = *this, want] {
            // loadedFor is also set after a failure, so a failed URL is not requested again while
            // that state lasts.
            if (!self.url || self.loadedFor.get() == want) return;
            imageProvider().load(*self.url, [self, want](std::optional<Size> s) {
                self.loadedFor.set(want);
                if (s) self.size.set(*s);
                // Set last, so that on a first load a body run between these writes still sees the
                // empty phase, not a success without its size.
                self.kind.set(s ? AsyncImagePhase::Kind::success : AsyncImagePhase::Kind::failure);
            });
        });
    }
};
}  // namespace

AnyView AsyncImage(std::optional<foundation::URL> url, std::function<AnyView(const AsyncImagePhase&)> content) {
    // The URL's text is the view's identity, so another URL makes a different view; no URL uses
    // the empty string.
    return AnyView(AsyncImageView{std::move(url), std::move(content)}).id(url ? ID(url->string()) : ID(std::string()));
}

}  // namespace ui
