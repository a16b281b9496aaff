#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

namespace ui::images {

// A fetch in flight; cancel() makes its completion report URLError cancelled.
class FetchHandle {
public:
    virtual ~FetchHandle() = default;
    virtual void cancel() = 0;
};

// Gets the bytes of an address. Completions may run on any thread.
class ImageFetcher {
public:
    using Completion = std::function<void(std::optional<foundation::Data>, std::optional<foundation::Error>)>;
    virtual ~ImageFetcher() = default;
    virtual std::shared_ptr<FetchHandle> fetch(const foundation::URL& url, std::size_t maxBytes, Completion done) = 0;
};

// http and https through one URL session of its own (a body larger than maxBytes fails with
// dataLengthExceedsMaximum as soon as it passes the cap; 4xx and 5xx answers fail with
// badServerResponse); data: addresses decoded in place; any other scheme fails with
// unsupportedURL.
class NetworkImageFetcher final : public ImageFetcher {
public:
    std::shared_ptr<FetchHandle> fetch(const foundation::URL& url, std::size_t maxBytes, Completion done) override;
};

// The bytes of a data: address (RFC 2397), or nothing when it is malformed.
std::optional<foundation::Data> decodeDataURL(const std::string& text);

foundation::Error imageURLError(int code, const foundation::URL& url, const std::string& description);

}  // namespace ui::images
