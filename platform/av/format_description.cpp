/*
 * Builds media format descriptions from FFmpeg codec parameters, pixel buffers or plain values,
 * and reads properties back out of them. A stream goes through makeFromStream and
 * makeFromCodecParameters to the video or audio builder, which collects extensions, configuration
 * boxes or a sample layout and passes them to a create function. The create functions check their
 * arguments, report failure by status and leave the output null; the FFmpeg paths turn such
 * failures into FormatDescriptionError. The accessors look in the extension dictionary that the
 * builders filled.
 */
#include "platform/av/format_description.h"

#include "platform/av/ffmpeg_compat.h"
#include "platform/av/parameter_sets.h"
#include "platform/av/pixel_buffer.h"
#include "platform/av/pixel_format.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace av {
namespace {

// The configuration boxes sit in a dictionary of their own under this key, and atom() looks there
// for them.
const std::string kAtoms(kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms);

// A codec without a case gives nullopt, which videoDescription reports as an exception naming the
// codec. A codec added here may also need a case in that method's switch to get its configuration
// box.
std::optional<FourCharCode> videoCodecType(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_H264:
            return kCMVideoCodecType_H264;
        case AV_CODEC_ID_HEVC:
            return kCMVideoCodecType_HEVC;
        case AV_CODEC_ID_AV1:
            return kCMVideoCodecType_AV1;
        case AV_CODEC_ID_VP9:
            return kCMVideoCodecType_VP9;
        case AV_CODEC_ID_MPEG2VIDEO:
            return kCMVideoCodecType_MPEG2Video;
        default:
            return std::nullopt;
    }
}

// The four PCM codecs share one format ID; audioDescription tells them apart again through the bit
// width and the float or integer flag.
std::optional<FourCharCode> audioFormatID(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_AAC:
            return kAudioFormatMPEG4AAC;
        case AV_CODEC_ID_AC3:
            return kAudioFormatAC3;
        case AV_CODEC_ID_EAC3:
            return kAudioFormatEnhancedAC3;
        case AV_CODEC_ID_FLAC:
            return kAudioFormatFLAC;
        case AV_CODEC_ID_OPUS:
            return kAudioFormatOpus;
        case AV_CODEC_ID_MP3:
            return kAudioFormatMPEGLayer3;
        case AV_CODEC_ID_ALAC:
            return kAudioFormatAppleLossless;
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_F32LE:
            return kAudioFormatLinearPCM;
        default:
            return std::nullopt;
    }
}

// Writes the low bits of value, highest first. The caller keeps bitPos between calls; it must
// start at 0 with an empty out, because a new byte is added just when bitPos is a multiple of 8.
void putBits(Bytes& out, int& bitPos, std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (bitPos % 8 == 0) out.push_back(0);
        if ((value >> i) & 1) out.back() |= std::uint8_t(0x80 >> (bitPos % 8));
        ++bitPos;
    }
}

// The 24-byte Dolby Vision configuration box body.
Bytes doviConfigurationBox(const AVDOVIDecoderConfigurationRecord& c) {
    Bytes out;
    int pos = 0;
    putBits(out, pos, c.dv_version_major, 8);
    putBits(out, pos, c.dv_version_minor, 8);
    putBits(out, pos, c.dv_profile, 7);
    putBits(out, pos, c.dv_level, 6);
    putBits(out, pos, c.rpu_present_flag, 1);
    putBits(out, pos, c.el_present_flag, 1);
    putBits(out, pos, c.bl_present_flag, 1);
    putBits(out, pos, c.dv_bl_signal_compatibility_id, 4);
    // The fields above take 36 bits, so five bytes exist here, the last half used; the resize adds
    // 19 zero bytes to reach the fixed size.
    out.resize(24, 0);
    return out;
}

// Makes the 12-byte vpcC body from the codec parameters alone, so a VP9 stream needs no extradata
// to get its box.
Bytes vpcCBox(const AVCodecParameters* p, int bitDepth, bool fullRange) {
    // Version 1 full box: flags, then profile, level, depth / subsampling / range, colour.
    int subsampling = 1;  // 4:2:0 colocated with luma
    // When the pixel format is unknown, the 4:2:0 default above stays.
    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format))) {
        // The shifts say how often chroma is halved: none in either direction is 4:4:4, and
        // horizontal halving alone is 4:2:2.
        if (d->log2_chroma_w == 0 && d->log2_chroma_h == 0)
            subsampling = 3;
        else if (d->log2_chroma_h == 0)
            subsampling = 2;
    }
    Bytes out{1, 0, 0, 0};
    // FFmpeg marks an unknown profile or level with a negative number, which would turn into a
    // large, wrong byte if it were cast directly.
    out.push_back(std::uint8_t(p->profile < 0 ? 0 : p->profile));
    out.push_back(std::uint8_t(p->level < 0 ? 0 : p->level));
    // Four bits of depth, three of subsampling, one of range: 10-bit 4:2:0 in limited range gives
    // (10 << 4) | (1 << 1) | 0 = 0xA2.
    out.push_back(std::uint8_t((bitDepth << 4) | (subsampling << 1) | (fullRange ? 1 : 0)));
    out.push_back(std::uint8_t(p->color_primaries));
    out.push_back(std::uint8_t(p->color_trc));
    out.push_back(std::uint8_t(p->color_space));
    // These two bytes are the length of the codec initialisation data, which is empty for VP9.
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Tries the sources from the most to the least direct: the pixel format, the raw sample size, then
// the HEVC profile. The profile helps when a stream was not probed far enough to know its pixel
// format. 8 is the last resort.
int bitDepthOf(const AVCodecParameters* p) {
    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p->format)))
        return d->comp[0].depth;
    if (p->bits_per_raw_sample > 0) return p->bits_per_raw_sample;
    if (p->codec_id == AV_CODEC_ID_HEVC && p->profile == FF_PROFILE_HEVC_MAIN_10) return 10;
    return 8;
}

// The stream adds the Dolby Vision record and the container's aspect ratio to what the parameters
// hold. It may be null; the description is then made from the parameters alone.
CMFormatDescription::Ref videoDescription(const AVCodecParameters* p, const AVStream* stream) {
    auto type = videoCodecType(p->codec_id);
    if (!type) throw FormatDescriptionError(std::string("no video format for codec ") + avcodec_get_name(p->codec_id));
    if (p->width < 1 || p->height < 1) throw FormatDescriptionError("video codec parameters without a picture size");
    CFDictionary ext;
    CFDictionary atoms;
    bool full = p->color_range == AVCOL_RANGE_JPEG;
    int depth = bitDepthOf(p);
    switch (p->codec_id) {
        case AV_CODEC_ID_H264: {
            // Seven bytes are the fixed part of an avcC record, up to and including its two set
            // counts.
            if (!p->extradata || p->extradata_size < 7)
                throw FormatDescriptionError("H.264 stream without parameter sets");
            // An avcC record begins with its version, 1, while start-code data begins with a zero
            // byte, so the first byte tells the two forms apart.
            if (p->extradata[0] == 1) {
                atoms["avcC"] = Bytes(p->extradata, p->extradata + p->extradata_size);
            } else {
                Bytes avcC = avcCFromAnnexB(p->extradata, std::size_t(p->extradata_size));
                if (avcC.empty()) throw FormatDescriptionError("H.264 parameter sets have no SPS");
                atoms["avcC"] = std::move(avcC);
            }
            ext[std::string(kCMFormatDescriptionExtension_FormatName)] = "H.264";
            break;
        }
        case AV_CODEC_ID_HEVC:
            // An hvcC record has 23 fixed bytes and begins with version 1. Extradata that fails
            // this test but is longer than a four-byte start code is read as start-code data.
            if (p->extradata && p->extradata_size >= 23 && p->extradata[0] == 1) {
                atoms["hvcC"] = Bytes(p->extradata, p->extradata + p->extradata_size);
            } else if (p->extradata && p->extradata_size > 4) {
                // Start-code parameter sets (a transport stream): make the record from them.
                CMFormatDescription::Ref built;
                if (CMVideoFormatDescriptionCreateFromHEVCParameterSets(
                        annexBNalUnits(p->extradata, std::size_t(p->extradata_size)), 4, {}, built) != noErr)
                    throw FormatDescriptionError("HEVC parameter sets are incomplete");
                // The temporary description is needed just for this box, which is copied out
                // before built goes away.
                atoms["hvcC"] = *built->atom("hvcC");
            } else {
                throw FormatDescriptionError("HEVC stream without parameter sets");
            }
            ext[std::string(kCMFormatDescriptionExtension_FormatName)] = "HEVC";
            break;
        case AV_CODEC_ID_AV1:
            // The top bit of an av1C record's first byte is a marker that is set to 1. In a bare
            // AV1 unit the same bit must be 0, so raw headers are refused here and not stored as a
            // record.
            if (!p->extradata || p->extradata_size < 4 || (p->extradata[0] & 0x80) == 0)
                throw FormatDescriptionError("AV1 stream without an av1C record");
            atoms["av1C"] = Bytes(p->extradata, p->extradata + p->extradata_size);
            ext[std::string(kCMFormatDescriptionExtension_FormatName)] = "AV1";
            break;
        case AV_CODEC_ID_VP9:
            atoms["vpcC"] = vpcCBox(p, depth, full);
            ext[std::string(kCMFormatDescriptionExtension_FormatName)] = "VP9";
            break;
        // MPEG-2 is the codec that arrives here: it passes videoCodecType but gets neither a
        // configuration box nor a format name.
        default:
            break;
    }
    if (const AVDOVIDecoderConfigurationRecord* dovi = compat::doviConfiguration(stream)) {
        // The box name depends on the profile: 5 gives dvcC, 8 and 10 give dvvC, and 20 gives
        // dvwC.
        const char* name = dovi->dv_profile > 10 ? "dvwC" : dovi->dv_profile > 7 ? "dvvC" : "dvcC";
        // The box is added beside the codec's own record, not in place of it.
        atoms[name] = doviConfigurationBox(*dovi);
    }
    // The key is left out when there are no boxes. Boxes must be added before this point, since
    // atoms is moved from.
    if (!atoms.empty()) ext[kAtoms] = std::move(atoms);
    // A colour property without a matching string gets no key, so an unknown value stays
    // distinguishable from a known one.
    if (auto s = colorPrimariesString(p->color_primaries))
        ext[std::string(kCMFormatDescriptionExtension_ColorPrimaries)] = *s;
    if (auto s = transferFunctionString(p->color_trc))
        ext[std::string(kCMFormatDescriptionExtension_TransferFunction)] = *s;
    if (auto s = yCbCrMatrixString(p->color_space)) ext[std::string(kCMFormatDescriptionExtension_YCbCrMatrix)] = *s;
    // Stored in every case, also when false. Any range other than AVCOL_RANGE_JPEG, an unspecified
    // one included, counts as limited.
    ext[std::string(kCMFormatDescriptionExtension_FullRangeVideo)] = full;
    ext[std::string(kCMFormatDescriptionExtension_BitsPerComponent)] = std::int64_t(depth);
    // A ratio on the stream wins over the one in the codec parameters; FFmpeg uses a numerator of
    // 0 for an unknown ratio.
    AVRational sar =
        (stream && stream->sample_aspect_ratio.num > 0) ? stream->sample_aspect_ratio : p->sample_aspect_ratio;
    // Square pixels need no entry: 1:1 or an unknown ratio leaves the key out, while 64:45 is
    // stored as spacings 64 and 45.
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
        ext[std::string(kCMFormatDescriptionExtension_PixelAspectRatio)] = CFDictionary{
            {std::string(kCMFormatDescriptionKey_PixelAspectRatioHorizontalSpacing), std::int64_t(sar.num)},
            {std::string(kCMFormatDescriptionKey_PixelAspectRatioVerticalSpacing), std::int64_t(sar.den)}};
    }
    // All four interlaced orders mean two fields per frame. Progressive and unknown streams get no
    // field count.
    if (p->field_order == AV_FIELD_TT || p->field_order == AV_FIELD_BB || p->field_order == AV_FIELD_TB ||
        p->field_order == AV_FIELD_BT)
        ext[std::string(kCMFormatDescriptionExtension_FieldCount)] = std::int64_t(2);
    CMFormatDescription::Ref out;
    if (CMVideoFormatDescriptionCreate(*type, p->width, p->height, std::move(ext), out) != noErr)
        throw FormatDescriptionError("video format description refused");
    return out;
}

// Fills the stream description from the codec parameters, by exact arithmetic for PCM and by
// packet length for compressed formats, then adds the speaker layout and the codec's setup bytes.
CMFormatDescription::Ref audioDescription(const AVCodecParameters* p) {
    auto id = audioFormatID(p->codec_id);
    if (!id) throw FormatDescriptionError(std::string("no audio format for codec ") + avcodec_get_name(p->codec_id));
    // A count that is not positive becomes 0, so the conversion to unsigned cannot turn a negative
    // one into a huge count that would pass the check below.
    std::uint32_t channels = p->ch_layout.nb_channels > 0 ? std::uint32_t(p->ch_layout.nb_channels) : 0;
    if (p->sample_rate < 1 || channels == 0)
        throw FormatDescriptionError("audio codec parameters without rate or channels");
    AudioStreamBasicDescription asbd;
    asbd.mSampleRate = p->sample_rate;
    asbd.mFormatID = *id;
    asbd.mChannelsPerFrame = channels;
    if (*id == kAudioFormatLinearPCM) {
        int bits = p->codec_id == AV_CODEC_ID_PCM_S16LE ? 16 : p->codec_id == AV_CODEC_ID_PCM_S24LE ? 24 : 32;
        asbd.mFormatFlags =
            kAudioFormatFlagIsPacked |
            (p->codec_id == AV_CODEC_ID_PCM_F32LE ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger);
        asbd.mBitsPerChannel = std::uint32_t(bits);
        // Samples are packed without padding: 24-bit stereo takes 2 * (24 / 8) = 6 bytes per
        // frame. A PCM packet is one frame, so both sizes are equal.
        asbd.mBytesPerFrame = channels * std::uint32_t(bits / 8);
        asbd.mBytesPerPacket = asbd.mBytesPerFrame;
        asbd.mFramesPerPacket = 1;
    } else {
        switch (p->codec_id) {
            case AV_CODEC_ID_AAC:
                // The stream's own frame size comes first, because AAC also exists with other
                // lengths than 1024, such as 960.
                asbd.mFramesPerPacket = p->frame_size > 0 ? std::uint32_t(p->frame_size) : 1024;
                break;
            case AV_CODEC_ID_AC3:
            case AV_CODEC_ID_EAC3:
                // An AC-3 frame is six blocks of 256 samples.
                asbd.mFramesPerPacket = 1536;
                break;
            case AV_CODEC_ID_MP3:
                asbd.mFramesPerPacket = 1152;
                break;
            default:
                // 0 means that the packet length is unknown or varies.
                asbd.mFramesPerPacket = p->frame_size > 0 ? std::uint32_t(p->frame_size) : 0;
                break;
        }
        // FLAC is lossless, so the source's sample width still has a meaning after compression.
        if (p->codec_id == AV_CODEC_ID_FLAC && p->bits_per_raw_sample > 0)
            asbd.mBitsPerChannel = std::uint32_t(p->bits_per_raw_sample);
    }
    // The mask shares a union with data of other channel orders, so it may be read just when the
    // order is native.
    std::uint64_t mask = p->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? p->ch_layout.u.mask : 0;
    // Without a usable mask, FFmpeg's default for the channel count is taken, such as stereo for
    // 2. If that has no native mask either, mask stays 0 and the layout becomes an empty bitmap.
    if (mask == 0) {
        AVChannelLayout def{};
        av_channel_layout_default(&def, int(channels));
        if (def.order == AV_CHANNEL_ORDER_NATIVE) mask = def.u.mask;
        av_channel_layout_uninit(&def);
    }
    Bytes cookie;
    // The extradata becomes the magic cookie unchanged; for AAC this is the decoder's
    // configuration. Without extradata the cookie stays empty.
    if (p->extradata && p->extradata_size > 0) cookie.assign(p->extradata, p->extradata + p->extradata_size);
    CMFormatDescription::Ref out;
    if (CMAudioFormatDescriptionCreate(asbd, audioChannelLayoutForMask(mask, channels), std::move(cookie), {}, out) !=
        noErr)
        throw FormatDescriptionError("audio format description refused");
    return out;
}

}  // namespace

// Describes packed float samples with the channels interleaved. A frame holds one 4-byte sample
// per channel, so stereo has 8 bytes per frame, and also per packet.
AudioStreamBasicDescription AudioStreamBasicDescription::float32Interleaved(double sampleRate, std::uint32_t channels) {
    AudioStreamBasicDescription a;
    a.mSampleRate = sampleRate;
    a.mFormatID = kAudioFormatLinearPCM;
    a.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    a.mBitsPerChannel = 32;
    a.mChannelsPerFrame = channels;
    a.mBytesPerFrame = 4 * channels;
    a.mBytesPerPacket = a.mBytesPerFrame;
    a.mFramesPerPacket = 1;
    return a;
}

// Mono and stereo get tags of their own; any other mask, 0 included, is described by its speaker
// bitmap.
AudioChannelLayout audioChannelLayoutForMask(std::uint64_t mask, std::uint32_t channels) {
    AudioChannelLayout l;
    // Kept for every kind of layout, so that CMAudioFormatDescriptionCreate can compare it with
    // the stream's channel count.
    l.channelCount = channels;
    if (mask == AV_CH_LAYOUT_MONO)
        l.mChannelLayoutTag = kAudioChannelLayoutTag_Mono;
    else if (mask == AV_CH_LAYOUT_STEREO)
        l.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    else {
        l.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
        // The bitmap's bits are the WAVE speaker order that FFmpeg's mask also uses.
        l.mChannelBitmap = std::uint32_t(mask & 0x3ffff);
    }
    return l;
}

// Splits start-code data into NAL units, builds a temporary description with 4-byte NAL lengths
// and returns a copy of its avcC box. An empty result means failure, which videoDescription turns
// into an exception.
Bytes avcCFromAnnexB(const std::uint8_t* data, std::size_t size) {
    CMFormatDescription::Ref built;
    if (CMVideoFormatDescriptionCreateFromH264ParameterSets(annexBNalUnits(data, size), 4, built) != noErr) return {};
    return *built->atom("avcC");
}

// Dispatches on the media type; the stream matters for video alone. Subtitles and other types are
// refused by exception.
CMFormatDescription::Ref CMFormatDescription::makeFromCodecParameters(const AVCodecParameters* p,
                                                                      const AVStream* stream) {
    if (!p) throw FormatDescriptionError("no codec parameters");
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) return videoDescription(p, stream);
    if (p->codec_type == AVMEDIA_TYPE_AUDIO) return audioDescription(p);
    throw FormatDescriptionError("codec parameters are neither audio nor video");
}

// Passes the stream along with its parameters, so that side data and the container's aspect ratio
// are not lost.
CMFormatDescription::Ref CMFormatDescription::makeFromStream(const AVStream* stream) {
    if (!stream) throw FormatDescriptionError("no stream");
    return makeFromCodecParameters(stream->codecpar, stream);
}

// This and the next two properties are present just when the source stated them: a known FFmpeg
// colour value or an attachment on the pixel buffer.
const std::string* CMFormatDescription::colorPrimaries() const {
    return findString(extensions_, kCMFormatDescriptionExtension_ColorPrimaries);
}
const std::string* CMFormatDescription::transferFunction() const {
    return findString(extensions_, kCMFormatDescriptionExtension_TransferFunction);
}
const std::string* CMFormatDescription::yCbCrMatrix() const {
    return findString(extensions_, kCMFormatDescriptionExtension_YCbCrMatrix);
}
bool CMFormatDescription::fullRange() const {
    return findBool(extensions_, kCMFormatDescriptionExtension_FullRangeVideo);
}

// videoDescription stores this value, but a description made from a pixel buffer has no such key
// and gives nullopt.
std::optional<int> CMFormatDescription::bitsPerComponent() const {
    auto v = findInt(extensions_, kCMFormatDescriptionExtension_BitsPerComponent);
    if (!v) return std::nullopt;
    return int(*v);
}

// Null covers both a description without boxes and one that lacks this box. The bytes belong to
// the description, so copy them if they must outlive it.
const Bytes* CMFormatDescription::atom(std::string_view name) const {
    const CFDictionary* atoms =
        findDictionary(extensions_, kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms);
    if (!atoms) return nullptr;
    const CFValue* v = find(*atoms, name);
    return v ? v->bytesValue() : nullptr;
}

// The low two bits hold the length minus one: a byte of 0xFF gives 3 + 1 = 4. The byte is at index
// 4 in avcC and 21 in hvcC, hence the size checks. Codecs with neither box give nullopt.
std::optional<int> CMFormatDescription::nalUnitHeaderLength() const {
    if (const Bytes* a = atom("avcC"); a && a->size() >= 5) return ((*a)[4] & 0x3) + 1;
    if (const Bytes* h = atom("hvcC"); h && h->size() >= 22) return ((*h)[21] & 0x3) + 1;
    return std::nullopt;
}

// Builds a fresh description from the buffer and compares everything. A changed colour attachment
// is therefore a mismatch even when size and pixel format are the same, and so is a buffer that
// cannot be described.
bool CMFormatDescription::matchesImageBuffer(const CVPixelBuffer& buffer) const {
    Ref other;
    if (CMVideoFormatDescriptionCreateForImageBuffer(buffer, other) != noErr) return false;
    return *this == *other;
}

// Extensions count as much as the basic fields, so one additional key makes two descriptions
// unequal.
bool CMFormatDescription::operator==(const CMFormatDescription& o) const {
    return mediaType_ == o.mediaType_ && subType_ == o.subType_ && dimensions_ == o.dimensions_ &&
           extensions_ == o.extensions_ && asbd_ == o.asbd_ && layout_ == o.layout_ && magicCookie_ == o.magicCookie_;
}

OSStatus CMVideoFormatDescriptionCreate(FourCharCode codecType, std::int32_t width, std::int32_t height,
                                        CFDictionary extensions, CMFormatDescription::Ref& out) {
    // Cleared before the checks, so a caller that passes in an old description does not keep it
    // after a failure.
    out.reset();
    if (codecType == 0 || width < 1 || height < 1) return kCMFormatDescriptionError_InvalidParameter;
    auto d = std::make_shared<CMFormatDescription>(kCMMediaType_Video, codecType);
    d->dimensions_ = {width, height};
    d->extensions_ = std::move(extensions);
    out = std::move(d);
    return noErr;
}

// Takes over the colour, shape and field attachments that are marked to propagate, and uses the
// pixel format as the codec type.
OSStatus CMVideoFormatDescriptionCreateForImageBuffer(const CVPixelBuffer& buffer, CMFormatDescription::Ref& out) {
    CFDictionary ext;
    CFDictionary att = buffer.attachments(CVAttachmentMode::shouldPropagate);
    // The values are stored under the buffer's key names, while the accessors search by the
    // description's names, so the two sets must be spelled alike.
    for (std::string_view key :
         {kCVImageBufferColorPrimariesKey, kCVImageBufferTransferFunctionKey, kCVImageBufferYCbCrMatrixKey,
          kCVImageBufferPixelAspectRatioKey, kCVImageBufferFieldCountKey, kCVImageBufferCleanApertureKey}) {
        if (const CFValue* v = find(att, key)) ext[std::string(key)] = *v;
    }
    FourCharCode type = buffer.pixelFormatType();
    // The two RGB formats get no range entry. For other formats the range follows from the pixel
    // format itself, not from an attachment.
    if (type != kCVPixelFormatType_32BGRA && type != kCVPixelFormatType_32RGBA)
        ext[std::string(kCMFormatDescriptionExtension_FullRangeVideo)] = isFullRangeType(type);
    return CMVideoFormatDescriptionCreate(type, buffer.width(), buffer.height(), std::move(ext), out);
}

// Checks the rate, format and channel count, then stores all parts as given. PCM sizes are not
// compared with each other, so the caller must supply consistent ones.
OSStatus CMAudioFormatDescriptionCreate(const AudioStreamBasicDescription& asbd,
                                        std::optional<AudioChannelLayout> layout, Bytes magicCookie,
                                        CFDictionary extensions, CMFormatDescription::Ref& out) {
    out.reset();
    if (asbd.mSampleRate <= 0 || asbd.mFormatID == 0 || asbd.mChannelsPerFrame == 0)
        return kCMFormatDescriptionError_InvalidParameter;
    // A channel count of 0 in the layout means that it states none and is accepted. A layout for 6
    // channels with a 2-channel stream is refused.
    if (layout && layout->channelCount != 0 && layout->channelCount != asbd.mChannelsPerFrame)
        return kCMFormatDescriptionError_InvalidParameter;
    auto d = std::make_shared<CMFormatDescription>(kCMMediaType_Audio, asbd.mFormatID);
    d->asbd_ = asbd;
    d->layout_ = layout;
    d->magicCookie_ = std::move(magicCookie);
    d->extensions_ = std::move(extensions);
    out = std::move(d);
    return noErr;
}

}  // namespace av
