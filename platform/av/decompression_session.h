#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/av/cf_value.h"
#include "platform/av/cm_time.h"
#include "platform/av/format_description.h"
#include "platform/av/pixel_buffer.h"
#include "platform/av/sample_buffer.h"

namespace av {

using VTDecodeFrameFlags = std::uint32_t;
inline constexpr VTDecodeFrameFlags kVTDecodeFrame_EnableAsynchronousDecompression = 1u << 0;
inline constexpr VTDecodeFrameFlags kVTDecodeFrame_DoNotOutputFrame = 1u << 1;
inline constexpr VTDecodeFrameFlags kVTDecodeFrame_1xRealTimePlayback = 1u << 2;
inline constexpr VTDecodeFrameFlags kVTDecodeFrame_EnableTemporalProcessing = 1u << 3;

using VTDecodeInfoFlags = std::uint32_t;
inline constexpr VTDecodeInfoFlags kVTDecodeInfo_Asynchronous = 1u << 0;
inline constexpr VTDecodeInfoFlags kVTDecodeInfo_FrameDropped = 1u << 1;
inline constexpr VTDecodeInfoFlags kVTDecodeInfo_ImageBufferModifiable = 1u << 2;

inline constexpr OSStatus kVTPropertyNotSupportedErr = -12900;
inline constexpr OSStatus kVTParameterErr = -12902;
inline constexpr OSStatus kVTInvalidSessionErr = -12903;
inline constexpr OSStatus kVTAllocationFailedErr = -12904;
inline constexpr OSStatus kVTCouldNotFindVideoDecoderErr = -12906;
inline constexpr OSStatus kVTVideoDecoderBadDataErr = -12909;
inline constexpr OSStatus kVTVideoDecoderUnsupportedDataFormatErr = -12910;
inline constexpr OSStatus kVTVideoDecoderMalfunctionErr = -12911;
inline constexpr OSStatus kVTVideoDecoderNotAvailableNowErr = -12913;

inline constexpr std::string_view kVTVideoDecoderSpecification_RequireHardwareAcceleratedVideoDecoder =
    "RequireHardwareAcceleratedVideoDecoder";
inline constexpr std::string_view kVTDecompressionPropertyKey_PropagatePerFrameHDRDisplayMetadata =
    "PropagatePerFrameHDRDisplayMetadata";
inline constexpr std::string_view kVTDecompressionPropertyKey_RealTime = "RealTime";

// Which codecs the platform decoder takes. Here every codec is decoded in software by libavcodec,
// but the table answers the platform's "hardware decode supported?" question, so tests can take a
// codec away (a device without AV1 decoding) and see the fallback.
class VTDecoderCapabilities {
public:
    static VTDecoderCapabilities& shared();
    // True by default for the codecs a decoder is installed for (H.264, HEVC, AV1, VP9, MPEG-2).
    bool isSupported(FourCharCode codecType) const;
    void setSupported(FourCharCode codecType, bool supported);
    // Back to the defaults.
    void reset();

private:
    VTDecoderCapabilities() = default;
};

bool VTIsHardwareDecodeSupported(FourCharCode codecType);

// Fault hooks, process-wide, for tests.
struct VTDecompressionFaults {
    // The next session creations fail with `status` (0 lets them through again).
    static void refuseSessionCreation(OSStatus status);
    // Sessions created from now on are invalidated by "the system" after decoding `frames` samples
    // (0: never): later decodes return kVTInvalidSessionErr, as after a trip to the background.
    static void invalidateSessionsAfterFrames(std::uint64_t frames);
    static void reset();
};

// A decoder session over libavcodec. Samples are compressed bytes as in an MP4 file (length-
// prefixed NAL units for H.264 and HEVC, OBUs for AV1), the codec configuration comes from the
// format description's atoms. Decoded pictures go to the output callback in presentation order,
// on the session's own thread for asynchronous decodes ("av.decompress") or inside decodeFrame for
// synchronous ones. The callback must not wait on the session (waitForAsynchronousFrames,
// finishDelayedFrames); it may invalidate or release it.
class VTDecompressionSession {
public:
    using Ref = std::shared_ptr<VTDecompressionSession>;
    // (source frame context, status, info flags, picture or nullptr, presentation time, duration)
    using OutputCallback =
        std::function<void(void* sourceFrameRefCon, OSStatus status, VTDecodeInfoFlags infoFlags,
                           CVPixelBuffer::Ref imageBuffer, CMTime presentationTimeStamp, CMTime presentationDuration)>;

    // `destinationImageBufferAttributes` may name kCVPixelBufferPixelFormatTypeKey (NV12, P010,
    // RGBA or BGRA types); otherwise 8-bit streams give NV12 and deeper ones P010.
    static OSStatus create(CMFormatDescription::Ref format, const CFDictionary& decoderSpecification,
                           const CFDictionary& destinationImageBufferAttributes, OutputCallback callback, Ref& out);

    ~VTDecompressionSession();
    VTDecompressionSession(const VTDecompressionSession&) = delete;
    VTDecompressionSession& operator=(const VTDecompressionSession&) = delete;

    OSStatus decodeFrame(const CMSampleBuffer::Ref& sample, VTDecodeFrameFlags flags, void* sourceFrameRefCon,
                         VTDecodeInfoFlags* infoFlagsOut);
    // Both return once every frame sent before the call has been delivered (delayed frames too).
    // Draining resets the decoder's references: the next sample should be a sync sample. A sample
    // with kCMSampleBufferAttachmentKey_DrainAfterDecoding drains after it asynchronously.
    OSStatus waitForAsynchronousFrames();
    OSStatus finishDelayedFrames();
    // Returns once every sample sent before the call has gone through the decoder, without
    // draining it: pictures the decoder still holds for reordering stay there.
    void waitUntilSubmittedSamplesProcessed();
    // Stops the session: pending samples are dropped unanswered, later calls return
    // kVTInvalidSessionErr. Safe to call more than once.
    void invalidate();
    bool isValid() const;
    // Whether samples of `format` can go on through this session without a new one.
    bool canAcceptFormatDescription(const CMFormatDescription::Ref& format) const;
    OSStatus setProperty(std::string_view key, CFValue value);

    // Marks the session invalidated as the system would (the fault, on demand).
    void simulateSystemInvalidation();

    struct State;

private:
    explicit VTDecompressionSession(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace av
