/*
 * Shows a placeholder until the pipeline delivers a picture, then swaps in the image at the
 * reported size. Appearing starts the load, and its callback writes the size and phase that the
 * body reads. Disappearing cancels through a shared slot that holds the load handle.
 */
#include "platform/ui/images/remote_image.h"

#include "platform/ui/animation.h"
#include "platform/ui/image.h"
#include "platform/ui/shapes.h"
#include "platform/ui/stacks.h"
#include "platform/ui/state.h"

namespace ui::images {

namespace {

// The handlers capture copies of the view or its slot pointer. This shared holder lets the
// disappear handler reach a handle that the appear handler stored later.
struct LoadSlot {
    std::shared_ptr<ImageLoad> load;
};

struct RemoteImageView {
    std::shared_ptr<ImagePipeline> pipeline;
    std::optional<foundation::URL> url;
    RemoteImageOptions options;
    State<int> phase{0};  // 0 loading, 1 loaded, 2 failed
    State<Size> size{Size{}};
    State<std::shared_ptr<LoadSlot>> slot{std::make_shared<LoadSlot>()};

    AnyView body() const {
        AnyView placeholder = options.placeholder ? *options.placeholder : ColorView(Color::gray().opacity(0.25));
        AnyView shown = placeholder;
        if (*phase == 1 && url) {
            shown = Image::url(*url, *size).resizable().aspectRatio(std::nullopt, options.contentMode);
            // Filling overflows the frame; what shows is the frame's part.
            shown = ZStack({ColorView(Color::clear()), shown}).clipped();
        }
        return shown
            .onAppear([self = *this] {
                // A picture already loaded isn't requested again on reappearing, but a failed one
                // (phase 2) is.
                if (!self.url || !self.pipeline || *self.phase == 1) return;
                auto holder = *self.slot;
                holder->load = self.pipeline->load(
                    ImageRequest{*self.url, std::nullopt, self.options.contentMode}, [self](const ImageLoadResult& r) {
                        // Phase is left as it was, so the next appearance can start a new load.
                        if (r.isCancelled()) return;
                        if (r.outcome == ImageLoadResult::Outcome::success) {
                            auto show = [&] {
                                // Size goes before phase, because the body reads it as soon as
                                // phase is 1.
                                self.size.set(Size{double(r.image->width), double(r.image->height)});
                                self.phase.set(1);
                            };
                            if (r.cacheType == CacheType::memory || self.options.fadeDuration <= 0)
                                show();
                            else
                                withAnimation(Animation::easeIn(self.options.fadeDuration), show);
                            if (self.options.onSuccess) self.options.onSuccess(r);
                        } else {
                            self.phase.set(2);
                            if (self.options.onFailure) self.options.onFailure(r);
                        }
                    });
            })
            .onDisappear([holder = *slot] {
                if (holder->load) holder->load->cancel();
                holder->load.reset();
            });
    }
};

}  // namespace

AnyView RemoteImage(std::shared_ptr<ImagePipeline> pipeline, std::optional<foundation::URL> url,
                    RemoteImageOptions options) {
    // The address is the view's identity, so a changed address counts as another child instead of
    // an update to the old one. Views without an address share the empty identity.
    ID identity = url ? ID(url->string()) : ID(std::string());
    return AnyView(RemoteImageView{std::move(pipeline), std::move(url), std::move(options)}).id(identity);
}

}  // namespace ui::images
