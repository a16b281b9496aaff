/*
 * Works out where the floating player window sits, follows a drag and draws the window with its
 * controls. The chrome's drag gesture feeds the model, the model turns its corner and translation
 * into an origin, and the placement lays content at that origin, so picture and chrome given the
 * same model and area move together. A drag runs through dragChanged, then dragEnded, which picks
 * a corner and settles; outside a drag the translation has no effect.
 */
#include "app/views/player/mini_player_support.h"

#include <cmath>
#include <limits>

#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {
// Gap between a resting window and the area's edges; a drag may cross it, up to the edge itself.
constexpr double kMargin = 20;
constexpr Float kUnbounded = std::numeric_limits<Float>::infinity();
bool isTrailing(MiniPlayerCorner c) {
    return c == MiniPlayerCorner::topTrailing || c == MiniPlayerCorner::bottomTrailing;
}
bool isBottom(MiniPlayerCorner c) {
    return c == MiniPlayerCorner::bottomLeading || c == MiniPlayerCorner::bottomTrailing;
}
}  // namespace

// Used for the settle after a release and for the placement's own changes of origin, so both move
// with one spring.
Animation MiniPlayerWindowModel::snapAnimation() {
    static const Animation animation = Animation::spring(0.35, 0.78, 0);
    return animation;
}

// Takes 0.33 of the width, held between 260 and 420. A width of 0 or less counts as unknown and
// gives 420. The height comes from the unrounded width: 1024 gives 337.92, so the window is 338 by
// 190.
Size MiniPlayerWindowModel::windowSize(Size bounds) {
    double w = 420;
    if (bounds.width > 0) {
        const double product = bounds.width * 0.33;
        w = std::isnan(product) || product >= 420 ? 420 : product < 260 ? 260 : product;
    }
    return {std::round(w), std::round(w * 9.0 / 16.0)};
}

// Not clamped: in an area narrower than the window and its margin a trailing corner has a negative
// x, such as 250 - 20 - 260 = -30.
Point MiniPlayerWindowModel::cornerOrigin(MiniPlayerCorner corner, Size bounds) {
    const Size window = windowSize(bounds);
    return {isTrailing(corner) ? bounds.width - kMargin - window.width : kMargin,
            isBottom(corner) ? bounds.height - kMargin - window.height : kMargin};
}

Point MiniPlayerWindowModel::clampedOrigin(Point origin, Size bounds) {
    if (!(bounds.width > 0 && bounds.height > 0)) return origin;
    const Size window = windowSize(bounds);
    auto clamp = [](double v, double span, double size) {
        v = std::max(v, 0.0);
        // The upper limit is raised to 0 and applied last, so a window larger than the area sits
        // at 0, not at a negative place.
        return std::min(v, std::max(span - size, 0.0));
    };
    return {clamp(origin.x, bounds.width, window.width), clamp(origin.y, bounds.height, window.height)};
}

Point MiniPlayerWindowModel::origin(Size bounds) const {
    const Point resting = cornerOrigin(corner.get(), bounds);
    if (!isDragging.get()) return resting;
    const Size t = translation.get();
    return clampedOrigin({resting.x + t.width, resting.y + t.height}, bounds);
}

// Each value replaces the last one: it is the whole movement since the drag began, which origin
// adds to the resting corner.
void MiniPlayerWindowModel::dragChanged(Size value) {
    if (!isDragging.get()) isDragging = true;
    translation = value;
}

// With an unknown area the corner stays as it was, yet settle still runs, so the drag ends either
// way.
void MiniPlayerWindowModel::dragEnded(Size predicted, Size bounds) {
    MiniPlayerCorner chosen = corner.get();
    if (bounds.width > 0 && bounds.height > 0) {
        const Point origin = cornerOrigin(corner.get(), bounds);
        const Size window = windowSize(bounds);
        // The centre starts from the resting corner, not the dragged place, because the prediction
        // covers the whole throw. From bottom trailing in a 1024 by 768 area, -400 across gives
        // 666 + 169 - 400 = 435, left of 512, so the leading side.
        const double cx = origin.x + window.width / 2 + predicted.width;
        const double cy = origin.y + window.height / 2 + predicted.height;
        const bool bottom = cy >= bounds.height / 2;
        const bool trailing = cx >= bounds.width / 2;
        chosen = bottom ? (trailing ? MiniPlayerCorner::bottomTrailing : MiniPlayerCorner::bottomLeading)
                        : (trailing ? MiniPlayerCorner::topTrailing : MiniPlayerCorner::topLeading);
    }
    withAnimation(snapAnimation(), [&] { settle(chosen); });
}

// Translation goes back to 0 because the next dragChanged sets isDragging before it writes its own
// value, and a leftover would count in between.
void MiniPlayerWindowModel::settle(MiniPlayerCorner c) {
    corner = c;
    translation = Size{0, 0};
    isDragging = false;
}

namespace {

struct Placement {
    AnyView content;
    bool isMini = false;
    Size bounds;
    ObservedObject<MiniPlayerWindowModel> model;

    AnyView body() const {
        const Size window = MiniPlayerWindowModel::windowSize(bounds);
        // Full-size content stands at the area's origin whatever the model holds.
        const Point origin = isMini ? model->origin(bounds) : Point{0, 0};
        AnyView sized = isMini ? content.frame(window.width, window.height) : content;
        std::optional<Animation> animation;
        // No animation during a drag, so the window keeps to the finger instead of springing after
        // it.
        if (!model->isDragging.get()) animation = MiniPlayerWindowModel::snapAnimation();
        // The clip comes before the outer frame, so it rounds the window and not the whole area.
        // The unbounded top-leading frame then makes the offset count from the area's top left
        // corner.
        return sized.clipShape(RoundedRectangle(isMini ? 16 : 0, RoundedCornerStyle::continuous))
            .frame(FlexFrame{.maxWidth = kUnbounded, .maxHeight = kUnbounded, .alignment = Alignment::topLeading()})
            .offset(origin.x, origin.y)
            .animation(animation, std::make_pair(origin.x, origin.y));
    }
};

AnyView controlButton(const std::string& symbol, const std::string& label, std::function<void()> action,
                      const std::string& identifier) {
    AnyView look = Image::system(symbol)
                       .font(Font::system(13, FontWeight::semibold))
                       .foregroundStyle(Color::white().opacity(0.92))
                       .frame(28, 28)
                       .background(Material::ultraThin, Circle());
    return buttonStyle(Button(std::move(action), look), plainButtonStyle())
        .accessibilityLabel(label)
        .accessibilityIdentifier(identifier);
}

}  // namespace

AnyView MiniPlayerPlacementModifier(AnyView content, bool isMini, Size bounds,
                                    std::shared_ptr<MiniPlayerWindowModel> model) {
    return AnyView(
        Placement{std::move(content), isMini, bounds, ObservedObject<MiniPlayerWindowModel>(std::move(model))});
}

AnyView MiniPlayerWindowChrome::body() const {
    auto m = model.get();
    AnyView back;
    if (!isPlayingInSystemPiP) {
        auto expand = onExpand;
        // A clear fill draws nothing; the content shape makes the whole rounded window take the
        // tap.
        back = Rectangle()
                   .fill(Color::clear())
                   .contentShape(RoundedRectangle(16, RoundedCornerStyle::continuous))
                   .onTapGesture([expand] {
                       if (expand) expand();
                   })
                   .accessibilityIdentifier("mini.tapLayer");
    } else {
        auto ret = onReturnFromSystemPiP;
        back = ZStack({RoundedRectangle(16, RoundedCornerStyle::continuous).fill(Color::black().opacity(0.85)),
                       VStack(VStackOptions{HorizontalAlignment::center, 8.0},
                              {Image::system("pip.exit").font(Font::system(24, FontWeight::semibold)),
                               Text("Playing in Picture in Picture")
                                   .font(Font::system(12, FontWeight::medium))
                                   .multilineTextAlignment(TextAlignment::center)})
                           .foregroundStyle(Color::white().opacity(0.7))
                           .padding(Edges::horizontal(), 12)})
                   .contentShape(RoundedRectangle(16, RoundedCornerStyle::continuous))
                   .onTapGesture([ret] {
                       if (ret) ret();
                   })
                   .accessibilityLabel("Bring the picture back from Picture in Picture")
                   .accessibilityIdentifier("mini.pipPlaceholder");
    }
    std::vector<AnyView> bar;
    bar.push_back(Text(channel.name)
                      .font(Font::system(12, FontWeight::medium))
                      .foregroundStyle(Color::white().opacity(0.92))
                      .lineLimit(1)
                      .padding(EdgeInsets{4, 8, 4, 8})
                      .background(Material::ultraThin, Capsule()));
    // Takes up the free width, which pushes the buttons to the trailing edge.
    bar.push_back(Spacer(8));
    if (!isPlayingInSystemPiP)
        bar.push_back(controlButton("arrow.up.left.and.arrow.down.right", "Full screen", onExpand, "mini.expand"));
    else
        bar.push_back(controlButton("pip.exit", "Bring the picture back", onReturnFromSystemPiP, "mini.return"));
    bar.push_back(controlButton("xmark", "Close mini player", onClose, "mini.close"));

    const bool dragging = m->isDragging.get();
    const Size area = bounds;
    // The handlers keep the area this body was built with, and a release is judged against it.
    Gesture drag = DragGesture(8)
                       .onChanged([m](const DragValue& v) { m->dragChanged(v.translation); })
                       .onEnded([m, area](const DragValue& v) { m->dragEnded(v.predictedEndTranslation, area); });
    // The bar comes after the tap layer, so its buttons lie on top and get their taps first.
    return ZStack(Alignment::top(), {back, HStack(HStackOptions{VerticalAlignment::center, 8.0}, bar).padding(8)})
        .overlay(RoundedRectangle(16, RoundedCornerStyle::continuous)
                     .stroke(Color::white().opacity(0.18), 1)
                     .allowsHitTesting(false))
        .shadow(Color::black().opacity(dragging ? 0.5 : 0.35), dragging ? 26 : 16, 0, 8)
        .animation(Animation::spring(0.4, 0.8, 0), dragging)
        // Not a simultaneous gesture: here a simultaneous drag would still end in the tap under the
        // finger. Below 8 points the drag never starts, so the buttons and the tap layer still act.
        .gesture(drag);
}

// A size class that is not known compares unequal to regular, so it gives false; 600 itself is
// wide enough.
bool supportsFloatingMiniPlayer(std::optional<UserInterfaceSizeClass> horizontalSizeClass,
                                std::optional<UserInterfaceSizeClass> verticalSizeClass, double containerWidth) {
    return horizontalSizeClass == UserInterfaceSizeClass::regular &&
           verticalSizeClass == UserInterfaceSizeClass::regular && containerWidth >= 600;
}

}  // namespace orvane
