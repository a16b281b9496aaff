#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/playlist/channel_quality_matcher.h"
#include "platform/ui/style.h"
#include "platform/ui/view.h"

namespace orvane {

// One capsule badge of a quality row: the channel group, the picture class or the audio format.
struct iOSPillLabel {
    enum class Style { group, uhd, fhd, hd, standard, audio };

    std::string text;  // shown upper-cased
    Style style = Style::standard;

    static ui::Color fillColor(Style style);
    ui::AnyView body() const;
};

// The audio formats a quality label may name, searched in this order (the first found wins, so
// "DTS-HD" before "DTS" and "EAC3" before "AC3").
inline constexpr std::array<std::string_view, 10> qualityAudioTokens{"5.1",   "7.1",  "Atmos", "DTS-HD", "DTS",
                                                                     "Dolby", "EAC3", "AC3",   "AAC",    "Surround"};

// One variant of the playing channel: name, category, its pills and a check mark when it plays.
struct QualityOptionRowIOS {
    ChannelVariant variant;
    std::function<void()> onSelect;

    struct SplitLabel {
        std::string quality;
        std::optional<std::string> audio;
        bool operator==(const SplitLabel&) const = default;
    };
    static std::optional<std::string> groupPillText(const std::string& category);
    static SplitLabel splitQualityLabel(const std::string& label);
    static iOSPillLabel::Style qualityStyle(const std::string& quality);

    ui::AnyView body() const;
};

// The sheet listing a channel's quality variants in the order given; a tap hands the variant to
// the presenter, "Done" closes without a change. Main thread.
struct ChannelQualityPickerIOS {
    std::vector<ChannelVariant> variants;
    std::function<void(const ChannelVariant&)> onSelect;
    std::function<void()> onDismiss;

    ui::AnyView body() const;
};

}  // namespace orvane
