#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/av/cf_value.h"
#include "platform/av/four_cc.h"

struct AVCodecParameters;
struct AVStream;

namespace av {

class CVPixelBuffer;

using CMMediaType = FourCharCode;
inline constexpr CMMediaType kCMMediaType_Video = fourCC("vide");
inline constexpr CMMediaType kCMMediaType_Audio = fourCC("soun");

// Video codec types.
inline constexpr FourCharCode kCMVideoCodecType_H264 = fourCC("avc1");
inline constexpr FourCharCode kCMVideoCodecType_HEVC = fourCC("hvc1");
inline constexpr FourCharCode kCMVideoCodecType_AV1 = fourCC("av01");
inline constexpr FourCharCode kCMVideoCodecType_VP9 = fourCC("vp09");
inline constexpr FourCharCode kCMVideoCodecType_MPEG2Video = fourCC("mp2v");
inline constexpr FourCharCode kCMVideoCodecType_DolbyVisionHEVC = fourCC("dvh1");

// Audio format ids.
inline constexpr FourCharCode kAudioFormatLinearPCM = fourCC("lpcm");
inline constexpr FourCharCode kAudioFormatMPEG4AAC = fourCC("aac ");
inline constexpr FourCharCode kAudioFormatAC3 = fourCC("ac-3");
inline constexpr FourCharCode kAudioFormatEnhancedAC3 = fourCC("ec-3");
inline constexpr FourCharCode kAudioFormatFLAC = fourCC("flac");
inline constexpr FourCharCode kAudioFormatOpus = fourCC("opus");
inline constexpr FourCharCode kAudioFormatMPEGLayer3 = fourCC(".mp3");
inline constexpr FourCharCode kAudioFormatAppleLossless = fourCC("alac");

// Linear PCM format flags.
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr std::uint32_t kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr std::uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    FourCharCode mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    bool operator==(const AudioStreamBasicDescription&) const = default;

    // Interleaved 32-bit float PCM, the renderers' native format.
    static AudioStreamBasicDescription float32Interleaved(double sampleRate, std::uint32_t channels);
};

// Channel layout tags: the tag's high 16 bits name the layout, the low 16 its channel count.
inline constexpr std::uint32_t kAudioChannelLayoutTag_UseChannelBitmap = 1u << 16;
inline constexpr std::uint32_t kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
inline constexpr std::uint32_t kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;

// Channel bitmap bits follow the WAVE order (left, right, centre, LFE, back left, back right, ...).
struct AudioChannelLayout {
    std::uint32_t mChannelLayoutTag = 0;
    std::uint32_t mChannelBitmap = 0;
    std::uint32_t channelCount = 0;
    bool operator==(const AudioChannelLayout&) const = default;
};

struct CMVideoDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const CMVideoDimensions&) const = default;
};

// Extension keys of a format description (the values follow the image-buffer attachment keys).
inline constexpr std::string_view kCMFormatDescriptionExtension_FullRangeVideo = "FullRangeVideo";
inline constexpr std::string_view kCMFormatDescriptionExtension_BitsPerComponent = "BitsPerComponent";
inline constexpr std::string_view kCMFormatDescriptionExtension_FormatName = "FormatName";
inline constexpr std::string_view kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms =
    "SampleDescriptionExtensionAtoms";
inline constexpr std::string_view kCMFormatDescriptionExtension_ColorPrimaries = "CVImageBufferColorPrimaries";
inline constexpr std::string_view kCMFormatDescriptionExtension_TransferFunction = "CVImageBufferTransferFunction";
inline constexpr std::string_view kCMFormatDescriptionExtension_YCbCrMatrix = "CVImageBufferYCbCrMatrix";
inline constexpr std::string_view kCMFormatDescriptionExtension_PixelAspectRatio = "CVPixelAspectRatio";
inline constexpr std::string_view kCMFormatDescriptionExtension_FieldCount = "CVFieldCount";
inline constexpr std::string_view kCMFormatDescriptionKey_PixelAspectRatioHorizontalSpacing = "HorizontalSpacing";
inline constexpr std::string_view kCMFormatDescriptionKey_PixelAspectRatioVerticalSpacing = "VerticalSpacing";

inline constexpr OSStatus kCMFormatDescriptionError_InvalidParameter = -12710;
inline constexpr OSStatus kCMFormatDescriptionError_ValueNotAvailable = -12718;

// Building a description from codec parameters failed (no parameters, an unknown codec, missing
// or malformed codec configuration).
class FormatDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An immutable description of a stream's samples: media type, codec, size and the codec
// configuration a decoder needs. Shared as shared_ptr<const CMFormatDescription>.
class CMFormatDescription {
public:
    using Ref = std::shared_ptr<const CMFormatDescription>;

    // From an FFmpeg stream's codec parameters; `stream` (optional) adds its side data (Dolby
    // Vision configuration) and its container aspect ratio. Throws FormatDescriptionError.
    static Ref makeFromCodecParameters(const AVCodecParameters* parameters, const AVStream* stream = nullptr);
    static Ref makeFromStream(const AVStream* stream);

    CMMediaType mediaType() const { return mediaType_; }
    FourCharCode mediaSubType() const { return subType_; }
    const CFDictionary& extensions() const { return extensions_; }
    const CFValue* extension(std::string_view key) const { return find(extensions_, key); }

    // Video.
    CMVideoDimensions dimensions() const { return dimensions_; }
    // The colour tag strings, nullptr when the stream leaves them unspecified.
    const std::string* colorPrimaries() const;
    const std::string* transferFunction() const;
    const std::string* yCbCrMatrix() const;
    bool fullRange() const;
    std::optional<int> bitsPerComponent() const;
    // An atom of the sample description ("avcC", "hvcC", "av1C", "vpcC", "dvcC", "dvvC").
    const Bytes* atom(std::string_view name) const;
    // NAL length-field size from avcC / hvcC; nullopt for other codecs.
    std::optional<int> nalUnitHeaderLength() const;
    // Same codec, size and extensions as the image buffer's format would give.
    bool matchesImageBuffer(const CVPixelBuffer& buffer) const;

    // Audio.
    const AudioStreamBasicDescription& audioStreamBasicDescription() const { return asbd_; }
    const std::optional<AudioChannelLayout>& channelLayout() const { return layout_; }
    const Bytes& magicCookie() const { return magicCookie_; }

    bool operator==(const CMFormatDescription& o) const;

    // Internal constructor; use the factory functions.
    CMFormatDescription(CMMediaType mediaType, FourCharCode subType) : mediaType_(mediaType), subType_(subType) {}
    CMVideoDimensions dimensions_;
    CFDictionary extensions_;
    AudioStreamBasicDescription asbd_;
    std::optional<AudioChannelLayout> layout_;
    Bytes magicCookie_;

private:
    CMMediaType mediaType_;
    FourCharCode subType_;
};

OSStatus CMVideoFormatDescriptionCreate(FourCharCode codecType, std::int32_t width, std::int32_t height,
                                        CFDictionary extensions, CMFormatDescription::Ref& out);
OSStatus CMVideoFormatDescriptionCreateForImageBuffer(const CVPixelBuffer& buffer, CMFormatDescription::Ref& out);
OSStatus CMAudioFormatDescriptionCreate(const AudioStreamBasicDescription& asbd,
                                        std::optional<AudioChannelLayout> layout, Bytes magicCookie,
                                        CFDictionary extensions, CMFormatDescription::Ref& out);

// The layout for an FFmpeg channel mask (mono and stereo by tag, others by bitmap).
AudioChannelLayout audioChannelLayoutForMask(std::uint64_t mask, std::uint32_t channels);

// H.264 Annex B parameter sets (start-code delimited SPS and PPS) as an avcC record with 4-byte
// lengths; empty when they do not hold a usable SPS and PPS.
Bytes avcCFromAnnexB(const std::uint8_t* data, std::size_t size);

}  // namespace av
