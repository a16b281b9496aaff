#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/av/cf_value.h"
#include "platform/av/cm_time.h"
#include "platform/av/format_description.h"
#include "platform/av/pixel_buffer.h"

namespace av {

struct CMSampleTimingInfo {
    CMTime duration;
    CMTime presentationTimeStamp;
    CMTime decodeTimeStamp;
    bool operator==(const CMSampleTimingInfo&) const = default;
};

// The bytes of compressed or PCM samples, immutable once made.
using CMBlockBuffer = std::shared_ptr<const Bytes>;

// Sample attachment keys (per-sample dictionary).
inline constexpr std::string_view kCMSampleAttachmentKey_NotSync = "NotSync";
inline constexpr std::string_view kCMSampleAttachmentKey_DependsOnOthers = "DependsOnOthers";
inline constexpr std::string_view kCMSampleAttachmentKey_DisplayImmediately = "DisplayImmediately";
inline constexpr std::string_view kCMSampleAttachmentKey_DoNotDisplay = "DoNotDisplay";
inline constexpr std::string_view kCMSampleAttachmentKey_HDR10PlusPerFrameData = "HDR10PlusPerFrameData";
// Buffer attachment keys.
inline constexpr std::string_view kCMSampleBufferAttachmentKey_ResetDecoderBeforeDecoding =
    "ResetDecoderBeforeDecoding";
inline constexpr std::string_view kCMSampleBufferAttachmentKey_DrainAfterDecoding = "DrainAfterDecoding";

inline constexpr OSStatus kCMSampleBufferError_RequiredParameterMissing = -12731;
inline constexpr OSStatus kCMSampleBufferError_InvalidMediaFormat = -12743;

// One or more samples with one timing entry: compressed bytes (a block buffer), PCM frames, or
// one decoded picture (an image buffer). Timing and data are fixed at creation; attachments may
// be changed by the holder until it hands the buffer on (guarded by the buffer's own lock).
class CMSampleBuffer {
public:
    using Ref = std::shared_ptr<CMSampleBuffer>;

    // Compressed or PCM samples. `sampleCount` frames for PCM, packets otherwise.
    static OSStatus createReady(CMBlockBuffer data, CMFormatDescription::Ref format, std::int64_t sampleCount,
                                CMSampleTimingInfo timing, std::vector<std::size_t> sampleSizes, Ref& out);
    static OSStatus createReadyWithImageBuffer(CVPixelBuffer::Ref image, CMFormatDescription::Ref format,
                                               CMSampleTimingInfo timing, Ref& out);
    // Same data and attachments, new timing.
    OSStatus createCopyWithNewTiming(CMSampleTimingInfo timing, Ref& out) const;

    const CMBlockBuffer& dataBuffer() const { return data_; }
    const CVPixelBuffer::Ref& imageBuffer() const { return image_; }
    const CMFormatDescription::Ref& formatDescription() const { return format_; }
    std::int64_t numSamples() const { return sampleCount_; }
    std::size_t totalSampleSize() const { return data_ ? data_->size() : 0; }
    const std::vector<std::size_t>& sampleSizes() const { return sizes_; }
    CMSampleTimingInfo timing() const { return timing_; }
    CMTime presentationTimeStamp() const { return timing_.presentationTimeStamp; }
    CMTime decodeTimeStamp() const { return timing_.decodeTimeStamp; }
    CMTime duration() const { return timing_.duration; }
    // End of the presentation: start plus duration (invalid without a duration).
    CMTime outputEnd() const;
    bool isValid() const { return true; }
    bool dataIsReady() const { return true; }

    // The first sample's attachment dictionary (the buffers here carry one timing entry, so one
    // dictionary stands for all their samples). Created on first write.
    std::optional<CFValue> sampleAttachment(std::string_view key) const;
    void setSampleAttachment(std::string_view key, CFValue value);
    CFDictionary sampleAttachments() const;
    std::optional<CFValue> attachment(std::string_view key) const;
    void setAttachment(std::string_view key, CFValue value);

    // A sync sample: not marked NotSync or DependsOnOthers.
    bool isSync() const;

private:
    CMSampleBuffer() = default;
    CMBlockBuffer data_;
    CVPixelBuffer::Ref image_;
    CMFormatDescription::Ref format_;
    std::int64_t sampleCount_ = 0;
    std::vector<std::size_t> sizes_;
    CMSampleTimingInfo timing_;
    mutable std::mutex mutex_;
    CFDictionary sampleAttachments_;
    CFDictionary attachments_;
};

}  // namespace av
