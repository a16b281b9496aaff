/*
 * Implements the chained view modifiers for environment values, visual effects, accessibility and
 * lifecycle. Environment calls wrap the view in a closure that writes a key for the subtree. The
 * visual ones fill in an EffectModifier, whose kind decides which of its fields are meaningful,
 * and attach it to the view. The modifier's own methods then describe it as text, build its
 * children and place them, with a mask as the only effect that adds a second child.
 */
#include "platform/ui/effects.h"

#include <cstdio>

#include "platform/ui/environment.h"
#include "platform/ui/layout_modifiers.h"

namespace ui {

std::string EffectModifier::name() const {
    // Indexed by the numeric value of Kind, so the entries must stay in the enum's order. A kind
    // added to the enum without a name here would read past the end of the table.
    static const char* names[] = {"opacity",   "scaleEffect", "rotationEffect", "blur",       "shadow",
                                  "clipShape", "mask",        "brightness",     "saturation", "grayscale"};
    return names[static_cast<int>(kind)];
}

std::string EffectModifier::attributes() const {
    // Large enough for the longest case: %g prints at most 13 characters for a double, so the
    // shadow line with its three numbers needs about 55.
    char b[96];
    switch (kind) {
        case Kind::scale:
            std::snprintf(b, sizeof b, "%g %g", x, y);
            break;
        case Kind::rotation:
            std::snprintf(b, sizeof b, "%gdeg", angle.degreesValue());
            break;
        case Kind::shadow:
            std::snprintf(b, sizeof b, "radius: %g x: %g y: %g", shadow.radius, shadow.x, shadow.y);
            break;
        case Kind::clip:
            // A clip without a shape describes itself as an empty string instead of dereferencing
            // null.
            return shape ? shape->name() : "";
        case Kind::mask:
            return "";
        default:
            // The remaining kinds keep their single number in amount. %g drops trailing zeros, so
            // 0.50 prints as 0.5 and 1.0 as 1.
            std::snprintf(b, sizeof b, "%g", amount);
            break;
    }
    return b;
}

void EffectModifier::build(Node& node, const AnyView& content) const {
    ChildReconciler r(node);
    r.add(0, content);
    // The mask goes in after the content at key 1, and place() relies on that position to find it.
    if (kind == Kind::mask) r.add(1, maskView);
}

void EffectModifier::place(Node& node, Node& content, const Rect& frame, const LayoutContext& ctx) const {
    // The content gets the whole frame whatever the kind, so a scale, rotation or blur doesn't
    // change layout here.
    content.place(frame, ctx);
    if (kind == Kind::mask && node.children().size() > 1) {
        Node& m = *node.children()[1];
        // The mask is offered the content's size but may choose its own, and is then centred on
        // the frame. A 40 by 20 mask over a 100 by 100 frame starts 30 across and 40 down.
        Size s = m.measure(ProposedSize::of(frame.size), ctx);
        m.place(Rect(frame.origin + alignOffset(Alignment::center(), frame.size, s), s), ctx);
    }
}

std::string AccessibilityModifier::attributes() const {
    std::string s;
    if (label) s += "label: \"" + *label + "\"";
    // The space is added only when something precedes it, so an identifier alone has no leading
    // blank. A label Delete that is also hidden gives: label: "Delete" hidden.
    if (identifier) s += std::string(s.empty() ? "" : " ") + "id: \"" + *identifier + "\"";
    if (value) s += std::string(s.empty() ? "" : " ") + "value: \"" + *value + "\"";
    if (hidden) s += std::string(s.empty() ? "" : " ") + "hidden";
    if (combine) s += std::string(s.empty() ? "" : " ") + "combine";
    return s;
}

// Zero or negative opacity counts as hidden just like an explicit HiddenModifier, while 0.01 does
// not. Only this node is examined, so a caller that cares about hidden ancestors has to check them
// itself.
bool isHiddenNode(const Node& node) {
    if (modifierOf<HiddenModifier>(node)) return true;
    if (auto* e = modifierOf<EffectModifier>(node); e && e->kind == EffectModifier::Kind::opacity && e->amount <= 0)
        return true;
    return false;
}

namespace {
std::shared_ptr<EffectModifier> effect(EffectModifier::Kind k) { return std::make_shared<EffectModifier>(k); }
std::shared_ptr<AccessibilityModifier> access() { return std::make_shared<AccessibilityModifier>(); }
}  // namespace

// ---- environment modifiers

AnyView AnyView::font(std::optional<Font> f) const {
    // An empty font is still written to the key, and the description shows it as nil.
    return withEnvironment(
        *this, "font", [f](EnvironmentValues& env) { env.set<FontKey>(f); }, f ? f->description() : "nil");
}
AnyView AnyView::fontWeight(FontWeight w) const {
    // Shares BoldKey with bold(), so the two calls set the same value rather than combining.
    return withEnvironment(
        *this, "fontWeight", [w](EnvironmentValues& env) { env.set<BoldKey>(w); }, toString(w));
}
AnyView AnyView::bold(bool active) const {
    return withEnvironment(*this, "bold", [active](EnvironmentValues& env) {
        // bold(false) stores an empty weight instead of leaving the key alone, so it replaces an
        // inherited weight.
        env.set<BoldKey>(active ? std::optional<FontWeight>(FontWeight::bold) : std::nullopt);
    });
}
AnyView AnyView::foregroundStyle(ShapeStyle s) const {
    std::string d = describe(s);
    return withEnvironment(
        *this, "foregroundStyle", [s](EnvironmentValues& env) { env.set<ForegroundStyleKey>(s); }, d);
}
AnyView AnyView::tint(std::optional<Color> c) const {
    return withEnvironment(
        *this, "tint", [c](EnvironmentValues& env) { env.set<TintKey>(c); }, c ? c->description() : "nil");
}
AnyView AnyView::lineLimit(std::optional<int> lines) const {
    return withEnvironment(
        *this, "lineLimit", [lines](EnvironmentValues& env) { env.set<LineLimitKey>(lines); },
        lines ? std::to_string(*lines) : "nil");
}
AnyView AnyView::multilineTextAlignment(TextAlignment a) const {
    return withEnvironment(*this, "multilineTextAlignment",
                           [a](EnvironmentValues& env) { env.set<MultilineTextAlignmentKey>(a); });
}
AnyView AnyView::truncationMode(TruncationMode m) const {
    return withEnvironment(*this, "truncationMode", [m](EnvironmentValues& env) { env.set<TruncationModeKey>(m); });
}
AnyView AnyView::minimumScaleFactor(Float f) const {
    return withEnvironment(
        *this, "minimumScaleFactor", [f](EnvironmentValues& env) { env.set<MinimumScaleFactorKey>(f); },
        std::to_string(f));
}
AnyView AnyView::disabled(bool d) const {
    // Disabling is sticky: a disabled ancestor disables everything inside.
    return withEnvironment(
        *this, "disabled",
        [d](EnvironmentValues& env) {
            // False writes nothing, so disabled(false) inside a disabled view can't enable it
            // again.
            if (d) env.set<IsEnabledKey>(false);
        },
        d ? "true" : "false");
}
AnyView AnyView::colorScheme(ColorScheme s) const {
    return withEnvironment(*this, "colorScheme", [s](EnvironmentValues& env) { env.set<ColorSchemeKey>(s); });
}
AnyView AnyView::preferredColorScheme(std::optional<ColorScheme> s) const {
    return withEnvironment(*this, "preferredColorScheme", [s](EnvironmentValues& env) {
        // Writes the same key as colorScheme(). With no preference the inherited scheme is left as
        // it was.
        if (s) env.set<ColorSchemeKey>(*s);
    });
}

// ---- look

AnyView AnyView::opacity(double v) const {
    auto e = effect(EffectModifier::Kind::opacity);
    e->amount = v;
    return modifier(e);
}
AnyView AnyView::scaleEffect(Float x, Float y, UnitPoint anchor) const {
    auto e = effect(EffectModifier::Kind::scale);
    e->x = x;
    e->y = y;
    e->anchor = anchor;
    return modifier(e);
}
AnyView AnyView::rotationEffect(Angle a, UnitPoint anchor) const {
    auto e = effect(EffectModifier::Kind::rotation);
    e->angle = a;
    e->anchor = anchor;
    return modifier(e);
}
AnyView AnyView::blur(Float radius) const {
    auto e = effect(EffectModifier::Kind::blur);
    e->amount = radius;
    return modifier(e);
}
AnyView AnyView::shadow(Color c, Float radius, Float x, Float y) const {
    auto e = effect(EffectModifier::Kind::shadow);
    e->shadow = Shadow{c, radius, x, y};
    return modifier(e);
}
AnyView AnyView::clipShape(const Shape& s) const {
    auto e = effect(EffectModifier::Kind::clip);
    // Stores the shape's description, since s is only a reference to the caller's object.
    // clipped() and cornerRadius() both come through here with a ready-made shape.
    e->shape = s.desc();
    return modifier(e);
}
AnyView AnyView::clipped() const { return clipShape(Rectangle()); }
AnyView AnyView::cornerRadius(Float r) const { return clipShape(RoundedRectangle(r, RoundedCornerStyle::circular)); }
AnyView AnyView::mask(AnyView content) const {
    auto e = effect(EffectModifier::Kind::mask);
    e->maskView = std::move(content);
    return modifier(e);
}
AnyView AnyView::brightness(double a) const {
    auto e = effect(EffectModifier::Kind::brightness);
    e->amount = a;
    return modifier(e);
}
AnyView AnyView::saturation(double a) const {
    auto e = effect(EffectModifier::Kind::saturation);
    e->amount = a;
    return modifier(e);
}
AnyView AnyView::grayscale(double a) const {
    auto e = effect(EffectModifier::Kind::grayscale);
    e->amount = a;
    return modifier(e);
}

// ---- accessibility

AnyView AnyView::accessibilityLabel(std::string label) const {
    // Each accessibility call makes its own modifier with one field set, so chaining a label and
    // an identifier wraps the view twice.
    auto m = access();
    m->label = std::move(label);
    return modifier(m);
}
AnyView AnyView::accessibilityIdentifier(std::string id) const {
    auto m = access();
    m->identifier = std::move(id);
    return modifier(m);
}
AnyView AnyView::accessibilityValue(std::string v) const {
    auto m = access();
    m->value = std::move(v);
    return modifier(m);
}
AnyView AnyView::accessibilityHint(std::string h) const {
    auto m = access();
    m->hint = std::move(h);
    return modifier(m);
}
AnyView AnyView::accessibilityHidden(bool hidden) const {
    auto m = access();
    m->hidden = hidden;
    return modifier(m);
}
AnyView AnyView::accessibilityElementCombine() const {
    auto m = access();
    m->combine = true;
    return modifier(m);
}

// ---- lifecycle

AnyView AnyView::onAppear(std::function<void()> action) const {
    // Appear and disappear share one modifier type; the flag tells them apart.
    return modifier(std::make_shared<AppearModifier>(detail::keepingViewAlive(std::move(action)), true));
}
AnyView AnyView::onDisappear(std::function<void()> action) const {
    return modifier(std::make_shared<AppearModifier>(detail::keepingViewAlive(std::move(action)), false));
}

}  // namespace ui
