/*
 * Wraps one FFmpeg frame as a pixel buffer with attachments, and maps FFmpeg's formats and colour
 * enums to type codes and strings. A buffer gets its frame from create (fresh black pixels),
 * wrapFrame (another frame's pixels) or copy (duplicated pixels), and frees it in its destructor.
 * Attachments sit in two dictionaries under one mutex, and a key is kept in at most one of them.
 * create and wrapFrame attach nothing; the frame's colour tags become attachments when
 * attachColorTagsFromFrame is called.
 */
#include "platform/av/pixel_buffer.h"

#include <cstring>

#include "platform/av/ffmpeg_compat.h"
#include "platform/av/pixel_format.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace av {

// Unlisted values give nullopt, which attachColorTagsFromFrame takes as nothing to attach. SMPTE
// 170M and 240M share one string, so the mapping can't be reversed exactly.
std::optional<std::string_view> colorPrimariesString(int p) {
    switch (p) {
        case AVCOL_PRI_BT709:
            return kCVImageBufferColorPrimaries_ITU_R_709_2;
        case AVCOL_PRI_BT470BG:
            return kCVImageBufferColorPrimaries_EBU_3213;
        case AVCOL_PRI_SMPTE170M:
        case AVCOL_PRI_SMPTE240M:
            return kCVImageBufferColorPrimaries_SMPTE_C;
        case AVCOL_PRI_BT2020:
            return kCVImageBufferColorPrimaries_ITU_R_2020;
        case AVCOL_PRI_SMPTE432:
            return kCVImageBufferColorPrimaries_P3_D65;
        case AVCOL_PRI_SMPTE431:
            return kCVImageBufferColorPrimaries_DCI_P3;
        default:
            return std::nullopt;
    }
}

std::optional<std::string_view> transferFunctionString(int t) {
    switch (t) {
        case AVCOL_TRC_BT709:
        case AVCOL_TRC_SMPTE170M:
            return kCVImageBufferTransferFunction_ITU_R_709_2;
        case AVCOL_TRC_SMPTE240M:
            return kCVImageBufferTransferFunction_SMPTE_240M_1995;
        case AVCOL_TRC_SMPTE2084:
            return kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ;
        case AVCOL_TRC_ARIB_STD_B67:
            return kCVImageBufferTransferFunction_ITU_R_2100_HLG;
        case AVCOL_TRC_BT2020_10:
        case AVCOL_TRC_BT2020_12:
            return kCVImageBufferTransferFunction_ITU_R_2020;
        case AVCOL_TRC_SMPTE428:
            return kCVImageBufferTransferFunction_SMPTE_ST_428_1;
        case AVCOL_TRC_LINEAR:
            return kCVImageBufferTransferFunction_Linear;
        case AVCOL_TRC_IEC61966_2_1:
            return kCVImageBufferTransferFunction_sRGB;
        default:
            return std::nullopt;
    }
}

std::optional<std::string_view> yCbCrMatrixString(int m) {
    switch (m) {
        case AVCOL_SPC_BT709:
            return kCVImageBufferYCbCrMatrix_ITU_R_709_2;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            return kCVImageBufferYCbCrMatrix_ITU_R_601_4;
        case AVCOL_SPC_SMPTE240M:
            return kCVImageBufferYCbCrMatrix_SMPTE_240M_1995;
        case AVCOL_SPC_BT2020_NCL:
            return kCVImageBufferYCbCrMatrix_ITU_R_2020;
        default:
            return std::nullopt;
    }
}

// Video-range and full-range types collapse to the same FFmpeg format, so the range survives only
// in the type code. AV_PIX_FMT_NONE marks an unsupported type.
int avPixelFormatFor(FourCharCode type) {
    switch (type) {
        case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
        case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
            return AV_PIX_FMT_NV12;
        case kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange:
        case kCVPixelFormatType_420YpCbCr10BiPlanarFullRange:
            return AV_PIX_FMT_P010LE;
        case kCVPixelFormatType_32RGBA:
            return AV_PIX_FMT_RGBA;
        case kCVPixelFormatType_32BGRA:
            return AV_PIX_FMT_BGRA;
        default:
            return AV_PIX_FMT_NONE;
    }
}

// Inverse of avPixelFormatFor, with fullRange supplying the range that the FFmpeg format lacks.
// RGBA and BGRA have one type each, so the flag has no effect on them.
std::optional<FourCharCode> pixelFormatTypeFor(int avFormat, bool fullRange) {
    switch (avFormat) {
        case AV_PIX_FMT_NV12:
            return fullRange ? kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
                             : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
        case AV_PIX_FMT_P010LE:
            return fullRange ? kCVPixelFormatType_420YpCbCr10BiPlanarFullRange
                             : kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
        case AV_PIX_FMT_RGBA:
            return kCVPixelFormatType_32RGBA;
        case AV_PIX_FMT_BGRA:
            return kCVPixelFormatType_32BGRA;
        default:
            return std::nullopt;
    }
}

bool isFullRangeType(FourCharCode type) {
    return type == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
           type == kCVPixelFormatType_420YpCbCr10BiPlanarFullRange;
}

// The caller owns the returned frame. nullptr means an unsupported type, a size below 1 or a
// failed allocation.
AVFrame* allocateFrame(std::int32_t width, std::int32_t height, FourCharCode type) {
    int fmt = avPixelFormatFor(type);
    if (fmt == AV_PIX_FMT_NONE || width < 1 || height < 1) return nullptr;
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    f->format = fmt;
    f->width = width;
    f->height = height;
    // An alignment of 0 lets FFmpeg choose it, so a row may be longer than its visible pixels;
    // that is why the fills below step by linesize.
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    // Black in the format's own terms, so an unwritten buffer is never random memory.
    if (fmt == AV_PIX_FMT_NV12 || fmt == AV_PIX_FMT_P010LE) {
        bool full = isFullRangeType(type);
        bool ten = fmt == AV_PIX_FMT_P010LE;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
            if (ten) {
                auto* r = reinterpret_cast<std::uint16_t*>(row);
                // P010 keeps its 10 bits at the top of each 16-bit word. Video-range black is 64,
                // stored as 64 << 6 = 4096; full-range black is 0.
                for (int x = 0; x < width; ++x) r[x] = std::uint16_t((full ? 0 : 64) << 6);
            } else {
                std::memset(row, full ? 0 : 16, width);
            }
        }
        // Chroma has half the rows and columns, rounded up so an odd edge still has samples:
        // height 5 gives 3 rows, and width 5 gives 3 Cb/Cr pairs, or 6 samples.
        for (int y = 0; y < (height + 1) / 2; ++y) {
            std::uint8_t* row = f->data[1] + std::ptrdiff_t(y) * f->linesize[1];
            if (ten) {
                auto* r = reinterpret_cast<std::uint16_t*>(row);
                // 512 is the 10-bit midpoint, meaning no colour, in both ranges; shifted it is
                // 32768. The 8-bit branch uses 128 likewise.
                for (int x = 0; x < ((width + 1) / 2) * 2; ++x) r[x] = std::uint16_t(512 << 6);
            } else {
                std::memset(row, 128, ((width + 1) / 2) * 2);
            }
        }
    } else {
        // Four bytes a pixel, all zero, so alpha starts at 0 as well.
        for (int y = 0; y < height; ++y) std::memset(f->data[0] + std::ptrdiff_t(y) * f->linesize[0], 0, width * 4);
    }
    return f;
}

// Takes ownership of frame, which must not be null: the accessors dereference it unchecked.
CVPixelBuffer::CVPixelBuffer(AVFrame* frame, FourCharCode pixelFormat) : frame_(frame), pixelFormat_(pixelFormat) {}

CVPixelBuffer::~CVPixelBuffer() { av_frame_free(&frame_); }

CVPixelBuffer::Ref CVPixelBuffer::create(std::int32_t width, std::int32_t height, FourCharCode pixelFormat) {
    AVFrame* f = allocateFrame(width, height, pixelFormat);
    if (!f) return nullptr;
    return Ref(new CVPixelBuffer(f, pixelFormat));
}

// The range comes from the caller if given, else from the frame's own tag, where JPEG means full;
// an untagged frame thus counts as video range. For a reference-counted frame no pixels are
// copied, so a write through one holder is seen by the others.
CVPixelBuffer::Ref CVPixelBuffer::wrapFrame(const AVFrame* frame, std::optional<bool> fullRange) {
    if (!frame) return nullptr;
    bool full = fullRange.value_or(frame->color_range == AVCOL_RANGE_JPEG);
    auto type = pixelFormatTypeFor(frame->format, full);
    if (!type) return nullptr;
    AVFrame* f = av_frame_alloc();
    if (!f || av_frame_ref(f, frame) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    return Ref(new CVPixelBuffer(f, *type));
}

std::int32_t CVPixelBuffer::width() const { return frame_->width; }
std::int32_t CVPixelBuffer::height() const { return frame_->height; }
bool CVPixelBuffer::isPlanar() const { return planeCount() > 1; }

std::size_t CVPixelBuffer::planeCount() const {
    return (frame_->format == AV_PIX_FMT_NV12 || frame_->format == AV_PIX_FMT_P010LE) ? 2 : 1;
}

std::uint8_t* CVPixelBuffer::baseAddressOfPlane(std::size_t plane) const {
    return plane < planeCount() ? frame_->data[plane] : nullptr;
}

std::size_t CVPixelBuffer::bytesPerRowOfPlane(std::size_t plane) const {
    return plane < planeCount() ? static_cast<std::size_t>(frame_->linesize[plane]) : 0;
}

// The chroma width counts Cb/Cr pairs, not bytes: a width of 1921 gives 961 pairs, which is 1922
// bytes in NV12 and 3844 in P010.
std::size_t CVPixelBuffer::widthOfPlane(std::size_t plane) const {
    if (plane >= planeCount()) return 0;
    return plane == 0 ? std::size_t(frame_->width) : std::size_t(frame_->width + 1) / 2;
}

std::size_t CVPixelBuffer::heightOfPlane(std::size_t plane) const {
    if (plane >= planeCount()) return 0;
    return plane == 0 ? std::size_t(frame_->height) : std::size_t(frame_->height + 1) / 2;
}

CVReturn CVPixelBuffer::lockBaseAddress(std::uint32_t) {
    ++lockCount_;
    return kCVReturnSuccess;
}

CVReturn CVPixelBuffer::unlockBaseAddress(std::uint32_t) {
    // The loop never takes the count below zero. A failed exchange reloads n, while a successful
    // one leaves n at the old value: from 1 the count drops to 0 but n stays 1, giving success. At
    // 0 the loop is skipped and the call is rejected.
    int n = lockCount_.load();
    while (n > 0 && !lockCount_.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0 ? kCVReturnSuccess : kCVReturnInvalidArgument;
}

// Erasing the key from the other dictionary means that setting it again with a different mode
// moves it, rather than leaving a stale value behind.
void CVPixelBuffer::setAttachment(std::string_view key, CFValue value, CVAttachmentMode mode) {
    std::lock_guard lock(mutex_);
    std::string k(key);
    if (mode == CVAttachmentMode::shouldPropagate) {
        local_.erase(k);
        propagating_[k] = std::move(value);
    } else {
        propagating_.erase(k);
        local_[k] = std::move(value);
    }
}

// mode is written only when the key is found; on nullopt the caller's variable keeps its earlier
// value.
std::optional<CFValue> CVPixelBuffer::attachment(std::string_view key, CVAttachmentMode* mode) const {
    std::lock_guard lock(mutex_);
    if (auto it = propagating_.find(key); it != propagating_.end()) {
        if (mode) *mode = CVAttachmentMode::shouldPropagate;
        return it->second;
    }
    if (auto it = local_.find(key); it != local_.end()) {
        if (mode) *mode = CVAttachmentMode::shouldNotPropagate;
        return it->second;
    }
    return std::nullopt;
}

void CVPixelBuffer::removeAttachment(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto it = propagating_.find(key); it != propagating_.end()) propagating_.erase(it);
    if (auto it = local_.find(key); it != local_.end()) local_.erase(it);
}

void CVPixelBuffer::removeAllAttachments() {
    std::lock_guard lock(mutex_);
    propagating_.clear();
    local_.clear();
}

CFDictionary CVPixelBuffer::attachments(CVAttachmentMode mode) const {
    std::lock_guard lock(mutex_);
    return mode == CVAttachmentMode::shouldPropagate ? propagating_ : local_;
}

void CVPixelBuffer::propagateAttachmentsFrom(const CVPixelBuffer& source) {
    if (&source == this) return;
    // attachments() releases the source's lock before this buffer's is taken. Holding both could
    // deadlock two threads that propagate between the same buffers in opposite directions.
    CFDictionary p = source.attachments(CVAttachmentMode::shouldPropagate);
    std::lock_guard lock(mutex_);
    for (auto& [k, v] : p) {
        local_.erase(k);
        propagating_[k] = v;
    }
}

void CVBufferPropagateAttachments(const CVPixelBuffer& source, CVPixelBuffer& destination) {
    destination.propagateAttachmentsFrom(source);
}

// The copy starts with a lock count of 0 and isn't tied to a pool, even if this buffer came from
// one.
CVPixelBuffer::Ref CVPixelBuffer::copy() const {
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    f->format = frame_->format;
    f->width = frame_->width;
    f->height = frame_->height;
    if (av_frame_get_buffer(f, 0) < 0 || av_frame_copy(f, frame_) < 0 || av_frame_copy_props(f, frame_) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    Ref out(new CVPixelBuffer(f, pixelFormat_));
    // Only this buffer needs locking: no other thread can reach out yet.
    std::lock_guard lock(mutex_);
    out->propagating_ = propagating_;
    out->local_ = local_;
    return out;
}

// Each setAttachment locks separately, so another thread may see only some of the tags set. A tag
// without a string leaves an existing attachment as it was.
void CVPixelBuffer::attachColorTagsFromFrame() {
    auto p = colorPrimariesString(frame_->color_primaries);
    auto t = transferFunctionString(frame_->color_trc);
    auto m = yCbCrMatrixString(frame_->colorspace);
    if (p) setAttachment(kCVImageBufferColorPrimariesKey, *p, CVAttachmentMode::shouldPropagate);
    if (t) setAttachment(kCVImageBufferTransferFunctionKey, *t, CVAttachmentMode::shouldPropagate);
    if (m) setAttachment(kCVImageBufferYCbCrMatrixKey, *m, CVAttachmentMode::shouldPropagate);
    // Square pixels get no attachment, and FFmpeg uses a numerator of 0 for an unknown ratio. A
    // ratio of 4:3 becomes horizontal spacing 4 and vertical spacing 3.
    if (frame_->sample_aspect_ratio.num > 0 && frame_->sample_aspect_ratio.den > 0 &&
        frame_->sample_aspect_ratio.num != frame_->sample_aspect_ratio.den) {
        setAttachment(kCVImageBufferPixelAspectRatioKey,
                      CFDictionary{{std::string(kCVImageBufferPixelAspectRatioHorizontalSpacingKey),
                                    std::int64_t(frame_->sample_aspect_ratio.num)},
                                   {std::string(kCVImageBufferPixelAspectRatioVerticalSpacingKey),
                                    std::int64_t(frame_->sample_aspect_ratio.den)}},
                      CVAttachmentMode::shouldPropagate);
    }
    if (compat::frameIsInterlaced(frame_)) {
        setAttachment(kCVImageBufferFieldCountKey, std::int64_t(2), CVAttachmentMode::shouldPropagate);
        setAttachment(kCVImageBufferFieldDetailKey,
                      compat::frameTopFieldFirst(frame_) ? kCVImageBufferFieldDetailTemporalTopFirst
                                                         : kCVImageBufferFieldDetailTemporalBottomFirst,
                      CVAttachmentMode::shouldPropagate);
    } else {
        setAttachment(kCVImageBufferFieldCountKey, std::int64_t(1), CVAttachmentMode::shouldPropagate);
    }
}

}  // namespace av
