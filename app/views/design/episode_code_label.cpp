/*
 * Builds the season-and-episode code for a programme, styles it together with the title as one
 * text, and recognises such codes in plain strings. The recogniser accepts the form without a
 * separator: a code built with " • " between its parts fails, because those characters are not
 * numeric.
 */
#include "app/views/design/episode_code_label.h"

#include <unicode/uchar.h>

#include "app/views/design/design_tokens.h"
#include "platform/foundation/text.h"

namespace orvane {

// Presence decides, not value, so episode 0 alone gives "E0". The separator is used only when both
// numbers are there.
std::pair<std::optional<std::string>, std::string> episodeCodeLabel(std::optional<int> season,
                                                                    std::optional<int> episode, std::string title,
                                                                    const std::string& separator) {
    std::optional<std::string> code;
    if (season && episode)
        code = "S" + std::to_string(*season) + separator + "E" + std::to_string(*episode);
    else if (season)
        code = "S" + std::to_string(*season);
    else if (episode)
        code = "E" + std::to_string(*episode);
    return {std::move(code), std::move(title)};
}

namespace {
// A character counts as a number when its first scalar has a numeric type (digits, fractions,
// numerals of any script).
bool allNumeric(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
    // An empty range is refused, which is what rejects "SE3" and "S1E".
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i) {
        auto scalars = foundation::codePoints(chars[i]);
        if (scalars.empty()) return false;
        if (u_getIntPropertyValue(static_cast<UChar32>(scalars[0]), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    }
    return true;
}
}  // namespace

bool isEpisodeCode(const std::string& text) {
    const auto chars = foundation::characters(text);
    if (chars.empty() || chars[0] != "S") return false;
    // For "S1E3" the search stops at e = 2, leaving the ranges [1, 2) and [3, 4). Only the first
    // "E" splits the text; a second one lands in the last range and fails there as not numeric.
    std::size_t e = 1;
    while (e < chars.size() && chars[e] != "E") ++e;
    if (e == chars.size()) return false;
    return allNumeric(chars, 1, e) && allNumeric(chars, e + 1, chars.size());
}

std::optional<ui::Text> episodeLabelText(const std::optional<std::string>& code, const std::string& title,
                                         ui::Float size) {
    std::optional<ui::Text> codePart;
    // An empty code counts as absent, so a title without a code gets no leading spaces.
    if (code && !code->empty())
        codePart =
            ui::Text(*code).font(ui::Font::system(size, ui::FontWeight::bold)).foregroundStyle(ui::Color::white());
    std::optional<ui::Text> titlePart;
    if (!title.empty())
        titlePart = ui::Text(title)
                        .font(ui::Font::system(size, ui::FontWeight::semibold))
                        .foregroundStyle(OrvaneColors::detailText());
    if (codePart && titlePart)
        return joinedText(
            {*codePart, ui::Text("   ").font(ui::Font::system(size, ui::FontWeight::semibold)), *titlePart});
    if (codePart) return codePart;
    if (titlePart) return titlePart;
    return std::nullopt;
}

}  // namespace orvane
