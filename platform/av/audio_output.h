#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/av/cm_time.h"

namespace av {

// Where an audio renderer writes its sound: interleaved 32-bit float frames at one rate and
// channel count. Called on the renderer's executor.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Prepares for this format; false when the output cannot play (no device).
    virtual bool configure(double sampleRate, std::uint32_t channels) = 0;
    virtual void write(const float* interleaved, std::size_t frames, CMTime presentationTime) = 0;
    // Drops what was written and not yet heard.
    virtual void flush() {}
    virtual void setVolume(float) {}
    // How far ahead of the timeline sound must be written to be heard on time: the device's
    // queue. The renderer writes up to the timeline's time plus this lead.
    virtual CMTime lead() const { return kCMTimeZero; }
};

// Plays nothing, on the timeline's clock; remembers what it was given.
class NullAudioOutput final : public AudioOutput {
public:
    bool configure(double sampleRate, std::uint32_t channels) override;
    void write(const float* interleaved, std::size_t frames, CMTime presentationTime) override;
    void flush() override;
    std::uint64_t framesWritten() const;
    // Where the written sound ends, in presentation time (invalid before the first write).
    CMTime endTime() const;
    double sampleRate() const;

private:
    mutable std::mutex mutex_;
    double rate_ = 0;
    std::uint32_t channels_ = 0;
    std::uint64_t frames_ = 0;
    CMTime end_ = kCMTimeInvalid;
};

// An SDL audio device, opened on the first configure. Without an audio device (or with SDL's
// audio unavailable) configure returns false and the renderer carries on silently.
class SDLAudioOutput final : public AudioOutput {
public:
    SDLAudioOutput();
    ~SDLAudioOutput() override;
    bool configure(double sampleRate, std::uint32_t channels) override;
    void write(const float* interleaved, std::size_t frames, CMTime presentationTime) override;
    void flush() override;
    void setVolume(float volume) override;
    // Two device periods of 1024 frames (about 43 ms at 48 kHz) and a 10 ms tick of slack.
    CMTime lead() const override;
    bool isOpen() const;
    // Bytes waiting in the device's queue.
    std::uint32_t queuedBytes() const;
    // Why the device did not open, when it did not.
    std::string lastError() const;

private:
    mutable std::mutex mutex_;
    std::uint32_t device_ = 0;
    bool sdlAudioStarted_ = false;
    double rate_ = 0;
    std::uint32_t channels_ = 0;
    float volume_ = 1;
    std::string error_;
    std::vector<float> scratch_;
};

}  // namespace av
