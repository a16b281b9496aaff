/*
 * Adds range checks and change notification to a native equalizer made by a backend. Values are
 * not cached: reads ask the native object, so a caller sees what it actually stored, for instance
 * after clamping. Setters compare with the current value first, write only a difference and then
 * report through changed(). Indexes arrive as signed 64-bit numbers and are checked against the
 * backend's counts before they are narrowed.
 */
#include "binding/equalizer.h"

#include <limits>

#include "binding/conversions.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/executor.h"

namespace tesmora {

Equalizer::Equalizer(const EqualizerBackend& backend) : Equalizer(backend, backend.make(std::nullopt)) {}

Equalizer::Equalizer(const EqualizerBackend& backend, std::unique_ptr<NativeEqualizer> native)
    : backend_(backend), native_(std::move(native)) {}

std::unique_ptr<Equalizer> Equalizer::fromPreset(std::int64_t preset, const EqualizerBackend& backend) {
    // With 18 presets, 17 is the last index accepted; -1 and 18 give null. The check comes before
    // the cast, which would turn a negative number into a large unsigned one.
    if (preset < 0 || preset >= static_cast<std::int64_t>(backend.presetCount()) ||
        preset > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    auto native = backend.make(static_cast<unsigned>(preset));
    if (!native) return nullptr;
    // The constructor taking a native equalizer is private, so make_unique could not call it.
    return std::unique_ptr<Equalizer>(new Equalizer(backend, std::move(native)));
}

Equalizer::~Equalizer() {
    // On the main executor the members can simply be destroyed in place.
    if (!native_ || dispatch::mainExecutor().isCurrent()) return;
    // The native equalizer belongs to the main executor; release it there.
    auto native = std::shared_ptr<NativeEqualizer>(std::move(native_));
    // The hook moves along, so that whatever it captured is let go in the same job.
    auto hook = std::make_shared<std::function<void()>>(std::move(onChange));
    dispatch::mainExecutor().enqueue([native, hook]() mutable {
        native.reset();
        hook.reset();
    });
}

int Equalizer::presetCount(const EqualizerBackend& backend) { return static_cast<int>(backend.presetCount()); }

std::optional<std::string> Equalizer::presetName(std::int64_t index, const EqualizerBackend& backend) {
    if (index < 0 || index >= static_cast<std::int64_t>(backend.presetCount())) return std::nullopt;
    return backend.presetName(static_cast<unsigned>(index));
}

std::vector<std::string> Equalizer::presetNames(const EqualizerBackend& backend) {
    std::vector<std::string> names;
    // Presets without a name are skipped, so a position in the result equals the preset index only
    // while every preset has one.
    for (unsigned i = 0; i < backend.presetCount(); ++i)
        if (auto name = backend.presetName(i)) names.push_back(std::move(*name));
    return names;
}

int Equalizer::bandCount(const EqualizerBackend& backend) { return static_cast<int>(backend.bandCount()); }

std::optional<float> Equalizer::bandFrequency(std::int64_t index, const EqualizerBackend& backend) {
    if (index < 0 || index >= static_cast<std::int64_t>(backend.bandCount())) return std::nullopt;
    return backend.bandFrequency(static_cast<unsigned>(index));
}

float Equalizer::preamp() const { return native_->preamp(); }

void Equalizer::setPreamp(float value) {
    // Each announcement makes the player apply the equalizer again, so an equal value stops here.
    if (native_->preamp() == value) return;
    native_->setPreamp(value);  // a refused value (NaN) is ignored
    changed(Property::preamp);
}

std::vector<float> Equalizer::bands() const {
    std::vector<float> values;
    const unsigned count = backend_.bandCount();
    values.reserve(count);
    for (unsigned i = 0; i < count; ++i) values.push_back(native_->amplification(i));
    return values;
}

std::vector<EqualizerGain> Equalizer::bandGains() const {
    std::vector<EqualizerGain> gains;
    for (float v : bands()) gains.emplace_back(v);
    return gains;
}

void Equalizer::setBands(const std::vector<float>& values) {
    const unsigned count = backend_.bandCount();
    if (values.size() != count)
        throw VLCError::invalidInput("bands.count must equal Equalizer.bandCount (" + std::to_string(count) + ")");
    // The size check above makes every index below valid in both vectors. Only differing bands are
    // written, and the whole list is announced once: raising just band 3 from 0 to 4.5 costs one
    // native write and one notification.
    const auto current = bands();
    if (current == values) return;
    for (unsigned i = 0; i < count; ++i)
        if (values[i] != current[i]) native_->setAmplification(values[i], i);
    changed(Property::bands);
}

void Equalizer::setBandGains(const std::vector<EqualizerGain>& gains) {
    std::vector<float> values;
    values.reserve(gains.size());
    for (const auto& g : gains) values.push_back(g.rawValue());
    setBands(values);
}

std::optional<float> Equalizer::amplification(std::int64_t band) const {
    // An unknown band reads as no value here, whereas setAmplification throws for it.
    if (band < 0 || band > std::numeric_limits<std::uint32_t>::max() ||
        band >= static_cast<std::int64_t>(backend_.bandCount()))
        return std::nullopt;
    return native_->amplification(static_cast<unsigned>(band));
}

std::optional<EqualizerGain> Equalizer::gain(std::int64_t band) const {
    auto a = amplification(band);
    if (!a) return std::nullopt;
    return EqualizerGain(*a);
}

void Equalizer::setAmplification(float value, std::int64_t band) {
    const unsigned count = backend_.bandCount();
    if (band < 0 || band >= static_cast<std::int64_t>(count))
        throw VLCError::invalidInput("band must be in 0..<" + std::to_string(count));
    const std::uint32_t index = checkedUInt32(band, "band");
    if (native_->amplification(index) == value) return;
    // A refusal throws before changed(), so observers are not told of a write that did not happen.
    if (native_->setAmplification(value, index) != 0)
        throw VLCError::operationFailed("Set equalizer amplification for band " + std::to_string(band));
    changed(Property::bands);
}

void Equalizer::changed(Property property) {
    // The native equalizer already holds the new value, so subscribers and the hook can read it
    // back. Subscribers come first; the hook is tested because calling an empty std::function
    // throws.
    changes_.send(property);
    if (onChange) onChange();
}

}  // namespace tesmora
