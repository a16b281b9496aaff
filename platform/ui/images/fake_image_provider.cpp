/*
 * Answers image loads from a script table, so a test decides what each address yields and when. A
 * load is recorded and passed to answer, which either parks the callback in held_ or queues it on
 * the main executor. A successful answer also paints a solid bitmap into loaded_, where the
 * renderer's bitmap lookup finds it by the same string. Changing a script leaves parked callbacks
 * waiting until release is called.
 */
#include "platform/ui/images/fake_image_provider.h"

#include <cmath>

#include "platform/dispatch/executor.h"
#include "platform/foundation/url.h"

namespace ui::images {

std::shared_ptr<FakeImageProvider> FakeImageProvider::install() {
    auto p = std::shared_ptr<FakeImageProvider>(new FakeImageProvider());
    p->previousProvider_ = setImageProvider(p);
    p->previousSource_ = render::setBitmapSource(p);
    return p;
}

FakeImageProvider::~FakeImageProvider() = default;

void FakeImageProvider::succeed(const std::string& url, Size size, Color color) {
    scripts_[url] = {Script::Kind::succeed, size, color};
}
void FakeImageProvider::fail(const std::string& url) { scripts_[url] = {Script::Kind::fail, {}, {}}; }
void FakeImageProvider::hold(const std::string& url) { scripts_[url] = {Script::Kind::hold, {}, {}}; }

void FakeImageProvider::release(const std::string& url) {
    // Take the list out first: if the address is still scripted as held, answer appends to
    // held_[url] again, which would disturb a loop over the live vector.
    auto waiting = std::move(held_[url]);
    held_.erase(url);
    for (auto& d : waiting) answer(url, std::move(d));
}

std::optional<Size> FakeImageProvider::assetSize(const std::string& name) const {
    auto it = scripts_.find(name);
    if (it != scripts_.end() && it->second.kind == Script::Kind::succeed) return it->second.size;
    return std::nullopt;
}

void FakeImageProvider::load(const foundation::URL& url, std::function<void(std::optional<Size>)> done) {
    requests_.push_back(url.string());
    answer(url.string(), std::move(done));
}

void FakeImageProvider::answer(const std::string& url, std::function<void(std::optional<Size>)> done) {
    auto it = scripts_.find(url);
    if (it == scripts_.end() || it->second.kind == Script::Kind::hold) {
        held_[url].push_back(std::move(done));
        return;
    }
    // Copied, so scripting the address again before the queued callback runs doesn't change this
    // answer.
    Script s = it->second;
    if (s.kind == Script::Kind::succeed) {
        auto bm = std::make_shared<render::Bitmap>();
        // Fractions are cut and at least one pixel is kept, while the callback still reports the
        // scripted size unchanged.
        bm->width = std::max(1, static_cast<int>(s.size.width));
        bm->height = std::max(1, static_cast<int>(s.size.height));
        // Channels are premultiplied: 0.5 at alpha 0.5 gives 63.75, stored as 64.
        auto ch = [&](double v) {
            return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * s.color.a * 255));
        };
        std::uint32_t px = (static_cast<std::uint32_t>(std::lround(s.color.a * 255)) << 24) | (ch(s.color.r) << 16) |
                           (ch(s.color.g) << 8) | ch(s.color.b);
        bm->pixels.assign(static_cast<std::size_t>(bm->width) * bm->height, px);
        // Stored before the callback is queued, so the callback can already ask for the bitmap.
        loaded_[url] = bm;
    }
    std::weak_ptr<FakeImageProvider> weak = weak_from_this();
    dispatch::mainExecutor().enqueue([done = std::move(done), s] {
        done(s.kind == Script::Kind::succeed ? std::optional<Size>(s.size) : std::nullopt);
    });
}

std::shared_ptr<const render::Bitmap> FakeImageProvider::bitmap(const ImageSource& source, Size) {
    // The requested size plays no part. A bitmap from an earlier success stays available even
    // after the address is scripted to fail.
    auto it = loaded_.find(source.name);
    return it == loaded_.end() ? nullptr : it->second;
}

}  // namespace ui::images
