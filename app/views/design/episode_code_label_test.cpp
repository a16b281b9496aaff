/*
 * Checks how codes are built from optional numbers, which strings are recognised as codes, and how
 * the label's runs are styled. The first two tests are tables of inputs and expected results; the
 * third inspects the text runs directly.
 */
#include "app/views/design/episode_code_label.h"

#include <gtest/gtest.h>

#include "app/views/design/design_tokens.h"

namespace orvane {
namespace {

TEST(EpisodeCodeLabelTest, CodesFromSeasonAndEpisode) {
    struct Case {
        std::optional<int> season, episode;
        const char* separator;
        std::optional<std::string> code;
    };
    // The row with episode 0 shows that zero is a number and not a missing value. The title is
    // expected back unchanged in each row, also when there is no code.
    const Case cases[] = {
        {1, 3, " \u2022 ", "S1 \u2022 E3"},
        {1, 3, "", "S1E3"},
        {10, std::nullopt, "", "S10"},
        {std::nullopt, 0, "", "E0"},
        {std::nullopt, std::nullopt, "", std::nullopt},
        {12, 104, "", "S12E104"},
    };
    for (const auto& c : cases) {
        auto [code, title] = episodeCodeLabel(c.season, c.episode, "Pilot", c.separator);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(title, "Pilot");
    }
}

TEST(EpisodeCodeLabelTest, RecognisesOnlySDigitsEDigits) {
    struct Case {
        const char* text;
        bool code;
    };
    // The refusals have different causes: lower-case letters, an empty number on either side, a
    // character that is not numeric, and a trailing space, which is not trimmed.
    const Case cases[] = {
        {"S1E3", true},           {"S01E003", true},   {"s1e3", false},  {"S1E", false}, {"SE3", false},
        {"S1xE3", false},         {"E3", false},       {"S1E3 ", false}, {"", false},    {"S", false},
        {"S\u0661E\u0663", true},                       // Arabic-Indic digits count as numbers
        {"S1E3E4", false},        {"S\u00bdE2", true},  // a vulgar fraction is a number too
    };
    for (const auto& c : cases) EXPECT_EQ(isEpisodeCode(c.text), c.code) << c.text;
}

TEST(EpisodeCodeLabelTest, LabelTextStylesEachPart) {
    auto both = episodeLabelText("S1E3", "Pilot", 15);
    ASSERT_TRUE(both);
    // Fatal on a mismatch, because runs 0 to 2 are indexed below.
    ASSERT_EQ(both->runs().size(), 3u);
    EXPECT_EQ(both->string(), "S1E3   Pilot");
    EXPECT_EQ(both->runs()[0].font->size, 15);
    EXPECT_EQ(both->runs()[0].font->weight, ui::FontWeight::bold);
    // std::get throws if the run holds another kind of foreground, so this checks the kind as well
    // as the colour.
    EXPECT_EQ(std::get<ui::Color>(*both->runs()[0].foreground), ui::Color::white());
    EXPECT_EQ(both->runs()[1].font->weight, ui::FontWeight::semibold);
    EXPECT_EQ(both->runs()[2].font->weight, ui::FontWeight::semibold);
    EXPECT_EQ(std::get<ui::Color>(*both->runs()[2].foreground), OrvaneColors::detailText());

    // The code is empty here, not absent; the label must still be the bare title without the three
    // spaces.
    auto titleOnly = episodeLabelText(std::string(), "Pilot", 22);
    ASSERT_TRUE(titleOnly);
    EXPECT_EQ(titleOnly->string(), "Pilot");
    EXPECT_EQ(titleOnly->runs()[0].font->weight, ui::FontWeight::semibold);

    auto codeOnly = episodeLabelText("E4", "", 30);
    ASSERT_TRUE(codeOnly);
    EXPECT_EQ(codeOnly->string(), "E4");
    EXPECT_EQ(codeOnly->runs()[0].font->weight, ui::FontWeight::bold);

    EXPECT_FALSE(episodeLabelText(std::nullopt, "", 15));
    EXPECT_FALSE(episodeLabelText(std::string(), "", 15));
}

}  // namespace
}  // namespace orvane
