/*
 * Checks Equalizer against libvlc's real implementation, then the mapping of audio mode numbers
 * and the listing of output modules on a fake engine. The equalizer expectations therefore rest on
 * libvlc's own behaviour, such as clamping at 20 and refusing NaN.
 */
#include "binding/equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "binding/audio_types.h"
#include "binding/fake_native_player.h"
#include "binding/vlc_error.h"
#include "binding/vlc_instance.h"

namespace tesmora {
namespace {

// Turns the outcome into text: the error's description, or "accepted" when nothing was thrown, so
// a missing exception shows up as a mismatch. Exceptions other than VLCError pass through.
std::string message(auto&& call) {
    try {
        call();
    } catch (const VLCError& e) {
        return e.description();
    }
    return "accepted";
}

// Against libvlc's own equalizer: ten bands and its presets.
TEST(EqualizerTest, PresetsAndBandsComeFromLibvlc) {
    ASSERT_EQ(Equalizer::bandCount(), 10);
    ASSERT_GT(Equalizer::presetCount(), 1);
    EXPECT_FALSE(Equalizer::fromPreset(-1));
    // The count is one past the last valid index.
    EXPECT_FALSE(Equalizer::fromPreset(Equalizer::presetCount()));
    EXPECT_FALSE(Equalizer::presetName(-1));
    EXPECT_EQ(Equalizer::presetNames().size(), static_cast<std::size_t>(Equalizer::presetCount()));
    EXPECT_FALSE(Equalizer::bandFrequency(10));
    EXPECT_EQ(Equalizer::bandFrequency(0).value_or(0) > 0, true);

    // A preset that is not flat.
    auto classical = Equalizer::fromPreset(1);
    ASSERT_TRUE(classical);
    bool shaped = false;
    // One non-zero band is enough to tell the preset from the flat equalizer below.
    for (float v : classical->bands()) shaped |= v != 0;
    EXPECT_TRUE(shaped);
    Equalizer flat;
    EXPECT_EQ(flat.bands(), std::vector<float>(10, 0.0f));
}

TEST(EqualizerTest, OnlyEffectiveWritesAnnounceAndCallTheHook) {
    Equalizer eq;
    int hooks = 0;
    std::vector<Equalizer::Property> announced;
    eq.onChange = [&] { ++hooks; };
    // Subscribed before the first write, so the final comparison covers every hook call.
    auto sink = eq.changes().eraseToAnyPublisher().sink([&](Equalizer::Property p) { announced.push_back(p); });

    eq.setPreamp(6);
    eq.setPreamp(6);
    EXPECT_EQ(hooks, 1);
    // 30 differs from the stored 6, so it reaches libvlc, and the read returns the clamped 20.
    eq.setPreamp(30);  // libvlc clamps
    EXPECT_EQ(eq.preamp(), 20);
    EXPECT_EQ(eq.preampGain().rawValue(), 20);

    // The expected text comes from throwing the same error, so the test need not know how
    // description() words it.
    EXPECT_EQ(message([&] { eq.setBands(std::vector<float>(9, 1)); }),
              message([] { throw VLCError::invalidInput("bands.count must equal Equalizer.bandCount (10)"); }));
    const int before = hooks;
    eq.setBands(eq.bands());  // unchanged: nothing announced
    EXPECT_EQ(hooks, before);
    std::vector<float> bands(10, 0);
    bands[3] = 4.5f;
    eq.setBands(bands);
    EXPECT_EQ(eq.amplification(3), 4.5f);
    EXPECT_EQ(eq.gain(3)->rawValue(), 4.5f);
    EXPECT_FALSE(eq.amplification(10));
    EXPECT_FALSE(eq.amplification(-1));

    EXPECT_NE(message([&] { eq.setAmplification(1, 10); }).find("band must be in 0..<10"), std::string::npos);
    EXPECT_NE(message([&] {
                  // NaN equals nothing, so it passes the unchanged-value check and libvlc itself
                  // has to refuse it.
                  eq.setAmplification(std::numeric_limits<float>::quiet_NaN(), 0);
              }).find("Set equalizer amplification for band 0"),
              std::string::npos);
    eq.setGain(EqualizerGain(-30), 0);
    EXPECT_EQ(eq.amplification(0), -20);
    // Four writes took effect: preamp 6, preamp 30, the band list and the gain of band 0. The
    // repeated and rejected ones add to neither count.
    EXPECT_EQ(announced.size(), static_cast<std::size_t>(hooks));
}

TEST(AudioTypesTest, LibvlcNumbersMapBothWays) {
    // 6 is unset although 7 is mono, so a plain upper bound would not be enough to validate the
    // number.
    EXPECT_EQ(stereoModeFromLibvlc(6), StereoMode::unset);
    EXPECT_EQ(stereoModeFromLibvlc(7), StereoMode::mono);
    EXPECT_EQ(stereoModeFromLibvlc(-1), StereoMode::unset);
    EXPECT_EQ(stereoModeFromLibvlc(5), StereoMode::dolbySurround);
    EXPECT_STREQ(description(StereoMode::reverseStereo), "reverse stereo");
    EXPECT_EQ(libvlcValue(StereoMode::mono), 7);
    EXPECT_EQ(mixModeFromLibvlc(6), MixMode::unset);
    EXPECT_EQ(mixModeFromLibvlc(4), MixMode::fivePointOne);
    EXPECT_STREQ(description(MixMode::fourPointZero), "4.0");
}

TEST(AudioTypesTest, AnInstanceWithoutOutputModulesListsNone) {
    auto engine = std::make_shared<FakeNativeEngine>();
    VLCInstance empty(engine, {});
    EXPECT_TRUE(empty.audioOutputs().empty());
    // Scripted after the instance was built: the list is read from the engine on request, not
    // fixed at construction.
    engine->scriptedAudioOutputs = {{"pulse", "PulseAudio"}, {"alsa", "ALSA"}};
    EXPECT_EQ(empty.audioOutputs().size(), 2u);
    EXPECT_EQ(empty.audioOutputs()[0].id(), "pulse");
}

}  // namespace
}  // namespace tesmora
