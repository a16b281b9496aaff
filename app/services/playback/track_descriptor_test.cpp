/*
 * Checks role detection, the language correction and the building of a descriptor on fixed titles,
 * with no media file involved. The detection and correction tests run tables of cases, and a
 * failing case prints its label. The correction cases are fed with the output of detection, so the
 * two steps are tested in the order make uses them.
 */
#include "app/services/playback/track_descriptor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using T = TrackTraits;

// The bits are combined out of order on purpose: the names must come out by bit value, however the
// set was put together.
TEST(TrackTraitsTest, DescriptionFollowsBitOrder) {
    EXPECT_EQ(TrackTraits().description(), "none");
    EXPECT_EQ(TrackTraits(T::sdh | T::forced).description(), "forced+sdh");
    EXPECT_EQ(TrackTraits(T::dub | T::audioDescription | T::defaultTrack).description(),
              "default+audio-description+dub");
}

TEST(TrackTraitsTest, DetectionFromTitles) {
    // start stands for the container's flags, and expected is the whole resulting set, so an extra
    // role fails a case just as a missing one does.
    struct Case {
        std::optional<std::string> label;
        std::int64_t start;
        std::int64_t expected;
    };
    // "Access" guards the whole-word rule for "cc". "Forced - Partial" must give forced alone,
    // since "partial" is a phrase of that role. The last two cases show that an empty or absent
    // label returns start untouched.
    const std::vector<Case> cases = {
        {"English (SDH)", 0, T::sdh},
        {"English CC", 0, T::sdh},
        {"Access", 0, 0},
        {"Signs & Songs", 0, T::partial},
        {"Forced - Partial", 0, T::forced},
        {"Commentary with director", 0, T::commentary},
        {"Comm. track", 0, T::commentary},
        {"Forced", T::forced, T::forced},
        {"Audio Description", 0, T::audioDescription},
        {"Deutsch (Hörfilm)", 0, T::audioDescription},
        {"Original Audio", 0, T::original},
        {"Night Mode", 0, T::dub},
        {"Default", 0, T::defaultTrack},
        {"", T::dub, T::dub},
        {std::nullopt, T::sdh, T::sdh},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrackTraits::detected(c.label, c.start), TrackTraits(c.expected))
            << c.label.value_or("<none>") << " gave " << TrackTraits::detected(c.label, c.start).description();
    }
}

TEST(TrackTraitsTest, LanguageCorrectionForHindiAndVietnamese) {
    struct Case {
        std::optional<std::string> code;
        std::string label;
        std::int64_t expected;
    };
    // The same titles appear with another language or none, where "HI" and "VI" keep their
    // accessibility meaning.
    const std::vector<Case> cases = {
        {"hin", "Hindi HI", 0},
        {"hin", "Hindi HI SDH", T::sdh},
        {"eng", "Hindi HI", T::sdh},
        {"vie", "VI", 0},
        {"vie", "VI Descriptive", T::audioDescription},
        {"eng", "VI", T::audioDescription},
        {std::nullopt, "Hindi HI", T::sdh},
    };
    for (const auto& c : cases) {
        auto detected = TrackTraits::detected(c.label, {});
        EXPECT_EQ(TrackTraits::correctedForLanguage(c.code, c.label, detected), TrackTraits(c.expected))
            << c.code.value_or("-") << " " << c.label;
    }
}

TEST(TrackDescriptorTest, LanguageFromTagElseTitleAndTraitsCorrected) {
    // Detection adds sdh for "HI" and the correction removes it again, while the default flag from
    // the container survives.
    auto hindi = TrackDescriptor::make("3", 2, "hin", "Hindi HI", T::defaultTrack);
    ASSERT_TRUE(hindi.language);
    EXPECT_EQ(hindi.language->code, "hin");
    EXPECT_EQ(hindi.traits, TrackTraits(T::defaultTrack));
    // With no tag, the language has to come from the title, and "forcé" supplies the role although
    // no flag is set.
    auto untagged = TrackDescriptor::make("4", 3, std::nullopt, "Français (forcé)", 0);
    ASSERT_TRUE(untagged.language);
    EXPECT_EQ(untagged.language->code, "fre");
    EXPECT_EQ(untagged.traits, TrackTraits(T::forced));
    EXPECT_EQ(untagged.rawLabel, "Français (forcé)");
}

}  // namespace
}  // namespace orvane
