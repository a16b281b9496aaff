/*
 * Tests the converter with generated tones and constant samples, and the SDL output with a driver
 * that doesn't exist and with SDL's dummy driver. The converter tests feed it through small input
 * blocks and check lengths, frequency and level rather than exact samples, since a resampler's
 * output is not bit-predictable. The SDL test steers driver choice through the environment and
 * puts the variable back at the end.
 */
#include "platform/av/audio_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/av/audio_output.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace av {
namespace {

// Writes the same tone to every channel at amplitude 0.5. `offset` is the index of the first frame
// within the whole stream, so consecutive buffers join without a phase jump. The format must be
// 32-bit float, or floatChannelData() returns null.
std::shared_ptr<AVAudioPCMBuffer> sine(const AVAudioFormat& f, std::uint32_t frames, double hz,
                                       std::uint32_t offset = 0) {
    auto b = std::make_shared<AVAudioPCMBuffer>(f, frames);
    for (std::uint32_t c = 0; c < f.channelCount(); ++c) {
        float* p = b->floatChannelData(c);
        std::size_t step = f.isInterleaved() ? f.channelCount() : 1;
        for (std::uint32_t i = 0; i < frames; ++i)
            p[i * step] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i + offset) / f.sampleRate()));
    }
    b->setFrameLength(frames);
    return b;
}

// Supplies the buffer on the first request and noDataNow afterwards. convert() keeps asking until
// its output is full, so the second answer is what ends the call.
AVAudioConverter::InputBlock once(std::shared_ptr<const AVAudioPCMBuffer> buffer) {
    return [buffer, given = false](
               std::uint32_t, AVAudioConverterInputStatus& status) mutable -> std::shared_ptr<const AVAudioPCMBuffer> {
        if (given) {
            status = AVAudioConverterInputStatus::noDataNow;
            return nullptr;
        }
        given = true;
        status = AVAudioConverterInputStatus::haveData;
        return buffer;
    };
}

TEST(AudioConverter, ResamplesAndKeepsStateBetweenCalls) {
    auto from = *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 44100, 2, true);
    auto to = AVAudioFormat::standard(48000, 1);
    auto converter = AVAudioConverter::make(from, to);
    ASSERT_NE(converter, nullptr);
    // One second of 1 kHz in ten calls, as a stream.
    std::vector<float> mono;
    // Each call feeds 4410 frames, a tenth of a second, which become about 4800 at 48000 Hz. The
    // capacity of 4900 leaves room for small variations per call.
    for (int k = 0; k < 10; ++k) {
        AVAudioPCMBuffer out(to, 4900);
        auto status = converter->convert(out, once(sine(from, 4410, 1000, std::uint32_t(k) * 4410)));
        ASSERT_NE(status, AVAudioConverterOutputStatus::error);
        mono.insert(mono.end(), out.floatChannelData(0), out.floatChannelData(0) + out.frameLength());
    }
    AVAudioPCMBuffer tail(to, 4900);
    // Ending the stream drains the frames the resampler's filter held back; without them the total
    // would fall short.
    EXPECT_EQ(converter->convert(tail,
                                 [](std::uint32_t, AVAudioConverterInputStatus& s) {
                                     s = AVAudioConverterInputStatus::endOfStream;
                                     return std::shared_ptr<const AVAudioPCMBuffer>();
                                 }),
              AVAudioConverterOutputStatus::endOfStream);
    mono.insert(mono.end(), tail.floatChannelData(0), tail.floatChannelData(0) + tail.frameLength());
    // One second in should give one second out, within 0.1 percent.
    EXPECT_NEAR(double(mono.size()), 48000.0, 48.0);
    // 1 kHz: two rising zero crossings... counted over the settled middle of the stream.
    int crossings = 0;
    for (std::size_t i = 4800; i < 4800 + 24000; ++i)
        if (mono[i - 1] < 0 && mono[i] >= 0) ++crossings;
    // 24000 samples are half a second at 48000 Hz, so a 1 kHz tone rises through zero 500 times. A
    // break in phase between calls would disturb this count.
    EXPECT_NEAR(crossings, 500, 1);
    float peak = 0;
    // Leaves out the first and last 4800 samples, where the filter starts up and runs out.
    for (std::size_t i = 4800; i < 43200; ++i) peak = std::max(peak, std::abs(mono[i]));
    EXPECT_GT(peak, 0.4f);  // both channels carry the tone: the mix keeps its level
    // Averaging the channels would peak at 0.5, and weighting each by 0.707 at about 0.71; both
    // fit. A plain sum would reach 1.0 and fail.
    EXPECT_LT(peak, 0.75f);
}

TEST(AudioConverter, DownmixesFiveOneAndRefusesMismatches) {
    AudioStreamBasicDescription asbd = AudioStreamBasicDescription::float32Interleaved(48000, 6);
    auto from = *AVAudioFormat::make(asbd, audioChannelLayoutForMask(AV_CH_LAYOUT_5POINT1, 6));
    auto to = AVAudioFormat::standard(48000, 1);
    auto converter = AVAudioConverter::make(from, to);
    ASSERT_NE(converter, nullptr);
    auto ones = std::make_shared<AVAudioPCMBuffer>(from, 4096);
    // The format is interleaved, so channel 0's pointer walks all 4096 * 6 samples.
    for (std::uint32_t i = 0; i < 4096 * 6; ++i) ones->floatChannelData(0)[i] = 1.0f;
    ones->setFrameLength(4096);
    AVAudioPCMBuffer out(to, 4160);
    ASSERT_NE(converter->convert(out, once(ones)), AVAudioConverterOutputStatus::error);
    ASSERT_GT(out.frameLength(), 0u);
    bool nonZero = false;
    for (std::uint32_t i = 0; i < out.frameLength(); ++i) nonZero |= out.floatChannelData(0)[i] != 0.0f;
    EXPECT_TRUE(nonZero);
    // A buffer in another format is an error, not a guess.
    auto stereo = *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, true);
    // `out` does match the converter's output format, so the error comes from the stereo input
    // buffer.
    EXPECT_EQ(converter->convert(out, once(sine(stereo, 100, 440))), AVAudioConverterOutputStatus::error);
    EXPECT_FALSE(AVAudioFormat::make(AudioStreamBasicDescription{}).has_value());
    // A two-channel layout can't describe six channels.
    EXPECT_FALSE(AVAudioFormat::make(asbd, audioChannelLayoutForMask(AV_CH_LAYOUT_STEREO, 2)).has_value());
    auto pcm = sine(stereo, 480, 440);
    auto sample = pcm->makeSampleBuffer(CMTimeMake(3, 1));
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->numSamples(), 480);
    // 480 frames at 48000 Hz last 10 ms.
    EXPECT_EQ(sample->duration(), CMTimeMake(1, 100));
    EXPECT_EQ(sample->totalSampleSize(), 480u * 8);
}

TEST(SDLAudioOutput, OpensOnTheDummyDriverAndSkipsCleanlyWithoutADevice) {
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    // Copied because the setenv calls below may invalidate the pointer getenv returned.
    std::string previous = saved ? saved : "";
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        // The scope destroys this output before the driver changes, so the next one starts SDL
        // audio anew under the new name.
        SDLAudioOutput missing;
        EXPECT_FALSE(missing.configure(48000, 2));
        EXPECT_FALSE(missing.isOpen());
        EXPECT_FALSE(missing.lastError().empty());
        float silence[64] = {};
        missing.write(silence, 32, kCMTimeZero);  // harmless
    }
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        SDLAudioOutput out;
        ASSERT_TRUE(out.configure(48000, 2)) << out.lastError();
        EXPECT_TRUE(out.isOpen());
        std::vector<float> tone(2 * 4800, 0.25f);
        out.write(tone.data(), 4800, kCMTimeZero);
        out.flush();
        // 4800 frames are a tenth of a second of sound; flushing right after the write must leave
        // none of it queued.
        EXPECT_EQ(out.queuedBytes(), 0u);
    }
    if (saved)
        ::setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    else
        ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace av
