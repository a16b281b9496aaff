/*
 * Two audio outputs: one that only counts frames and tracks the end time, and one that queues
 * float samples on an SDL device. Both take a configure, then writes, with flush dropping what is
 * pending. Each method locks the object's mutex, so calls may come from different threads.
 */
#include "platform/av/audio_output.h"

#include <SDL.h>

namespace av {

bool NullAudioOutput::configure(double sampleRate, std::uint32_t channels) {
    std::lock_guard lock(mutex_);
    rate_ = sampleRate;
    channels_ = channels;
    return true;
}

// The end is the presentation time plus the duration: 480 frames at 48000 Hz stamped 1 s end at
// 1.01 s. Before a rate is set, frames are counted but the end stays as it was.
void NullAudioOutput::write(const float*, std::size_t frames, CMTime presentationTime) {
    std::lock_guard lock(mutex_);
    frames_ += frames;
    if (rate_ > 0) end_ = CMTimeAdd(presentationTime, CMTimeMake(std::int64_t(frames), std::int32_t(rate_)));
}

// The frame count survives a flush.
void NullAudioOutput::flush() {
    std::lock_guard lock(mutex_);
    end_ = kCMTimeInvalid;
}

std::uint64_t NullAudioOutput::framesWritten() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

CMTime NullAudioOutput::endTime() const {
    std::lock_guard lock(mutex_);
    return end_;
}

double NullAudioOutput::sampleRate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

SDLAudioOutput::SDLAudioOutput() = default;

SDLAudioOutput::~SDLAudioOutput() {
    std::lock_guard lock(mutex_);
    if (device_) SDL_CloseAudioDevice(device_);
    // Comes after closing the device, which needs the subsystem, and runs only if this object
    // started it.
    if (sdlAudioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SDLAudioOutput::configure(double sampleRate, std::uint32_t channels) {
    std::lock_guard lock(mutex_);
    // Keeps the open device and its queued audio when nothing changes.
    if (device_ && rate_ == sampleRate && channels_ == channels) return true;
    if (device_) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (!sdlAudioStarted_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error_ = SDL_GetError();
            return false;
        }
        sdlAudioStarted_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = int(sampleRate);
    want.format = AUDIO_F32SYS;
    want.channels = std::uint8_t(channels);
    want.samples = 1024;
    SDL_AudioSpec have{};
    // With no callback set, SDL takes audio from SDL_QueueAudio. The final 0 allows no format
    // changes, so SDL converts if the hardware differs.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error_ = SDL_GetError();
        return false;
    }
    rate_ = sampleRate;
    channels_ = channels;
    // SDL opens devices paused.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SDLAudioOutput::write(const float* interleaved, std::size_t frames, CMTime) {
    std::lock_guard lock(mutex_);
    if (!device_ || frames == 0) return;
    const float* data = interleaved;
    std::size_t n = frames * channels_;
    if (volume_ != 1.0f) {
        // Scaled in a copy because the caller's samples are const. Volume applies as audio is
        // queued, so a later change doesn't touch what is already waiting.
        scratch_.assign(interleaved, interleaved + n);
        for (float& s : scratch_) s *= volume_;
        data = scratch_.data();
    }
    SDL_QueueAudio(device_, data, std::uint32_t(n * sizeof(float)));
}

void SDLAudioOutput::flush() {
    std::lock_guard lock(mutex_);
    if (device_) SDL_ClearQueuedAudio(device_);
}

void SDLAudioOutput::setVolume(float volume) {
    std::lock_guard lock(mutex_);
    volume_ = volume;
}

// At 48000 Hz this is 2048 / 48000 s, about 42.7 ms, plus 10 ms. The same rate stands in until a
// device has been configured.
CMTime SDLAudioOutput::lead() const {
    std::lock_guard lock(mutex_);
    double rate = rate_ > 0 ? rate_ : 48000;
    return CMTimeAdd(CMTimeMakeWithSeconds(2048.0 / rate, 1000000), CMTimeMake(10, 1000));
}

bool SDLAudioOutput::isOpen() const {
    std::lock_guard lock(mutex_);
    return device_ != 0;
}

std::uint32_t SDLAudioOutput::queuedBytes() const {
    std::lock_guard lock(mutex_);
    return device_ ? SDL_GetQueuedAudioSize(device_) : 0;
}

// Holds the latest failure; a later successful configure() doesn't clear it.
std::string SDLAudioOutput::lastError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace av
