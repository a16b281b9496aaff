#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/av/cf_value.h"
#include "platform/av/four_cc.h"

struct AVFrame;

namespace av {

// Pixel formats the stand-in holds.
inline constexpr FourCharCode kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = fourCC("420v");  // NV12
inline constexpr FourCharCode kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = fourCC("420f");
inline constexpr FourCharCode kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange = fourCC("x420");  // P010
inline constexpr FourCharCode kCVPixelFormatType_420YpCbCr10BiPlanarFullRange = fourCC("xf20");
inline constexpr FourCharCode kCVPixelFormatType_32RGBA = fourCC("RGBA");
inline constexpr FourCharCode kCVPixelFormatType_32BGRA = fourCC("BGRA");

using CVReturn = std::int32_t;
inline constexpr CVReturn kCVReturnSuccess = 0;
inline constexpr CVReturn kCVReturnInvalidArgument = -6661;
inline constexpr CVReturn kCVReturnAllocationFailed = -6662;
inline constexpr CVReturn kCVReturnInvalidPixelFormat = -6680;
inline constexpr CVReturn kCVReturnPoolAllocationFailed = -6690;
inline constexpr CVReturn kCVReturnWouldExceedAllocationThreshold = -6689;

// Attachment keys and values.
inline constexpr std::string_view kCVImageBufferColorPrimariesKey = "CVImageBufferColorPrimaries";
inline constexpr std::string_view kCVImageBufferTransferFunctionKey = "CVImageBufferTransferFunction";
inline constexpr std::string_view kCVImageBufferYCbCrMatrixKey = "CVImageBufferYCbCrMatrix";
inline constexpr std::string_view kCVImageBufferPixelAspectRatioKey = "CVPixelAspectRatio";
inline constexpr std::string_view kCVImageBufferPixelAspectRatioHorizontalSpacingKey = "HorizontalSpacing";
inline constexpr std::string_view kCVImageBufferPixelAspectRatioVerticalSpacingKey = "VerticalSpacing";
inline constexpr std::string_view kCVImageBufferCleanApertureKey = "CVCleanAperture";
inline constexpr std::string_view kCVImageBufferPreferredCleanApertureKey = "CVPreferredCleanAperture";
inline constexpr std::string_view kCVImageBufferCleanApertureWidthKey = "Width";
inline constexpr std::string_view kCVImageBufferCleanApertureHeightKey = "Height";
inline constexpr std::string_view kCVImageBufferCleanApertureHorizontalOffsetKey = "HorizontalOffset";
inline constexpr std::string_view kCVImageBufferCleanApertureVerticalOffsetKey = "VerticalOffset";
inline constexpr std::string_view kCVImageBufferFieldCountKey = "CVFieldCount";
inline constexpr std::string_view kCVImageBufferFieldDetailKey = "CVFieldDetail";
inline constexpr std::string_view kCVImageBufferFieldDetailTemporalTopFirst = "TemporalTopFirst";
inline constexpr std::string_view kCVImageBufferFieldDetailTemporalBottomFirst = "TemporalBottomFirst";
inline constexpr std::string_view kCVImageBufferDisplayDimensionsKey = "CVImageBufferDisplayDimensions";
inline constexpr std::string_view kCVImageBufferDisplayWidthKey = "Width";
inline constexpr std::string_view kCVImageBufferDisplayHeightKey = "Height";

inline constexpr std::string_view kCVImageBufferColorPrimaries_ITU_R_709_2 = "ITU_R_709_2";
inline constexpr std::string_view kCVImageBufferColorPrimaries_EBU_3213 = "EBU_3213";
inline constexpr std::string_view kCVImageBufferColorPrimaries_SMPTE_C = "SMPTE_C";
inline constexpr std::string_view kCVImageBufferColorPrimaries_ITU_R_2020 = "ITU_R_2020";
inline constexpr std::string_view kCVImageBufferColorPrimaries_P3_D65 = "P3_D65";
inline constexpr std::string_view kCVImageBufferColorPrimaries_DCI_P3 = "DCI_P3";
inline constexpr std::string_view kCVImageBufferTransferFunction_ITU_R_709_2 = "ITU_R_709_2";
inline constexpr std::string_view kCVImageBufferTransferFunction_SMPTE_240M_1995 = "SMPTE_240M_1995";
inline constexpr std::string_view kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ = "SMPTE_ST_2084_PQ";
inline constexpr std::string_view kCVImageBufferTransferFunction_ITU_R_2100_HLG = "ITU_R_2100_HLG";
inline constexpr std::string_view kCVImageBufferTransferFunction_ITU_R_2020 = "ITU_R_2020";
inline constexpr std::string_view kCVImageBufferTransferFunction_SMPTE_ST_428_1 = "SMPTE_ST_428_1";
inline constexpr std::string_view kCVImageBufferTransferFunction_Linear = "Linear";
inline constexpr std::string_view kCVImageBufferTransferFunction_sRGB = "IEC_sRGB";
inline constexpr std::string_view kCVImageBufferYCbCrMatrix_ITU_R_709_2 = "ITU_R_709_2";
inline constexpr std::string_view kCVImageBufferYCbCrMatrix_ITU_R_601_4 = "ITU_R_601_4";
inline constexpr std::string_view kCVImageBufferYCbCrMatrix_SMPTE_240M_1995 = "SMPTE_240M_1995";
inline constexpr std::string_view kCVImageBufferYCbCrMatrix_ITU_R_2020 = "ITU_R_2020";

enum class CVAttachmentMode { shouldNotPropagate, shouldPropagate };

// Pixel-buffer creation attributes.
inline constexpr std::string_view kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";
inline constexpr std::string_view kCVPixelBufferWidthKey = "Width";
inline constexpr std::string_view kCVPixelBufferHeightKey = "Height";
inline constexpr std::string_view kCVPixelBufferIOSurfacePropertiesKey = "IOSurfaceProperties";
inline constexpr std::string_view kCVPixelBufferMetalCompatibilityKey = "MetalCompatibility";

enum CVPixelBufferLockFlags : std::uint32_t { kCVPixelBufferLock_ReadOnly = 1 };

// A decoded picture: one reference-counted AVFrame in NV12, P010, RGBA or BGRA, with attachments.
// The pixels are shared with every holder of the frame; attachments belong to this buffer and are
// guarded by its own lock, so several threads may read and tag it.
class CVPixelBuffer {
public:
    using Ref = std::shared_ptr<CVPixelBuffer>;

    // A new buffer with its own pixels (zeroed luma, neutral chroma). nullptr for an unknown
    // format or a size below 1.
    static Ref create(std::int32_t width, std::int32_t height, FourCharCode pixelFormat);
    // Shares `frame`'s pixels (a new reference; the caller keeps its own). The frame must be
    // NV12, P010, RGBA or BGRA; `fullRange` picks the full-range type for YUV frames.
    static Ref wrapFrame(const AVFrame* frame, std::optional<bool> fullRange = std::nullopt);

    ~CVPixelBuffer();
    CVPixelBuffer(const CVPixelBuffer&) = delete;
    CVPixelBuffer& operator=(const CVPixelBuffer&) = delete;

    std::int32_t width() const;
    std::int32_t height() const;
    FourCharCode pixelFormatType() const { return pixelFormat_; }
    bool isPlanar() const;
    std::size_t planeCount() const;
    std::uint8_t* baseAddressOfPlane(std::size_t plane) const;
    std::size_t bytesPerRowOfPlane(std::size_t plane) const;
    std::size_t widthOfPlane(std::size_t plane) const;
    std::size_t heightOfPlane(std::size_t plane) const;
    // Counts lock holders; writing through the base address is only sound between a lock
    // without the read-only flag and its unlock.
    CVReturn lockBaseAddress(std::uint32_t flags);
    CVReturn unlockBaseAddress(std::uint32_t flags);

    // The frame underneath, for code in this library (never hand it to another owner).
    const AVFrame* frame() const { return frame_; }

    void setAttachment(std::string_view key, CFValue value, CVAttachmentMode mode);
    std::optional<CFValue> attachment(std::string_view key, CVAttachmentMode* mode = nullptr) const;
    void removeAttachment(std::string_view key);
    void removeAllAttachments();
    CFDictionary attachments(CVAttachmentMode mode) const;
    // Copies the propagating attachments of `source` onto this buffer.
    void propagateAttachmentsFrom(const CVPixelBuffer& source);

    // A deep copy of the pixels and every attachment: used when a buffer shared with others must
    // be changed.
    Ref copy() const;

    // The colour tags the frame carries, set as propagating attachments.
    void attachColorTagsFromFrame();

private:
    friend class CVPixelBufferPool;
    CVPixelBuffer(AVFrame* frame, FourCharCode pixelFormat);

    AVFrame* frame_;
    FourCharCode pixelFormat_;
    std::atomic<int> lockCount_{0};
    mutable std::mutex mutex_;
    CFDictionary propagating_;
    CFDictionary local_;
};

void CVBufferPropagateAttachments(const CVPixelBuffer& source, CVPixelBuffer& destination);

// FFmpeg colour enums as attachment strings; nullopt where no string exists.
std::optional<std::string_view> colorPrimariesString(int avColorPrimaries);
std::optional<std::string_view> transferFunctionString(int avColorTransfer);
std::optional<std::string_view> yCbCrMatrixString(int avColorSpace);

}  // namespace av
