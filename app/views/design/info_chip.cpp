/*
 * Draws two frosted capsules, an information chip and a CarPlay notice, through one helper that
 * fixes shape, spacing and material while the caller passes icon, text, padding and colours. The
 * chip takes its focus from the environment, and the notice's overlay reads a published flag from
 * the coordinator it is given. The hash at the end goes with the defaulted equality, so chip data
 * can key unordered containers.
 */
#include "app/views/design/info_chip.h"

#include <functional>

#include "app/views/design/design_tokens.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

struct CapsuleLook {
    EdgeInsets padding;
    Color fill;
    Color border;
};

// The shared frosted capsule: material with a translucent white over it and a hairline border.
AnyView glassCapsule(AnyView icon, AnyView text, const CapsuleLook& look) {
    // Material, tint and border are all drawn from this one shape, so the hairline follows the
    // capsule's edge.
    const Shape shape = RoundedRectangle(20, RoundedCornerStyle::continuous);
    return HStack(HStackOptions{VerticalAlignment::center, 12.0}, {std::move(icon), std::move(text)})
        .padding(look.padding)
        .background(Shape(shape).fill(Material::ultraThin).overlay(Shape(shape).fill(look.fill)))
        .overlay(Shape(shape).stroke(look.border, 1).allowsHitTesting(false));
}

}  // namespace

AnyView InfoChip::body() const {
    const bool focused = isFocused.get();
    std::vector<AnyView> lines{
        Text(data.title).font(Font::system(20, FontWeight::semibold)).foregroundStyle(Color::white())};
    if (data.subtitle)
        lines.push_back(Text(*data.subtitle)
                            .font(Font::system(16, FontWeight::medium))
                            .foregroundStyle(Color::white().opacity(0.7)));
    // A chip with only a title is 14 + 24 + 14 = 52 points high. Focus changes the border's
    // opacity and the scale; scaling acts after layout, so a focused chip grows without pushing
    // its neighbours.
    return glassCapsule(
               Image::system(data.icon)
                   .font(Font::system(18, FontWeight::semibold))
                   .foregroundStyle(Color::white().opacity(0.85)),
               VStack(VStackOptions{HorizontalAlignment::leading, 2.0}, lines),
               {EdgeInsets{14, 22, 14, 22}, Color::white().opacity(0.05), Color::white().opacity(focused ? 0.3 : 0.15)})
        .scaleEffect(focused ? 1.05 : 1.0)
        .animation(Animation::easeInOut(0.2), focused);
}

const std::shared_ptr<CarPlayCoordinator>& CarPlayCoordinator::shared() {
    // Built on the first call and kept for the life of the program; the language makes this
    // initialization run once even if calls race.
    static const auto instance = std::make_shared<CarPlayCoordinator>();
    return instance;
}

AnyView CarPlayActiveBanner::body() const {
    return glassCapsule(
        Image::system("car.fill").foregroundStyle(OrvaneColors::textPrimary()),
        Text("Playing in your car").font(OrvaneFonts::regular20()).foregroundStyle(OrvaneColors::textSecondary()),
        {EdgeInsets{12, 16, 12, 16}, OrvaneColors::fillProminent(), OrvaneColors::strokeDefault()});
}

AnyView CarPlayActiveBannerOverlay::body() const {
    const bool active = coordinator->isCarPlayPlaybackActive.get();
    AnyView banner = If(active, [] {
        return AnyView(CarPlayActiveBanner{})
            .padding(Edge::top, 24)
            .transition(Transition::move(Edge::top).combined(Transition::opacity()))
            .zIndex(4000);
    });
    // The animation sits outside the conditional and is keyed to the flag, so it drives the
    // banner's removal as well as its arrival.
    return content.overlay(banner.animation(OrvaneMotion::spring(), active), Alignment::top());
}

}  // namespace orvane

std::size_t std::hash<orvane::InfoChip::Data>::operator()(const orvane::InfoChip::Data& d) const noexcept {
    std::size_t h = std::hash<std::string>{}(d.icon);
    // Multiplying before each addition makes the order count, so the same two strings swapped
    // between icon and title generally hash differently. Overflow wraps, as the type is unsigned.
    h = h * 31 + std::hash<std::string>{}(d.title);
    // An absent subtitle hashes apart from every present one, the empty one included.
    h = h * 31 + (d.subtitle ? std::hash<std::string>{}(*d.subtitle) + 1 : 0);
    return h;
}
