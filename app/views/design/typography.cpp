#include "app/views/design/typography.h"

#include "app/views/design/design_tokens.h"

namespace orvane {

namespace {
struct Row {
    double size;
    ui::FontWeight weight;
    ui::Color (*color)();
};

const Row& row(OrvaneFontStyle::Named n) {
    using W = ui::FontWeight;
    static const Row rows[] = {
        {54, W::bold, OrvaneColors::textPrimary},       {32, W::bold, OrvaneColors::textPrimary},
        {20, W::semibold, OrvaneColors::rowHeaderText}, {13, W::medium, OrvaneColors::rowHeaderSourceText},
        {22, W::semibold, OrvaneColors::textPrimary},   {22, W::regular, OrvaneColors::textSecondary},
        {20, W::regular, OrvaneColors::textSecondary},  {18, W::regular, OrvaneColors::textSecondary},
        {18, W::semibold, OrvaneColors::textSecondary}, {14, W::semibold, OrvaneColors::textSecondary},
        {18, W::semibold, OrvaneColors::textPrimary},   {17, W::semibold, OrvaneColors::textPrimary},
        {20, W::regular, OrvaneColors::textTertiary},
    };
    return rows[static_cast<int>(n)];
}
}  // namespace

double OrvaneFontStyle::baseSize() const {
    if (const auto* c = std::get_if<Custom>(&value_)) return c->size;
    return row(std::get<Named>(value_)).size;
}

ui::FontWeight OrvaneFontStyle::weight() const {
    if (const auto* c = std::get_if<Custom>(&value_)) return c->weight;
    return row(std::get<Named>(value_)).weight;
}

ui::Color OrvaneFontStyle::color() const {
    if (std::holds_alternative<Custom>(value_)) return OrvaneColors::textPrimary();
    return row(std::get<Named>(value_)).color();
}

ui::Font OrvaneFontStyle::font(double adjustment) const { return ui::Font::system(baseSize() + adjustment, weight()); }

bool isRegularSizeLayout(std::optional<UserInterfaceSizeClass> horizontal,
                         std::optional<UserInterfaceSizeClass> vertical, bool isTablet) {
    if (isTablet) return true;
    return horizontal == UserInterfaceSizeClass::regular && vertical == UserInterfaceSizeClass::regular;
}

ui::AnyView OrvaneCustomFontModifier::body() const {
    return content.font(ui::Font::system(size + adjustment.get(), weight));
}

ui::AnyView OrvaneAdjustedFontModifier::body() const {
    ui::AnyView styled = content.font(style.font(adjustment.get()));
    return applyColor ? styled.foregroundStyle(style.color()) : styled;
}

ui::AnyView orvaneCustomFont(const ui::AnyView& content, double size, ui::FontWeight weight) {
    return ui::AnyView(OrvaneCustomFontModifier{content, size, weight, {}});
}

ui::AnyView orvaneFont(const ui::AnyView& content, OrvaneFontStyle style, bool applyColor) {
    return ui::AnyView(OrvaneAdjustedFontModifier{content, style, applyColor, {}});
}

}  // namespace orvane
