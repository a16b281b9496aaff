#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/url.h"
#include "platform/ui/images/image_pipeline.h"
#include "platform/ui/view.h"

namespace ui::images {

struct RemoteImageOptions {
    // Shown while loading and after a failure (default: a neutral fill).
    std::optional<AnyView> placeholder;
    ContentMode contentMode = ContentMode::fill;
    // The picture fades in over this long once loaded (0: at once; memory hits never fade).
    double fadeDuration = 0.25;
    // Called on the main executor. A load cancelled (the view went away) calls neither.
    std::function<void(const ImageLoadResult&)> onSuccess;
    std::function<void(const ImageLoadResult&)> onFailure;
};

// A picture from an address through the pipeline, fitted to or filling its frame (clipped), with
// a placeholder until it is there. The load is cancelled when the view disappears.
AnyView RemoteImage(std::shared_ptr<ImagePipeline> pipeline, std::optional<foundation::URL> url,
                    RemoteImageOptions options = {});

}  // namespace ui::images
