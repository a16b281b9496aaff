#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/services/playback/track_preferences.h"

namespace orvane {
namespace {

using T = TrackTraits;

struct TrackShape {
    std::optional<std::string> language;
    std::int64_t traits = 0;
    std::optional<int> channels = std::nullopt;
    std::optional<std::string> codec = std::nullopt;
    bool spatial = false;
    bool external = false;
    bool image = false;
};

std::vector<TrackDescriptor> tracks(const std::vector<TrackShape>& shapes) {
    std::vector<TrackDescriptor> out;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        TrackDescriptor d;
        d.id = std::to_string(i + 1);
        d.index = static_cast<int>(i);
        d.language = MediaLanguage::fromRawTag(shapes[i].language);
        d.traits = shapes[i].traits;
        d.channels = shapes[i].channels;
        d.codec = shapes[i].codec;
        d.hasSpatialAudio = shapes[i].spatial;
        d.isExternal = shapes[i].external;
        d.isImageSubtitle = shapes[i].image;
        out.push_back(d);
    }
    return out;
}

std::optional<int> chosen(const std::optional<TrackDescriptor>& t) {
    return t ? std::optional<int>(t->index) : std::nullopt;
}

TEST(AudioTrackChoiceTest, Table) {
    struct Case {
        const char* name;
        TrackPreferences prefs;
        std::vector<TrackShape> shapes;
        bool routePassesObjectAudio;
        std::optional<int> expected;
        std::string lastReason;
    };
    TrackPreferences none;
    TrackPreferences deEn;
    deEn.audioLanguages = {"de", "en"};
    TrackPreferences en;
    en.audioLanguages = {"en"};
    TrackPreferences frDefault;
    frDefault.audioLanguages = {"fr", "it"};
    frDefault.preferDefaultAudioTrack = true;
    TrackPreferences enStereo = en;
    enStereo.preferStereo = true;
    TrackPreferences enUS;
    enUS.audioLanguages = {"en-US"};
    TrackPreferences described = en;
    described.audioDescriptionAffinity = TrackAffinity::preferWith;

    const std::vector<Case> cases = {
        {"no tracks", en, {}, false, std::nullopt, "no audio tracks"},
        {"one track", none, {{"fr"}}, false, 0, "single audio track, no choice to make"},
        {"no preferences",
         none,
         {{"en"}, {"de"}},
         false,
         std::nullopt,
         "no audio language preference set; leaving container default"},
        {"preference order", deEn, {{"en", 0, 6}, {"de", 0, 2}}, false, 1, "matched ger at preference #1"},
        {"second preference", deEn, {{"fr"}, {"en"}}, false, 1, "matched eng at preference #2"},
        {"commentary only",
         en,
         {{"en", T::commentary}, {"en", T::commentary, 6}},
         false,
         1,
         "matched eng at preference #1"},
        {"default when nothing matches",
         frDefault,
         {{"en"}, {"de", T::defaultTrack}},
         false,
         1,
         "no language match; using container default track"},
        {"best not default",
         frDefault,
         {{"en", 0, 6}, {"de", 0, 2}},
         false,
         std::nullopt,
         "no track matched fre>ita; leaving container default"},
        {"stereo preferred", enStereo, {{"en", 0, 2}, {"en", 0, 6}}, false, 0, "matched eng at preference #1"},
        {"more channels", en, {{"en", 0, 2}, {"en", 0, 6}}, false, 1, "matched eng at preference #1"},
        {"stereo: 6 and 8 tie, codec decides",
         enStereo,
         {{"en", 0, 8, "aac"}, {"en", 0, 6, "truehd"}},
         false,
         1,
         "matched eng at preference #1"},
        {"default beats channels",
         en,
         {{"en", 0, 6}, {"en", T::defaultTrack, 2}},
         false,
         1,
         "matched eng at preference #1"},
        {"dub loses", en, {{"en", T::dub, 6}, {"en", 0, 2}}, false, 1, "matched eng at preference #1"},
        {"subtag match wins", enUS, {{"en-GB", 0, 6}, {"en-US", 0, 2}}, false, 1, "matched eng at preference #1"},
        {"described excluded",
         en,
         {{"en", T::audioDescription, 6}, {"en", 0, 2}},
         false,
         1,
         "matched eng at preference #1"},
        {"described preferred",
         described,
         {{"en", 0, 6}, {"en", T::audioDescription, 2}},
         false,
         1,
         "matched eng at preference #1"},
        {"object audio to receiver",
         en,
         {{"en", 0, 8, "truehd", true}, {"en", 0, 8, "eac3", true}},
         true,
         1,
         "matched eng at preference #1"},
        {"object audio not passed",
         en,
         {{"en", 0, 8, "truehd", true}, {"en", 0, 8, "eac3", true}},
         false,
         0,
         "matched eng at preference #1"},
        {"full tie keeps the earlier",
         en,
         {{"en", 0, 2, "aac"}, {"en", 0, 2, "aac"}},
         false,
         0,
         "matched eng at preference #1"},
    };
    for (const auto& c : cases) {
        auto choice = c.prefs.chooseAudioTrack(tracks(c.shapes), std::nullopt, c.routePassesObjectAudio);
        EXPECT_EQ(chosen(choice.track), c.expected) << c.name;
        ASSERT_FALSE(choice.reasons.empty()) << c.name;
        EXPECT_EQ(choice.reasons.back(), c.lastReason) << c.name;
    }
}

TEST(AudioTrackChoiceTest, ReasonsOfTheSpecialPaths) {
    TrackPreferences en;
    en.audioLanguages = {"en"};
    auto commentary = en.chooseAudioTrack(tracks({{"en", T::commentary}, {"de", T::commentary}}), std::nullopt, false);
    EXPECT_EQ(commentary.reasons, (std::vector<std::string>{"all tracks were commentary/described; ignoring exclusions",
                                                            "matched eng at preference #1"}));
    auto spatial =
        en.chooseAudioTrack(tracks({{"en", 0, 8, "truehd", true}, {"en", 0, 8, "eac3", true}}), std::nullopt, true);
    EXPECT_EQ(spatial.reasons, (std::vector<std::string>{"its object audio reaches the receiver; others' would not",
                                                         "matched eng at preference #1"}));
    auto remembered = en.chooseAudioTrack(tracks({{"en"}, {"ja"}}), MediaLanguage{"jpn", std::nullopt}, false);
    EXPECT_EQ(chosen(remembered.track), 1);
    EXPECT_EQ(remembered.reasons,
              (std::vector<std::string>{"using remembered override jpn", "matched jpn at preference #1"}));
    TrackPreferences none;
    none.preferDefaultAudioTrack = true;
    auto empty = none.chooseAudioTrack(tracks({{"en"}, {"de"}}), std::nullopt, false);
    EXPECT_EQ(empty.reasons.back(), "no track matched ; leaving container default");
}

TEST(SubtitleTrackChoiceTest, Table) {
    struct Case {
        const char* name;
        TrackPreferences prefs;
        std::vector<TrackShape> shapes;
        std::optional<std::string> audio;
        std::optional<TrackOverride> override;
        std::optional<int> expected;
        std::string lastReason;
    };
    TrackPreferences off;
    off.audioLanguages = {"en"};
    TrackPreferences smart = off;
    smart.subtitleMode = SubtitleAutoMode::smart;
    TrackPreferences always = off;
    always.subtitleMode = SubtitleAutoMode::always;
    TrackPreferences forcedOnlyAny;
    forcedOnlyAny.subtitleMode = SubtitleAutoMode::forcedOnly;
    forcedOnlyAny.allowAnyLanguageSubtitleFallback = true;
    forcedOnlyAny.subtitleLanguages = {"fr"};
    TrackPreferences sdhOnly = always;
    sdhOnly.sdhAffinity = TrackAffinity::onlyWith;
    TrackPreferences sdhPrefer = always;
    sdhPrefer.sdhAffinity = TrackAffinity::preferWith;
    TrackPreferences suppress = always;
    suppress.audioLanguages = {"en", "de"};
    suppress.suppressSubtitlesMatchingAudio = true;

    const std::vector<Case> cases = {
        {"remembered language while off",
         off,
         {{"de"}, {"fr"}},
         "en",
         TrackOverride{std::nullopt, "fra", false},
         1,
         "using remembered subtitle override fre"},
        {"remembered off",
         always,
         {{"en"}},
         "en",
         TrackOverride{std::nullopt, std::nullopt, true},
         std::nullopt,
         "subtitles disabled by remembered override"},
        {"remembered unavailable, mode off",
         off,
         {{"de"}},
         "en",
         TrackOverride{std::nullopt, "ja", false},
         std::nullopt,
         "subtitle auto-mode off"},
        {"mode off", off, {{"en"}}, "en", std::nullopt, std::nullopt, "subtitle auto-mode off"},
        {"no tracks", always, {}, "en", std::nullopt, std::nullopt, "no subtitle tracks"},
        {"smart, understood, only full",
         smart,
         {{"en"}},
         "en",
         std::nullopt,
         std::nullopt,
         "no suitable subtitle found"},
        {"smart, understood, forced", smart, {{"en"}, {"en", T::forced}}, "en", std::nullopt, 1, "selected eng forced"},
        {"smart, not understood", smart, {{"en", T::forced}, {"en"}}, "ja", std::nullopt, 1, "selected eng none"},
        {"always, only forced",
         always,
         {{"en", T::forced}},
         "en",
         std::nullopt,
         0,
         "no full match; degraded to forced eng"},
        {"any-language fallback",
         forcedOnlyAny,
         {{"es"}},
         std::nullopt,
         std::nullopt,
         0,
         "fallback to any-language subtitle spa"},
        {"untagged never chosen in a full pass",
         always,
         {{std::nullopt}},
         "en",
         std::nullopt,
         std::nullopt,
         "no suitable subtitle found"},
        {"untagged forced allowed",
         always,
         {{std::nullopt, T::forced}},
         "en",
         std::nullopt,
         0,
         "no full match; degraded to forced ?"},
        {"commentary skipped",
         always,
         {{"en", T::commentary}, {"en", T::sdh}},
         "en",
         std::nullopt,
         1,
         "selected eng sdh"},
        {"sdh avoided", always, {{"en", T::sdh}, {"en"}}, "en", std::nullopt, 1, "selected eng none"},
        {"sdh preferred", sdhPrefer, {{"en"}, {"en", T::sdh}}, "en", std::nullopt, 1, "selected eng sdh"},
        {"sdh only", sdhOnly, {{"en"}}, "en", std::nullopt, std::nullopt, "no suitable subtitle found"},
        {"matching audio suppressed", suppress, {{"en"}, {"de"}}, "en", std::nullopt, 1, "selected ger none"},
        {"external and text win",
         always,
         {{"en", 0, {}, {}, false, false, true}, {"en", 0, {}, {}, false, true}},
         "en",
         std::nullopt,
         1,
         "selected eng none"},
        {"default wins last", always, {{"en"}, {"en", T::defaultTrack}}, "en", std::nullopt, 1, "selected eng default"},
    };
    for (const auto& c : cases) {
        auto audio = MediaLanguage::fromRawTag(c.audio);
        auto choice = c.prefs.chooseSubtitleTrack(tracks(c.shapes), audio, c.override);
        EXPECT_EQ(chosen(choice.track), c.expected) << c.name;
        EXPECT_EQ(choice.subtitlesOn, c.expected.has_value()) << c.name;
        ASSERT_FALSE(choice.reasons.empty()) << c.name;
        EXPECT_EQ(choice.reasons.back(), c.lastReason) << c.name;
    }
}

TEST(SubtitleTrackChoiceTest, ReasonsAccumulate) {
    TrackPreferences always;
    always.audioLanguages = {"en"};
    always.subtitleMode = SubtitleAutoMode::always;
    auto choice = always.chooseSubtitleTrack(tracks({{"de"}, {"en"}}), MediaLanguage{"eng", std::nullopt},
                                             TrackOverride{std::nullopt, "ja", false});
    EXPECT_EQ(choice.reasons,
              (std::vector<std::string>{"remembered override jpn unavailable; falling back to preferences",
                                        "audio=eng understood=true", "mode=always role=full", "selected eng none"}));
}

TEST(TrackChoiceHelpersTest, CodecScoresAndDolbyTest) {
    EXPECT_EQ(audioCodecScore("TrueHD"), 8);
    EXPECT_EQ(audioCodecScore("dts-hd ma"), 7);
    EXPECT_EQ(audioCodecScore("flac"), 6);
    EXPECT_EQ(audioCodecScore("dts"), 5);
    EXPECT_EQ(audioCodecScore("eac3"), 4);
    EXPECT_EQ(audioCodecScore("ac3"), 3);
    EXPECT_EQ(audioCodecScore("aac"), 2);
    EXPECT_EQ(audioCodecScore("mp2"), 1);
    EXPECT_EQ(audioCodecScore("opus"), 0);
    EXPECT_EQ(audioCodecScore(std::nullopt), 0);
    EXPECT_TRUE(isDolbyDigitalCodec("E-AC3"));
    EXPECT_TRUE(isDolbyDigitalCodec("ac-3"));
    EXPECT_FALSE(isDolbyDigitalCodec("ac3 "));
    EXPECT_FALSE(isDolbyDigitalCodec(std::nullopt));
}

}  // namespace
}  // namespace orvane
