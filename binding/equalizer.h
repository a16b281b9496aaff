#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/playback_values.h"
#include "platform/combine/subject.h"

namespace tesmora {

// One native equalizer: a pre-amplification and a band list, in decibels. libvlc's implementation
// is the default (equalizers need no libvlc instance); tests may supply another.
class NativeEqualizer {
public:
    virtual ~NativeEqualizer() = default;
    virtual float preamp() const = 0;
    // libvlc clamps to -20...20 and refuses NaN (non-zero result).
    virtual int setPreamp(float value) = 0;
    virtual float amplification(unsigned band) const = 0;
    virtual int setAmplification(float value, unsigned band) = 0;
};

class EqualizerBackend {
public:
    virtual ~EqualizerBackend() = default;
    virtual unsigned presetCount() const = 0;
    virtual std::optional<std::string> presetName(unsigned index) const = 0;
    virtual unsigned bandCount() const = 0;
    virtual float bandFrequency(unsigned index) const = 0;
    virtual std::unique_ptr<NativeEqualizer> make(std::optional<unsigned> preset) const = 0;

    // libvlc's equalizer.
    static const EqualizerBackend& libvlc();
};

// An observable equalizer, confined to the main executor. Reads go to the native equalizer; an
// effective write announces the property on `changes` and calls `onChange`, through which the player
// applies the new values to playback (libvlc copies an equalizer into the player, so every change
// must be applied again). Destroyed off the main executor, the native release moves onto it.
class Equalizer {
public:
    enum class Property { preamp, bands };

    explicit Equalizer(const EqualizerBackend& backend = EqualizerBackend::libvlc());
    // None for an index outside the presets.
    static std::unique_ptr<Equalizer> fromPreset(std::int64_t preset,
                                                 const EqualizerBackend& backend = EqualizerBackend::libvlc());
    ~Equalizer();
    Equalizer(const Equalizer&) = delete;
    Equalizer& operator=(const Equalizer&) = delete;

    static int presetCount(const EqualizerBackend& backend = EqualizerBackend::libvlc());
    static std::optional<std::string> presetName(std::int64_t index,
                                                 const EqualizerBackend& backend = EqualizerBackend::libvlc());
    static std::vector<std::string> presetNames(const EqualizerBackend& backend = EqualizerBackend::libvlc());
    static int bandCount(const EqualizerBackend& backend = EqualizerBackend::libvlc());
    static std::optional<float> bandFrequency(std::int64_t index,
                                              const EqualizerBackend& backend = EqualizerBackend::libvlc());

    float preamp() const;
    void setPreamp(float value);
    EqualizerGain preampGain() const { return EqualizerGain(preamp()); }
    void setPreampGain(EqualizerGain gain) { setPreamp(gain.rawValue()); }

    std::vector<float> bands() const;
    std::vector<EqualizerGain> bandGains() const;
    // Throws invalidInput unless there is one value per band.
    void setBands(const std::vector<float>& values);
    void setBandGains(const std::vector<EqualizerGain>& gains);

    std::optional<float> amplification(std::int64_t band) const;
    std::optional<EqualizerGain> gain(std::int64_t band) const;
    // Throws invalidInput for a band outside the bands, operationFailed when libvlc refuses the value.
    void setAmplification(float value, std::int64_t band);
    void setGain(EqualizerGain gain, std::int64_t band) { setAmplification(gain.rawValue(), band); }

    std::function<void()> onChange;
    const combine::PassthroughSubject<Property>& changes() const { return changes_; }
    NativeEqualizer& native() const { return *native_; }

private:
    Equalizer(const EqualizerBackend& backend, std::unique_ptr<NativeEqualizer> native);
    void changed(Property property);

    const EqualizerBackend& backend_;
    std::unique_ptr<NativeEqualizer> native_;
    combine::PassthroughSubject<Property> changes_;
};

}  // namespace tesmora
