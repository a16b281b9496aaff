/*
 * Shows the service's current toast as a banner at the top of the screen, and removes it through
 * the service when the user presses a button or swipes up. The banner observes the service, so a
 * change of toast rebuilds the body, which slides the row in or out. A drag writes its distance to
 * local state, and the body turns that into the row's offset. Dismissal goes through
 * dismissCurrentToast(), so the service remains the one owner of what is shown.
 */
#include "app/shell/toast_view.h"

#include <algorithm>
#include <limits>

#include "app/views/design/design_tokens.h"
#include "app/views/design/theme.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

// As a maximum width this lets a view grow to all the width it is offered.
constexpr Float kUnbounded = std::numeric_limits<Float>::infinity();

// Looked up on each call instead of being stored, so a rebuild uses the palette current at that
// time.
Color primary() { return OrvaneThemePalette::current().primary; }
Color secondaryText() { return Color::white().opacity(0.70); }

// Loading returns early because its icon is a spinner, not a symbol. A type that matches none of
// the tests keeps the info symbol in the theme's primary colour.
AnyView typeIcon(const ToastType& type) {
    if (type.isLoading()) return ProgressView().scaleEffect(0.9);
    std::string symbol = "info.circle.fill";
    Color colour = primary();
    if (type.isError()) {
        symbol = "xmark.circle.fill";
        colour = system_colors::red();
    } else if (type.isSuccess()) {
        symbol = "checkmark.circle.fill";
        colour = system_colors::green();
    } else if (type.isReminder()) {
        symbol = "bell.fill";
        colour = system_colors::orange();
    }
    return Image::system(symbol).font(Font::system(24, FontWeight::regular)).foregroundStyle(colour);
}

// dragOffset holds the vertical drag as measured, including downward values; the limit is applied
// when the body reads it.
struct Banner {
    ObservedObject<ToastNotificationService> service;
    State<Float> dragOffset{0};

    AnyView row(const Toast& toast) const {
        auto svc = service.get();
        std::vector<AnyView> texts;
        texts.push_back(Text(toast.title)
                            .font(Font::subheadline().weighted(FontWeight::semibold))
                            .foregroundStyle(Color::white().opacity(0.92))
                            .lineLimit(2)
                            .minimumScaleFactor(0.85)
                            .fixedSize(false, true));
        if (toast.message)
            texts.push_back(Text(*toast.message)
                                .font(Font::caption())
                                .foregroundStyle(secondaryText())
                                .lineLimit(2)
                                .fixedSize(false, true));
        // Only types that carry a fraction get a bar, so for the others the text column has no
        // empty gap.
        if (auto fraction = toast.type.progressFraction()) texts.push_back(ProgressBar(*fraction));

        std::vector<AnyView> items;
        items.push_back(typeIcon(toast.type));
        // The text column takes the remaining width and is laid out ahead of the icon and buttons,
        // which pushes the buttons to the trailing edge.
        items.push_back(VStack(VStackOptions{HorizontalAlignment::leading, 4.0}, texts)
                            .frame(FlexFrame{.maxWidth = kUnbounded, .alignment = Alignment::leading()})
                            .layoutPriority(1));
        if (toast.action) {
            // Copied out because the press happens later, when the toast passed to this method may
            // no longer exist.
            auto action = toast.action->action;
            AnyView label = Text(toast.action->title)
                                .font(Font::subheadline().weighted(FontWeight::semibold))
                                .foregroundStyle(Color::white())
                                .frame(FlexFrame{.minHeight = 36})
                                .padding(EdgeInsets{0, 16, 0, 16})
                                .background(primary(), RoundedRectangle(18, RoundedCornerStyle::continuous));
            items.push_back(buttonStyle(Button(
                                            [svc, action] {
                                                // The action runs before the dismissal. A toast can
                                                // have a button title with no callback, and then the
                                                // press only dismisses.
                                                if (action) action();
                                                svc->dismissCurrentToast();
                                            },
                                            label),
                                        plainButtonStyle())
                                .accessibilityIdentifier("toast.action"));
        }
        AnyView close = Image::system("xmark")
                            .font(Font::system(12, FontWeight::semibold))
                            .foregroundStyle(secondaryText())
                            .frame(28, 28)
                            .background(Color::gray().opacity(0.2))
                            .clipShape(Circle());
        // The cross has no text of its own, so the label gives screen readers something to say.
        items.push_back(buttonStyle(Button([svc] { svc->dismissCurrentToast(); }, close), plainButtonStyle())
                            .accessibilityLabel("Close")
                            .accessibilityIdentifier("toast.close"));

        // The rectangular content shape makes the padding and the gaps between items respond to
        // touch, so a swipe can begin anywhere on the banner.
        return HStack(HStackOptions{VerticalAlignment::center, 12.0}, items)
            .padding(16)
            .frame(FlexFrame{.maxWidth = kUnbounded})
            .contentShape(Rectangle())
            .background(Material::glassRegular, RoundedRectangle(20, RoundedCornerStyle::continuous))
            .shadow(Color::black().opacity(0.15), 12, 0, 4);
    }

    Gesture drag() const {
        auto offset = dragOffset;
        auto svc = service.get();
        // Movement under 10 points does not start the drag, which leaves small shifts during a
        // button press as taps.
        return DragGesture(10)
            .onChanged([offset](const DragValue& v) { offset.set(v.translation.height); })
            .onEnded([offset, svc](const DragValue& v) {
                // Upward distances are negative. A drag to -60 dismisses, and so does a quick
                // flick to -30 with a predicted end of -120; -30 with a predicted -80 springs
                // back, as does exactly -50 unless the prediction passes -100.
                if (v.translation.height < -50 || v.predictedEndTranslation.height < -100) {
                    withAnimation(Animation::easeOut(0.2), [&] { offset.set(-200); });
                    // The wait equals the 0.2 s slide, so the toast is removed once it has left
                    // the screen. The offset returns to 0 after the dismissal; otherwise the next
                    // toast would be drawn 200 points too high.
                    dispatch::asyncAfter(dispatch::mainExecutor(), std::chrono::milliseconds(200), [offset, svc] {
                        svc->dismissCurrentToast();
                        offset.set(0);
                    });
                } else {
                    withAnimation(Animation::spring(0.3, 0.7, 0), [&] { offset.set(0); });
                }
            });
    }

    AnyView body() const {
        const std::optional<Toast> toast = service.get()->toast.get();
        // Clamps downward drags to 0, so the banner follows the finger only upwards: a drag of 40
        // gives 0 and one of -40 gives -40.
        const Float offset = std::min<Float>(dragOffset.get(), 0);
        return GeometryReader([this, toast, offset](const GeometryProxy& proxy) -> AnyView {
                   const EdgeInsets safe = proxy.safeAreaInsets;
                   std::vector<AnyView> content;
                   if (toast) {
                       // The same margin goes on both sides to keep the banner centred: insets of
                       // 44 and 0 give 44 on each side, and no insets give 16.
                       const Float side = std::max({Float(16), safe.leading, safe.trailing});
                       // A safe top of 20 gives 60, because 32 is below the minimum; a safe top of
                       // 59 gives 71.
                       const Float top = std::max<Float>(60, safe.top + 12);
                       // The gesture has high priority so that a swipe starting on a button moves
                       // the banner. The padding comes after the offset and transition, so it
                       // stays put while the row moves.
                       content.push_back(row(*toast)
                                             .offset(0, offset)
                                             .highPriorityGesture(drag())
                                             .transition(Transition::move(Edge::top).combined(Transition::opacity()))
                                             .frame(FlexFrame{.maxWidth = kUnbounded})
                                             .padding(EdgeInsets{top, side, 0, side}));
                   }
                   // The stack is present even without a toast, which gives the animation a
                   // lasting parent; attached to the row, it would vanish along with the view it
                   // has to animate out.
                   return VStack(VStackOptions{HorizontalAlignment::center, 0.0}, content)
                       .frame(proxy.size.width, proxy.size.height, Alignment::top())
                       .animation(Animation::spring(0.4, 0.8, 0), toast);
               })
            .ignoresSafeArea();
    }
};

}  // namespace

// Fills a fraction of whatever width the track is given, so 0.25 of a 200-wide track is 50. The
// fixed height of 8 on the outside is needed because a geometry reader otherwise takes all the
// space it is offered.
AnyView ProgressBar(double progress) {
    return GeometryReader([progress](const GeometryProxy& proxy) -> AnyView {
               return ZStack(Alignment::leading(), {Capsule(RoundedCornerStyle::continuous)
                                                        .fill(Color::gray().opacity(0.3))
                                                        .frame(std::nullopt, 8),
                                                    Capsule(RoundedCornerStyle::continuous)
                                                        .fill(primary())
                                                        .frame(progress * proxy.size.width, 8)})
                   .animation(Animation::default_(), progress);
           })
        .frame(std::nullopt, 8)
        .accessibilityValue(std::to_string(static_cast<int>(progress * 100 + 0.5)) + "%")
        .accessibilityIdentifier("toast.progress");
}

AnyView ToastView(std::shared_ptr<ToastNotificationService> service) {
    return AnyView(Banner{ObservedObject<ToastNotificationService>(std::move(service))});
}

}  // namespace orvane
