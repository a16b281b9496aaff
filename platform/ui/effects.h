#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/modifier.h"
#include "platform/ui/shapes.h"

namespace ui {

// A drawing effect the backend applies to the content (opacity, transforms, blur, shadow,
// clipping, masks, colour adjustments). Layout is unchanged.
class EffectModifier final : public Modifier {
public:
    enum class Kind : std::uint8_t {
        opacity,
        scale,
        rotation,
        blur,
        shadow,
        clip,
        mask,
        brightness,
        saturation,
        grayscale
    };
    Kind kind;
    double amount = 0;   // opacity, blur radius, brightness, saturation, grayscale
    Float x = 1, y = 1;  // scale
    UnitPoint anchor;
    Angle angle;
    Shadow shadow;
    std::shared_ptr<const ShapeDesc> shape;  // clip
    AnyView maskView;

    explicit EffectModifier(Kind k) : kind(k) {}
    std::string name() const override;
    std::string attributes() const override;
    void build(Node& node, const AnyView& content) const override;
    void place(Node& node, Node& content, const Rect& frame, const LayoutContext& ctx) const override;
};

class AccessibilityModifier final : public Modifier {
public:
    std::optional<std::string> label, identifier, value, hint;
    bool hidden = false;
    bool combine = false;
    std::string name() const override { return "accessibility"; }
    std::string attributes() const override;
};

class AppearModifier final : public Modifier {
public:
    AppearModifier(std::function<void()> a, bool onAppear) : action(std::move(a)), isAppear(onAppear) {}
    std::string name() const override { return isAppear ? "onAppear" : "onDisappear"; }
    void appear(Node&) const override {
        if (isAppear && action) action();
    }
    void disappear(Node&) const override {
        if (!isAppear && action) action();
    }
    std::function<void()> action;
    bool isAppear;
};

// Whether the node is hidden or fully transparent (so it draws and takes no touches).
bool isHiddenNode(const Node& node);

}  // namespace ui
