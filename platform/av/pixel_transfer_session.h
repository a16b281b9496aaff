#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/av/cf_value.h"
#include "platform/av/pixel_buffer.h"

struct SwsContext;

namespace av {

inline constexpr std::string_view kVTPixelTransferPropertyKey_RealTime = "RealTime";

// Copies a picture into another pixel buffer, converting format and size (swscale). Attachments
// are not copied: the caller propagates what it wants. Thread-safe.
class VTPixelTransferSession {
public:
    using Ref = std::shared_ptr<VTPixelTransferSession>;
    static OSStatus create(Ref& out);
    ~VTPixelTransferSession();

    OSStatus setProperty(std::string_view key, CFValue value);
    OSStatus transferImage(const CVPixelBuffer& source, CVPixelBuffer& destination);
    void invalidate();

private:
    VTPixelTransferSession() = default;
    std::mutex mutex_;
    SwsContext* sws_ = nullptr;
    bool invalid_ = false;
};

}  // namespace av
