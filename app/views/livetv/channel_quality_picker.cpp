/*
 * Draws the sheet that lists a channel's quality variants and passes taps back to the presenter.
 * The picker builds a header and a lazily stacked row per variant. A row cuts the quality label
 * into a picture part and an optional audio token, shortens the category to a group name, and
 * turns the results into coloured pills. The text helpers are static and keep no state, so they
 * can be called without a view. Callbacks are copied into the closures and tested before the
 * picker calls them.
 */
#include "app/views/livetv/channel_quality_picker.h"

#include <unicode/uchar.h>

#include "platform/foundation/text.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

// Spaces and tabs at both ends; newlines stay.
std::string trimmed(const std::string& text) { return foundation::trimmingWhitespace(text); }

// Gives the trimmed text behind the last separator, or nothing when the separator is absent or
// ends the text. "A | B | C" gives "C", while "Sports |" gives nothing, which lets groupPillText
// try its next rule.
std::optional<std::string> afterLast(const std::string& text, char separator) {
    const auto at = text.rfind(separator);
    if (at == std::string::npos) return std::nullopt;
    auto rest = trimmed(text.substr(at + 1));
    if (rest.empty()) return std::nullopt;
    return rest;
}

// Covers the four Unicode symbol categories, so emoji, currency signs and the vertical bar count
// as symbols. A colon is punctuation and does not.
bool isSymbol(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_MATH_SYMBOL:
        case U_CURRENCY_SYMBOL:
        case U_MODIFIER_SYMBOL:
        case U_OTHER_SYMBOL:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- pill

Color iOSPillLabel::fillColor(Style style) {
    // Group and standard share the grey below the switch, which also serves as the result for a
    // value outside the enumerators.
    switch (style) {
        case Style::uhd:
            return Color::yellow().opacity(0.85);
        case Style::fhd:
            return Color::blue().opacity(0.7);
        case Style::hd:
            return Color::green().opacity(0.7);
        case Style::audio:
            return Color::named("purple", 0.69, 0.32, 0.87).opacity(0.7);
        case Style::group:
        case Style::standard:
            break;
    }
    return Color::named("systemFill", 0.47, 0.47, 0.5, 0.36);
}

AnyView iOSPillLabel::body() const {
    // Upper-casing happens here at drawing time, so the stored text keeps the spelling of the
    // label it came from.
    return Text(foundation::uppercased(text))
        .font(Font::system(11, FontWeight::bold))
        .foregroundStyle(style == Style::uhd ? Color::black() : Color::primary())
        .padding(EdgeInsets{3, 8, 3, 8})
        .background(Capsule(RoundedCornerStyle::continuous).fill(fillColor(style)));
}

// ---- row

std::optional<std::string> QualityOptionRowIOS::groupPillText(const std::string& category) {
    // A category of nothing but spaces and tabs ends here without a pill.
    const auto text = trimmed(category);
    if (text.empty()) return std::nullopt;
    // The bar takes precedence over the colon, so "UK | Sports: Live" gives "Sports: Live" and is
    // not cut a second time.
    auto group = afterLast(text, '|');
    if (!group) group = afterLast(text, ':');
    if (!group) {
        std::string kept;
        // The text is walked by code point because a symbol such as an emoji spans several UTF-8
        // bytes and has to be classified as a whole. "Sports |" loses its bar here and becomes
        // "Sports" after the trim.
        for (char32_t c : foundation::codePoints(text))
            if (!isSymbol(c)) foundation::appendUTF8(kept, c);
        kept = trimmed(kept);
        // A category made up of symbols, such as "$ €", leaves nothing to show.
        if (kept.empty()) return std::nullopt;
        group = kept;
    }
    // The cap applies to all three ways of finding the group. Text taken from behind a separator
    // arrives here with its symbols still in place.
    return foundation::prefixCharacters(*group, 20);
}

QualityOptionRowIOS::SplitLabel QualityOptionRowIOS::splitQualityLabel(const std::string& label) {
    // The order of the token list decides, not the position in the label. "UHD Dolby Atmos" gives
    // the audio "Atmos" and the quality "UHD Dolby", because "Atmos" is listed before "Dolby".
    for (auto token : qualityAudioTokens) {
        const auto range = foundation::rangeOf(label, token, {.caseInsensitive = true});
        if (!range) continue;
        // Joins what stands on either side of the token and trims the outer ends alone, so "FHD
        // AAC 50fps" keeps two spaces in "FHD  50fps".
        auto quality =
            foundation::trimmingWhitespaceAndNewlines(label.substr(0, range->start) + label.substr(range->end));
        // A label that is just an audio token, such as "AAC", would leave the quality pill blank,
        // so the whole label fills both parts.
        if (quality.empty()) quality = label;
        // The audio part is cut from the label and not taken from the token, so "eac3" stays in
        // lower case.
        return {quality, label.substr(range->start, range->length())};
    }
    return {label, std::nullopt};
}

iOSPillLabel::Style QualityOptionRowIOS::qualityStyle(const std::string& quality) {
    using S = iOSPillLabel::Style;
    // The first match wins, so "UHD" and "FHD" must stand before "HD", which both contain.
    // Matching is by substring, which is why "HDR" and "DTS-HD" also get the HD style.
    static constexpr std::pair<std::string_view, S> rules[] = {{"UHD", S::uhd}, {"4K", S::uhd},   {"8K", S::uhd},
                                                               {"FHD", S::fhd}, {"1080", S::fhd}, {"HD", S::hd},
                                                               {"720", S::hd}};
    // The needles are in upper case and find() is case-sensitive, so "fhd" matches only after this
    // step.
    const auto upper = foundation::uppercased(quality);
    for (const auto& [needle, style] : rules)
        if (upper.find(needle) != std::string::npos) return style;
    return S::standard;
}

AnyView QualityOptionRowIOS::body() const {
    const auto split = splitQualityLabel(variant.qualityLabel);
    std::vector<AnyView> pills;
    if (auto group = groupPillText(variant.channel.category))
        pills.push_back(iOSPillLabel{*group, iOSPillLabel::Style::group});
    // The quality pill is added unconditionally, between the optional group and audio pills, so a
    // row has one to three pills.
    pills.push_back(iOSPillLabel{split.quality, qualityStyle(split.quality)});
    if (split.audio) pills.push_back(iOSPillLabel{*split.audio, iOSPillLabel::Style::audio});

    std::vector<AnyView> label{
        VStack(VStackOptions{HorizontalAlignment::leading, 4.0},
               {Verbatim(variant.channel.name)
                    .font(Font::system(15, FontWeight::semibold))
                    .foregroundStyle(HierarchicalStyle::primary)
                    .lineLimit(2),
                Verbatim(variant.channel.category)
                    .font(Font::system(13))
                    .foregroundStyle(HierarchicalStyle::secondary)
                    .lineLimit(1),
                HStack(HStackOptions{VerticalAlignment::center, 6.0}, pills).padding(Edge::top, 2)})
            // The texts take the free width, leaving the check mark at the trailing edge.
            .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()})};
    if (variant.isCurrent)
        label.push_back(Image::system("checkmark")
                            .font(Font::system(15, FontWeight::semibold))
                            .foregroundStyle(HierarchicalStyle::primary)
                            .padding(Edge::top, 2));
    // The content shape is a rectangle around the padded row, so the gaps between texts and check
    // mark belong to the tap target too.
    return Button(onSelect, HStack(HStackOptions{VerticalAlignment::top, 12.0}, label)
                                .padding(EdgeInsets{8, 0, 8, 0})
                                .contentShape(Rectangle()))
        .buttonStyle(plainButtonStyle());
}

// ---- picker

AnyView ChannelQualityPickerIOS::body() const {
    // Copied to a local so that the button's closure owns its callback and does not refer back to
    // this struct.
    auto dismiss = onDismiss;
    auto header = HStack({Text("Stream Quality")
                              .font(Font::system(15, FontWeight::semibold))
                              .foregroundStyle(HierarchicalStyle::primary),
                          Spacer(),
                          Button("Done",
                                 [dismiss] {
                                     // Calling an empty std::function throws, so a picker without
                                     // a dismiss callback has to be tested for here.
                                     if (dismiss) dismiss();
                                 })
                              .font(Font::system(15, FontWeight::semibold))})
                      .padding(EdgeInsets{12, 16, 12, 16});
    // back() is undefined on an empty vector, hence the test. The last row is recognised by this
    // id, so ids have to differ for the dividers to come out right.
    const auto lastId = variants.empty() ? std::nullopt : std::optional(variants.back().id);
    auto select = onSelect;
    auto rows = ForEach(
        variants, [](const ChannelVariant& v) { return v.id; },
        [select, lastId](const ChannelVariant& v) {
            // The row closure captures its own copy of the variant, because the reference
            // parameter cannot be relied on by the time of a tap.
            std::vector<AnyView> element{AnyView(QualityOptionRowIOS{v,
                                                                     [select, v] {
                                                                         if (select) select(v);
                                                                     }})
                                             .padding(Edges::horizontal(), 16)};
            if (v.id != lastId) element.push_back(Divider().padding(Edge::leading, 16));
            return VStack(VStackOptions{HorizontalAlignment::center, 0.0}, element);
        });
    return VStack(VStackOptions{HorizontalAlignment::center, 0.0},
                  {header, Divider(),
                   ScrollView(ScrollAxes::vertical, LazyVStack(VStackOptions{HorizontalAlignment::center, 0.0}, {rows}),
                              true)})
        .frame(FlexFrame{.maxWidth = infinity});
}

}  // namespace orvane
