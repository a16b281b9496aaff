/*
 * Converts PCM audio between rates, sample types, interleavings and channel counts by driving
 * libswresample. A format is validated once when it is made, and buffers size their storage from
 * it. The converter turns an input and an output format into one swr context, then pulls buffers
 * from a caller's block and appends the results to the output buffer. The context holds samples
 * between calls, so a stream must stay on one converter, and reopening it discards what is held.
 */
#include "platform/av/audio_converter.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace av {
namespace {

// Mono counts as interleaved, so it maps to the packed type; with one channel the memory is the
// same either way. AV_SAMPLE_FMT_NONE makes open() fail.
AVSampleFormat sampleFormatOf(const AVAudioFormat& f) {
    bool planar = !f.isInterleaved();
    switch (f.commonFormat()) {
        case AVAudioCommonFormat::pcmFormatFloat32:
            return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
        case AVAudioCommonFormat::pcmFormatFloat64:
            return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
        case AVAudioCommonFormat::pcmFormatInt16:
            return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
        case AVAudioCommonFormat::pcmFormatInt32:
            return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
        default:
            return AV_SAMPLE_FMT_NONE;
    }
}

// The mask is used only if it has one bit per channel: a 5.1 mask has six bits and suits six
// channels. Otherwise FFmpeg's default layout for the count is taken. The caller must uninit the
// result.
AVChannelLayout layoutOf(const AVAudioFormat& f) {
    AVChannelLayout l{};
    const auto& layout = f.channelLayout();
    std::uint64_t mask = 0;
    if (layout) {
        if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_Mono)
            mask = AV_CH_LAYOUT_MONO;
        else if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_Stereo)
            mask = AV_CH_LAYOUT_STEREO;
        else if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelBitmap)
            mask = layout->mChannelBitmap;
    }
    if (mask != 0 && std::uint32_t(__builtin_popcountll(mask)) == f.channelCount()) {
        av_channel_layout_from_mask(&l, mask);
    } else {
        av_channel_layout_default(&l, int(f.channelCount()));
    }
    return l;
}

}  // namespace

std::optional<AVAudioFormat> AVAudioFormat::make(const AudioStreamBasicDescription& asbd,
                                                 std::optional<AudioChannelLayout> layout) {
    if (asbd.mFormatID != kAudioFormatLinearPCM || asbd.mSampleRate <= 0 || asbd.mChannelsPerFrame == 0)
        return std::nullopt;
    if (asbd.mBitsPerChannel != 16 && asbd.mBitsPerChannel != 32 && asbd.mBitsPerChannel != 64) return std::nullopt;
    if (layout && layout->channelCount != asbd.mChannelsPerFrame) return std::nullopt;
    AVAudioFormat f;
    f.asbd_ = asbd;
    f.layout_ = layout;
    // Checked last because it reads the stored flags. It turns away what passed the bit-depth test
    // but has no sample type here, such as 16-bit float, 64-bit integer or big-endian data.
    if (f.commonFormat() == AVAudioCommonFormat::otherFormat) return std::nullopt;
    return f;
}

std::optional<AVAudioFormat> AVAudioFormat::make(AVAudioCommonFormat format, double sampleRate, std::uint32_t channels,
                                                 bool interleaved) {
    AudioStreamBasicDescription a;
    a.mSampleRate = sampleRate;
    a.mFormatID = kAudioFormatLinearPCM;
    a.mChannelsPerFrame = channels;
    a.mFramesPerPacket = 1;
    switch (format) {
        case AVAudioCommonFormat::pcmFormatFloat32:
            a.mBitsPerChannel = 32;
            a.mFormatFlags = kAudioFormatFlagIsFloat;
            break;
        case AVAudioCommonFormat::pcmFormatFloat64:
            a.mBitsPerChannel = 64;
            a.mFormatFlags = kAudioFormatFlagIsFloat;
            break;
        case AVAudioCommonFormat::pcmFormatInt16:
            a.mBitsPerChannel = 16;
            a.mFormatFlags = kAudioFormatFlagIsSignedInteger;
            break;
        case AVAudioCommonFormat::pcmFormatInt32:
            a.mBitsPerChannel = 32;
            a.mFormatFlags = kAudioFormatFlagIsSignedInteger;
            break;
        default:
            return std::nullopt;
    }
    a.mFormatFlags |= kAudioFormatFlagIsPacked;
    if (!interleaved) a.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
    std::uint32_t perSample = a.mBitsPerChannel / 8;
    // Non-interleaved sizes describe a single channel's buffer: stereo 16-bit is 2 * 2 = 4 bytes a
    // frame interleaved, but 2 otherwise.
    a.mBytesPerFrame = interleaved ? perSample * channels : perSample;
    a.mBytesPerPacket = a.mBytesPerFrame;
    std::optional<AudioChannelLayout> layout;
    // Other channel counts carry no layout, and layoutOf() then falls back to the default. Zero
    // channels are refused by the make() called below.
    if (channels == 1) layout = audioChannelLayoutForMask(AV_CH_LAYOUT_MONO, 1);
    if (channels == 2) layout = audioChannelLayoutForMask(AV_CH_LAYOUT_STEREO, 2);
    return make(a, layout);
}

// The rate must be above zero, because the result of make() is dereferenced without a test. Zero
// channels become one for the same reason.
AVAudioFormat AVAudioFormat::standard(double sampleRate, std::uint32_t channels) {
    return *make(AVAudioCommonFormat::pcmFormatFloat32, sampleRate, channels == 0 ? 1 : channels, false);
}

AVAudioCommonFormat AVAudioFormat::commonFormat() const {
    bool isFloat = asbd_.mFormatFlags & kAudioFormatFlagIsFloat;
    if (asbd_.mFormatFlags & kAudioFormatFlagIsBigEndian) return AVAudioCommonFormat::otherFormat;
    if (isFloat && asbd_.mBitsPerChannel == 32) return AVAudioCommonFormat::pcmFormatFloat32;
    if (isFloat && asbd_.mBitsPerChannel == 64) return AVAudioCommonFormat::pcmFormatFloat64;
    if (!isFloat && asbd_.mBitsPerChannel == 16) return AVAudioCommonFormat::pcmFormatInt16;
    if (!isFloat && asbd_.mBitsPerChannel == 32) return AVAudioCommonFormat::pcmFormatInt32;
    return AVAudioCommonFormat::otherFormat;
}

// Storage is allocated in full and zeroed up front, while the frame length stays 0 until set. For
// 1024 frames of six-channel float that is one block of 24576 bytes interleaved, or six of 4096.
AVAudioPCMBuffer::AVAudioPCMBuffer(AVAudioFormat format, std::uint32_t frameCapacity)
    : format_(std::move(format)), capacity_(frameCapacity) {
    std::size_t per = format_.bytesPerSample();
    if (format_.isInterleaved())
        data_.assign(1, std::vector<std::uint8_t>(per * format_.channelCount() * capacity_));
    else
        data_.assign(format_.channelCount(), std::vector<std::uint8_t>(per * capacity_));
}

void AVAudioPCMBuffer::setFrameLength(std::uint32_t frames) { length_ = std::min(frames, capacity_); }

// In an interleaved buffer the caller must step by the channel count to reach the same channel's
// next sample; otherwise samples are adjacent.
float* AVAudioPCMBuffer::floatChannelData(std::size_t channel) {
    if (format_.commonFormat() != AVAudioCommonFormat::pcmFormatFloat32 || channel >= format_.channelCount())
        return nullptr;
    if (format_.isInterleaved()) return reinterpret_cast<float*>(data_[0].data()) + channel;
    return reinterpret_cast<float*>(data_[channel].data());
}

// Also returns nullptr for an empty buffer. Mono passes the interleaving test whatever its flag
// says.
CMSampleBuffer::Ref AVAudioPCMBuffer::makeSampleBuffer(CMTime pts) const {
    if (format_.commonFormat() != AVAudioCommonFormat::pcmFormatFloat32 || !format_.isInterleaved() || length_ == 0)
        return nullptr;
    CMFormatDescription::Ref fd;
    AudioStreamBasicDescription asbd =
        AudioStreamBasicDescription::float32Interleaved(format_.sampleRate(), format_.channelCount());
    if (CMAudioFormatDescriptionCreate(asbd, format_.channelLayout(), {}, {}, fd) != noErr) return nullptr;
    // Only the filled frames are copied, not the whole capacity: 480 stereo frames give 480 * 4 *
    // 2 = 3840 bytes. The sample buffer therefore doesn't depend on this object's lifetime.
    std::size_t bytes = std::size_t(length_) * 4 * format_.channelCount();
    auto block = std::make_shared<const Bytes>(data_[0].begin(), data_[0].begin() + std::ptrdiff_t(bytes));
    CMSampleBuffer::Ref out;
    CMTime duration = CMTimeMake(length_, std::int32_t(format_.sampleRate()));
    CMSampleBuffer::createReady(block, fd, length_, {duration, pts, kCMTimeInvalid}, {}, out);
    return out;
}

std::unique_ptr<AVAudioConverter> AVAudioConverter::make(const AVAudioFormat& from, const AVAudioFormat& to) {
    std::unique_ptr<AVAudioConverter> c(new AVAudioConverter(from, to));
    if (!c->open()) return nullptr;
    return c;
}

AVAudioConverter::~AVAudioConverter() { swr_free(&swr_); }

// Builds a fresh context from the two formats and the current downmix setting. On failure swr_ is
// left null, which convert() reports as an error.
bool AVAudioConverter::open() {
    swr_free(&swr_);
    AVChannelLayout in = layoutOf(from_), out = layoutOf(to_);
    AVSampleFormat inFmt = sampleFormatOf(from_), outFmt = sampleFormatOf(to_);
    bool ok = inFmt != AV_SAMPLE_FMT_NONE && outFmt != AV_SAMPLE_FMT_NONE &&
              swr_alloc_set_opts2(&swr_, &out, outFmt, int(to_.sampleRate()), &in, inFmt, int(from_.sampleRate()), 0,
                                  nullptr) == 0;
    if (ok && !downmix && to_.channelCount() < from_.channelCount()) {
        // Without downmixing, the first output channels copy the first input channels.
        std::vector<double> matrix(std::size_t(to_.channelCount()) * from_.channelCount(), 0.0);
        // Rows are outputs and columns are inputs. Going from six channels to two sets entries 0
        // and 7 of 12, so channels 0 and 1 pass through and the rest are dropped.
        for (std::uint32_t o = 0; o < to_.channelCount(); ++o) matrix[o * from_.channelCount() + o] = 1.0;
        // A custom matrix has to be set after allocation and before swr_init.
        ok = swr_set_matrix(swr_, matrix.data(), int(from_.channelCount())) == 0;
    }
    ok = ok && swr_init(swr_) == 0;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    // Recorded even on failure, so convert() doesn't try to open again until downmix changes or
    // reset() is called.
    openedWithDownmix_ = downmix;
    if (!ok) swr_free(&swr_);
    return ok;
}

void AVAudioConverter::reset() { open(); }

AVAudioConverterOutputStatus AVAudioConverter::convert(AVAudioPCMBuffer& output, const InputBlock& input) {
    // Changing downmix between calls takes effect here, at the cost of the samples the old context
    // still held.
    if (openedWithDownmix_ != downmix && !open()) return AVAudioConverterOutputStatus::error;
    if (!swr_ || !(output.format() == to_)) return AVAudioConverterOutputStatus::error;
    std::uint32_t written = 0;
    // Gives each output buffer's address `at` frames in, so successive inputs append. At frame
    // 100, stereo float is 800 bytes in when interleaved and 400 bytes into each channel
    // otherwise.
    auto outPointers = [&](std::uint32_t at) {
        std::vector<std::uint8_t*> p(output.bufferCount());
        std::size_t stride =
            to_.isInterleaved() ? std::size_t(to_.bytesPerSample()) * to_.channelCount() : to_.bytesPerSample();
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = output.data(i) + std::size_t(at) * stride;
        return p;
    };
    AVAudioConverterOutputStatus result = AVAudioConverterOutputStatus::haveData;
    for (;;) {
        if (written >= output.frameCapacity()) break;
        AVAudioConverterInputStatus status = AVAudioConverterInputStatus::noDataNow;
        // The count offered to the block is the room left, in output frames.
        auto buffer = input(output.frameCapacity() - written, status);
        if (status == AVAudioConverterInputStatus::haveData && buffer && buffer->frameLength() > 0) {
            if (!(buffer->format() == from_)) return AVAudioConverterOutputStatus::error;
            std::vector<const std::uint8_t*> in(buffer->bufferCount());
            for (std::size_t i = 0; i < in.size(); ++i) in[i] = buffer->data(i);
            auto out = outPointers(written);
            // Input that doesn't fit the remaining room is kept inside swr and comes out on a
            // later call.
            int n = swr_convert(swr_, out.data(), int(output.frameCapacity() - written), in.data(),
                                int(buffer->frameLength()));
            if (n < 0) return AVAudioConverterOutputStatus::error;
            written += std::uint32_t(n);
            continue;
        }
        if (status == AVAudioConverterInputStatus::endOfStream) {
            auto out = outPointers(written);
            // Null input asks swr for the samples its filter still holds back.
            int n = swr_convert(swr_, out.data(), int(output.frameCapacity() - written), nullptr, 0);
            if (n > 0) written += std::uint32_t(n);
            result = AVAudioConverterOutputStatus::endOfStream;
            break;
        }
        // Reached when the block has nothing now, or claims data but hands over a null or empty
        // buffer. A partly filled output still counts as data.
        result = written > 0 ? AVAudioConverterOutputStatus::haveData : AVAudioConverterOutputStatus::inputRanDry;
        break;
    }
    // The error returns above skip this, leaving the output's previous frame length in place.
    output.setFrameLength(written);
    return result;
}

}  // namespace av
