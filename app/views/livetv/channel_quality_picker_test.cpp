/*
 * Checks the label and category parsing directly, then the whole picker in a headless host. The
 * parsing tests call the row's static helpers with tables of inputs. The fixture builds variants,
 * shows them in a fresh host and records what the callbacks deliver. The view test reads the
 * host's dump and taps its elements, so it covers the path from a tap to the presenter's
 * callbacks.
 */
#include "app/views/livetv/channel_quality_picker.h"

#include <gtest/gtest.h>

#include "platform/dispatch/test_clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using Style = iOSPillLabel::Style;
using Row = QualityOptionRowIOS;

// The style is derived from the split quality and not from the raw label, in the same order as the
// row does it. "DTS-HD" alone therefore ends up as HD, since the label falls back to itself as the
// quality.
TEST(ChannelQualityPickerPills, QualityAndAudioFromTheLabel) {
    struct Case {
        const char* label;
        const char* quality;
        std::optional<std::string> audio;
        Style style;
    };
    const Case cases[] = {
        {"FHD AAC", "FHD", "AAC", Style::fhd},
        {"4K DTS-HD", "4K", "DTS-HD", Style::uhd},
        {"UHD Dolby Atmos", "UHD Dolby", "Atmos", Style::uhd},
        {"HD eac3", "HD", "eac3", Style::hd},
        {"AAC", "AAC", "AAC", Style::standard},
        {"DTS-HD", "DTS-HD", "DTS-HD", Style::hd},
        {"FHD AAC 50fps", "FHD  50fps", "AAC", Style::fhd},
        {"SD", "SD", std::nullopt, Style::standard},
        {"HEVC", "HEVC", std::nullopt, Style::standard},
        {"1080i", "1080i", std::nullopt, Style::fhd},
        {"HDR", "HDR", std::nullopt, Style::hd},
        {"fhd", "fhd", std::nullopt, Style::fhd},
        {"720p 5.1", "720p", "5.1", Style::hd},
        {"", "", std::nullopt, Style::standard},
    };
    for (const auto& c : cases) {
        const auto split = Row::splitQualityLabel(c.label);
        EXPECT_EQ(split.quality, c.quality) << c.label;
        EXPECT_EQ(split.audio, c.audio) << c.label;
        EXPECT_EQ(Row::qualityStyle(split.quality), c.style) << c.label;
    }
}

// The cases cover the bar, the colon, the symbol filter, the cap of 20 characters and the
// categories that yield no pill. In the row of flags the long part stands before the bar, so it is
// dropped and does not count towards the cap.
TEST(ChannelQualityPickerPills, GroupFromTheCategory) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"UK | Sports", "Sports"},    {"Sports: Football", "Football"},
        {"Sports |", "Sports"},       {"   \t ", std::nullopt},
        {"", std::nullopt},           {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", "ABCDEFGHIJKLMNOPQRST"},
        {"⚽ Football ⚽", "Football"}, {"🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧🇬🇧 | x", "x"},
        {"A | B | C", "C"},           {"News:", "News:"},  // a colon is punctuation, not a symbol: kept
        {"$ €", std::nullopt},
    };
    for (const auto& [category, want] : cases) EXPECT_EQ(Row::groupPillText(category), want) << category;
}

class ChannelQualityPickerTest : public ::testing::Test {
protected:
    // Gives each variant a random id, since the picker tells rows apart, and finds the last one,
    // by id. The fixed category makes every row carry a "Sports" group pill.
    static ChannelVariant variant(std::string name, std::string label, bool current) {
        ChannelVariant v;
        v.id = foundation::UUID::random();
        v.channel.name = std::move(name);
        v.channel.category = "UK | Sports";
        v.qualityLabel = std::move(label);
        v.isCurrent = current;
        return v;
    }
    // Replaces the previous host, so a reference returned earlier dangles after the next call. The
    // recorded selections and dismissals carry over from one host to the next.
    ui::HeadlessHost& show(std::vector<ChannelVariant> variants) {
        host_ = std::make_unique<ui::HeadlessHost>(ui::AnyView(ChannelQualityPickerIOS{
            std::move(variants), [this](const ChannelVariant& v) { selected.push_back(v.channel.name); },
            [this] { ++dismissals; }}));
        host_->drain();
        return *host_;
    }
    static std::size_t dividers(ui::HeadlessHost& host) { return countOf(host.dump(), "Divider"); }
    static std::size_t countOf(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        // Resuming one character after a match would count overlapping matches too.
        for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

    dispatch::TestClock clock;
    std::vector<std::string> selected;
    int dismissals = 0;
    // Declared last and so destroyed first, while the clock and the records that the callbacks
    // write to still exist.
    std::unique_ptr<ui::HeadlessHost> host_;
};

TEST_F(ChannelQualityPickerTest, RowsDividersCheckMarkAndTaps) {
    // With no variants the id of the last row is empty and no row is built, leaving the header's
    // divider.
    EXPECT_EQ(dividers(show({})), 1u) << "only the one under the header";
    EXPECT_EQ(dividers(show({variant("One", "HD", true)})), 1u);
    auto& host = show({variant("Sports 1 UHD", "UHD Dolby Atmos", false), variant("Sports 1 HD", "HD AAC", true),
                       variant("Sports 1", "SD", false)});
    // Three rows draw two dividers of their own, as the last has none, plus the one under the
    // header.
    EXPECT_EQ(dividers(host), 3u) << "under the header and under the first two rows";
    EXPECT_EQ(countOf(host.dump(), "checkmark"), 1u);
    // The pills are looked up in upper case because the pill converts its text when drawn.
    EXPECT_TRUE(host.find("UHD DOLBY") && host.find("ATMOS") && host.find("SPORTS"));
    host.tap(host.get("Sports 1"));
    EXPECT_EQ(selected, std::vector<std::string>{"Sports 1"});
    EXPECT_EQ(dismissals, 0);
    host.tap(host.get("Done"));
    EXPECT_EQ(dismissals, 1);
    // "Done" must not add a selection: the single entry is still the one from the row tap.
    EXPECT_EQ(selected.size(), 1u);
    EXPECT_EQ(countOf(show({variant("A", "HD", false)}).dump(), "checkmark"), 0u);
}

}  // namespace
}  // namespace orvane
