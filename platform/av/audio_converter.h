#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/av/cm_time.h"
#include "platform/av/format_description.h"
#include "platform/av/sample_buffer.h"

struct SwrContext;

namespace av {

enum class AVAudioCommonFormat { otherFormat, pcmFormatFloat32, pcmFormatFloat64, pcmFormatInt16, pcmFormatInt32 };

// A PCM format: rate, channels, sample type, interleaving and an optional channel layout.
class AVAudioFormat {
public:
    // nullopt for a description that is not linear PCM, or a layout whose channel count differs.
    static std::optional<AVAudioFormat> make(const AudioStreamBasicDescription& asbd,
                                             std::optional<AudioChannelLayout> layout = std::nullopt);
    static std::optional<AVAudioFormat> make(AVAudioCommonFormat format, double sampleRate, std::uint32_t channels,
                                             bool interleaved);
    // The platform's standard format: non-interleaved 32-bit float.
    static AVAudioFormat standard(double sampleRate, std::uint32_t channels);

    const AudioStreamBasicDescription& streamDescription() const { return asbd_; }
    const std::optional<AudioChannelLayout>& channelLayout() const { return layout_; }
    double sampleRate() const { return asbd_.mSampleRate; }
    std::uint32_t channelCount() const { return asbd_.mChannelsPerFrame; }
    bool isInterleaved() const {
        return !(asbd_.mFormatFlags & kAudioFormatFlagIsNonInterleaved) || channelCount() == 1;
    }
    AVAudioCommonFormat commonFormat() const;
    // Bytes one sample of one channel takes.
    std::uint32_t bytesPerSample() const { return asbd_.mBitsPerChannel / 8; }
    bool operator==(const AVAudioFormat& o) const { return asbd_ == o.asbd_ && layout_ == o.layout_; }

private:
    AVAudioFormat() = default;
    AudioStreamBasicDescription asbd_;
    std::optional<AudioChannelLayout> layout_;
};

// PCM frames in a format: one buffer for interleaved formats, one per channel otherwise.
class AVAudioPCMBuffer {
public:
    AVAudioPCMBuffer(AVAudioFormat format, std::uint32_t frameCapacity);
    const AVAudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return capacity_; }
    std::uint32_t frameLength() const { return length_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);
    std::size_t bufferCount() const { return data_.size(); }
    std::uint8_t* data(std::size_t buffer) { return data_[buffer].data(); }
    const std::uint8_t* data(std::size_t buffer) const { return data_[buffer].data(); }
    // For float formats: channel `c`'s first sample (interleaved: the frame's first sample plus c).
    float* floatChannelData(std::size_t channel);

    // Interleaved float PCM as a sample buffer stamped `pts` (the renderer's input). nullptr for
    // another format.
    CMSampleBuffer::Ref makeSampleBuffer(CMTime pts) const;

private:
    AVAudioFormat format_;
    std::uint32_t capacity_;
    std::uint32_t length_ = 0;
    std::vector<std::vector<std::uint8_t>> data_;
};

enum class AVAudioConverterInputStatus { haveData, noDataNow, endOfStream };
enum class AVAudioConverterOutputStatus { haveData, inputRanDry, endOfStream, error };
enum class AVAudioConverterPrimeMethod { pre, normal, none };

// Sample-rate, sample-format, interleaving and channel conversion over libswresample. Keeps its
// filter state between calls until reset().
class AVAudioConverter {
public:
    // nullptr when libswresample refuses the pair.
    static std::unique_ptr<AVAudioConverter> make(const AVAudioFormat& from, const AVAudioFormat& to);
    ~AVAudioConverter();
    AVAudioConverter(const AVAudioConverter&) = delete;
    AVAudioConverter& operator=(const AVAudioConverter&) = delete;

    const AVAudioFormat& inputFormat() const { return from_; }
    const AVAudioFormat& outputFormat() const { return to_; }
    // Mixing to fewer channels; on by default here (off, extra channels are dropped).
    bool downmix = true;
    AVAudioConverterPrimeMethod primeMethod = AVAudioConverterPrimeMethod::none;

    using InputBlock = std::function<std::shared_ptr<const AVAudioPCMBuffer>(std::uint32_t packetCount,
                                                                             AVAudioConverterInputStatus& status)>;
    // Fills `output` from buffers the block supplies until it is full or the block has no more.
    AVAudioConverterOutputStatus convert(AVAudioPCMBuffer& output, const InputBlock& input);
    void reset();

private:
    AVAudioConverter(AVAudioFormat from, AVAudioFormat to) : from_(std::move(from)), to_(std::move(to)) {}
    bool open();
    AVAudioFormat from_;
    AVAudioFormat to_;
    SwrContext* swr_ = nullptr;
    bool openedWithDownmix_ = true;
};

}  // namespace av
