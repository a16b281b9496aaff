/*
 * Scales and converts one pixel buffer into another through a swscale context that is kept between
 * calls. A single mutex covers each transfer from start to end, so transfers on one session run
 * one after another and invalidate() waits for a running one. Invalidation is final: later calls
 * return kVTInvalidSessionErr.
 */
#include "platform/av/pixel_transfer_session.h"

#include "platform/av/decompression_session.h"
#include "platform/av/ffmpeg_compat.h"
#include "platform/av/pixel_format.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace av {

OSStatus VTPixelTransferSession::create(Ref& out) {
    out = Ref(new VTPixelTransferSession());
    return noErr;
}

VTPixelTransferSession::~VTPixelTransferSession() { invalidate(); }

// RealTime is accepted but its value is not stored, so it changes nothing about a transfer.
OSStatus VTPixelTransferSession::setProperty(std::string_view key, CFValue) {
    std::lock_guard lock(mutex_);
    if (invalid_) return kVTInvalidSessionErr;
    return key == kVTPixelTransferPropertyKey_RealTime ? noErr : kVTPropertyNotSupportedErr;
}

OSStatus VTPixelTransferSession::transferImage(const CVPixelBuffer& source, CVPixelBuffer& destination) {
    std::lock_guard lock(mutex_);
    if (invalid_) return kVTInvalidSessionErr;
    const AVFrame* s = source.frame();
    const AVFrame* d = destination.frame();
    // Returns the old context if sizes and formats are unchanged, and otherwise frees it and
    // builds a new one, so sws_ must take the result.
    sws_ = sws_getCachedContext(sws_, s->width, s->height, static_cast<AVPixelFormat>(s->format), d->width, d->height,
                                static_cast<AVPixelFormat>(d->format), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return kVTParameterErr;
    bool srcFull = isFullRangeType(source.pixelFormatType()) || source.pixelFormatType() == kCVPixelFormatType_32RGBA ||
                   source.pixelFormatType() == kCVPixelFormatType_32BGRA;
    bool dstFull = isFullRangeType(destination.pixelFormatType()) ||
                   destination.pixelFormatType() == kCVPixelFormatType_32RGBA ||
                   destination.pixelFormatType() == kCVPixelFormatType_32BGRA;
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    // Set on every call, because full and video range can share one AVPixelFormat and a reused
    // context would keep the previous range. 1 << 16 is 1.0 in fixed point: contrast and
    // saturation stay unchanged.
    sws_setColorspaceDetails(sws_, coefficients, srcFull ? 1 : 0, coefficients, dstFull ? 1 : 0, 0, 1 << 16, 1 << 16);
    // The destination's pixels may be shared with other holders only through this buffer.
    std::uint8_t* dst[4] = {destination.baseAddressOfPlane(0), destination.baseAddressOfPlane(1), nullptr, nullptr};
    int dstStride[4] = {int(destination.bytesPerRowOfPlane(0)), int(destination.bytesPerRowOfPlane(1)), 0, 0};
    int rows = sws_scale(sws_, s->data, s->linesize, 0, s->height, dst, dstStride);
    return rows > 0 ? noErr : kVTParameterErr;
}

void VTPixelTransferSession::invalidate() {
    std::lock_guard lock(mutex_);
    invalid_ = true;
    // Freeing null does nothing, so the destructor may follow an explicit invalidate().
    sws_freeContext(sws_);
    sws_ = nullptr;
}

}  // namespace av
