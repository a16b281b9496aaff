/*
 * Supplies the overlays that the live layer places over the video, each built from an inputs
 * struct. The standard set adapts the inputs to the full player overlay, uses the live menus, and
 * draws a clear sports view that only reports its state. Simpler drawn versions of the player and
 * menus overlays are reachable through two static functions. The drawn views keep no state of
 * their own: visibility is read from a binding, and actions go back through the callbacks in the
 * inputs.
 */
#include "app/views/livescreen/live_tv_overlay_layer_views.h"

#include <limits>

#include "app/views/liveoverlay/live_tv_overlay_ios.h"
#include "app/views/livescreen/live_tv_menus_overlay.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

// Used as a maximum width or height, infinity lets a frame grow to all the space it is offered.
constexpr Float kOverlayUnbounded = std::numeric_limits<Float>::infinity();

// Shared look of the drawn buttons. The title doubles as the accessibility label, while the
// identifier stays separate so a button can be found even when its title changes, as the full
// screen one does.
AnyView overlayPill(const std::string& title, const std::string& symbol, std::function<void()> action,
                    const std::string& identifier) {
    AnyView look = HStack(HStackOptions{VerticalAlignment::center, 6.0},
                          {Image::system(symbol).font(Font::system(14, FontWeight::semibold)),
                           Text(title).font(Font::system(14, FontWeight::medium))})
                       .foregroundStyle(Color::white().opacity(0.92))
                       .padding(EdgeInsets{8, 12, 8, 12})
                       .background(Material::ultraThin, Capsule());
    return buttonStyle(Button(std::move(action), look), plainButtonStyle())
        .accessibilityLabel(title)
        .accessibilityIdentifier(identifier);
}

// The player overlay drawn while the full one is not plugged in: the channel and its programme at
// the top, the actions the layer offers at the bottom.
AnyView standardPlayerOverlay(const LiveTVOverlayLayerPlayerInputs& in) {
    // A hidden overlay still returns a view, clear and closed to touches, so taps reach the video
    // below and the hidden state can be found by its identifier.
    if (!in.isVisible.get())
        return ColorView(Color::clear()).allowsHitTesting(false).accessibilityIdentifier("liveOverlay.player.hidden");
    std::vector<AnyView> top;
    // A button appears only when its callback is set; an empty function is how the layer says that
    // an action is not offered.
    if (in.onBack) top.push_back(overlayPill("Back", "chevron.left", in.onBack, "liveOverlay.back"));
    std::vector<AnyView> titles{Text(in.channel.name)
                                    .font(Font::system(20, FontWeight::semibold))
                                    .foregroundStyle(Color::white().opacity(0.92))
                                    .lineLimit(1)};
    if (in.channel.currentProgram)
        titles.push_back(Text(in.channel.currentProgram->title)
                             .font(Font::system(15))
                             .foregroundStyle(Color::white().opacity(0.7))
                             .lineLimit(1));
    // The higher priority gives the titles their width ahead of the spacer; each title is limited
    // to one line.
    top.push_back(VStack(VStackOptions{HorizontalAlignment::leading, 2.0}, titles).layoutPriority(1));
    top.push_back(Spacer());
    // Copied out because `in` is a reference that need not outlive this call, while the button's
    // action runs later.
    auto visible = in.isVisible;
    auto dismiss = in.onDismiss;
    top.push_back(overlayPill(
        "Hide", "xmark",
        [visible, dismiss] {
            // Hiding goes through the binding and does not depend on the callback, which may be
            // empty.
            visible.set(false);
            if (dismiss) dismiss();
        },
        "liveOverlay.hide"));

    std::vector<AnyView> bottom;
    if (in.onPreviousChannel)
        bottom.push_back(overlayPill("Previous", "chevron.up", in.onPreviousChannel, "liveOverlay.previous"));
    if (in.onNextChannel) bottom.push_back(overlayPill("Next", "chevron.down", in.onNextChannel, "liveOverlay.next"));
    bottom.push_back(Spacer());
    if (in.onShowChannels)
        bottom.push_back(overlayPill("Channels", "list.bullet", in.onShowChannels, "liveOverlay.channels"));
    if (in.onCustomPictureInPicture)
        bottom.push_back(
            overlayPill("Mini Player", "pip.enter", in.onCustomPictureInPicture, "liveOverlay.miniPlayer"));
    // The same callback serves both directions, and `isPortraitInline` picks the wording: true
    // offers "Full Screen", false offers "Exit Full Screen".
    if (in.onToggleFullscreen)
        bottom.push_back(overlayPill(
            in.isPortraitInline ? "Full Screen" : "Exit Full Screen",
            in.isPortraitInline ? "arrow.up.left.and.arrow.down.right" : "arrow.down.right.and.arrow.up.left",
            in.onToggleFullscreen, "liveOverlay.fullscreen"));
    // The two rows are pushed apart by the spacer. The gradient is dark at the top and bottom,
    // behind the rows, and clear in the middle so the picture stays visible.
    return VStack({HStack(HStackOptions{VerticalAlignment::center, 12.0}, top).padding(16), Spacer(),
                   HStack(HStackOptions{VerticalAlignment::center, 10.0}, bottom).padding(16)})
        .frame(FlexFrame{.maxWidth = kOverlayUnbounded, .maxHeight = kOverlayUnbounded})
        .background(LinearGradient{
            Gradient(std::vector<Color>{Color::black().opacity(0.55), Color::clear(), Color::black().opacity(0.55)}),
            UnitPoint::top(), UnitPoint::bottom()})
        .accessibilityIdentifier("liveOverlay.player");
}

// The browsing overlay drawn while the full one is not plugged in: the selected category's channels.
AnyView standardMenusOverlay(const LiveTVOverlayLayerMenusInputs& in) {
    std::vector<AnyView> rows;
    rows.push_back(HStack({Text("Channels").font(Font::system(18, FontWeight::semibold)), Spacer(),
                           overlayPill("Close", "xmark", in.onCloseGuide, "liveMenus.close")}));
    // Without a view model the list is empty and the panel shows just its header row.
    const auto channels = in.viewModel ? in.viewModel->selectedCategoryChannels.get() : std::vector<Channel>{};
    // At most eight rows are drawn: 3 channels give 3 rows, 50 give 8. Taking the smaller number
    // also keeps the loop inside the list.
    const std::size_t shown = std::min<std::size_t>(channels.size(), 8);
    for (std::size_t i = 0; i < shown; ++i) {
        // The channel and the callback are copied into the button's action, since the local list
        // is gone by the time of a tap.
        const Channel c = channels[i];
        auto select = in.selectChannel;
        rows.push_back(
            buttonStyle(Button(
                            [select, c] {
                                if (select) select(c);
                            },
                            Text(c.name)
                                .font(Font::system(16))
                                .frame(FlexFrame{.maxWidth = kOverlayUnbounded, .alignment = Alignment::leading()})),
                        plainButtonStyle())
                .accessibilityIdentifier("liveMenus.channel." + c.name));
    }
    // Two frames do different jobs: the inner one caps the panel at 420 wide, and the outer one
    // fills the screen and holds the panel at its leading edge.
    return VStack(VStackOptions{HorizontalAlignment::leading, 10.0}, rows)
        .foregroundStyle(Color::white().opacity(0.92))
        .padding(20)
        .frame(FlexFrame{.maxWidth = 420})
        .background(Material::ultraThin, RoundedRectangle(12, RoundedCornerStyle::continuous))
        .padding(16)
        .frame(
            FlexFrame{.maxWidth = kOverlayUnbounded, .maxHeight = kOverlayUnbounded, .alignment = Alignment::leading()})
        .accessibilityIdentifier("liveOverlay.menus");
}

// Draws nothing and takes no touches. Both flags are put in the accessibility value, so a covered
// layer at the live edge reads "covered,live" and an uncovered one that lags reads
// "uncovered,behind".
AnyView standardSportsOverlay(const LiveTVOverlayLayerSportsInputs& in) {
    std::string state = std::string(in.isCovered ? "covered" : "uncovered") + (in.isBehindLive ? ",behind" : ",live");
    return ColorView(Color::clear())
        .allowsHitTesting(false)
        .accessibilityIdentifier("liveOverlay.sports")
        .accessibilityValue(state);
}

// The live player overlay over the playing channel.
AnyView livePlayerOverlay(const LiveTVOverlayLayerPlayerInputs& in) {
    // The inputs are carried over field by field, so a field added to the inputs struct reaches
    // this overlay only once it is assigned here too.
    LiveTVOverlayIOS overlay;
    overlay.playbackCoordinator = in.playbackCoordinator;
    overlay.channel = in.channel;
    overlay.streamInfo = in.streamInfo;
    overlay.currentStreamChannelId = in.currentStreamChannelId;
    overlay.isVisible = in.isVisible;
    overlay.onDismiss = in.onDismiss;
    overlay.onBack = in.onBack;
    overlay.onShowChannels = in.onShowChannels;
    overlay.onToggleFullscreen = in.onToggleFullscreen;
    overlay.isPortraitInline = in.isPortraitInline;
    overlay.onCustomPictureInPicture = in.onCustomPictureInPicture;
    overlay.isFullscreen = in.isFullscreen;
    overlay.onNextChannel = in.onNextChannel;
    overlay.onPreviousChannel = in.onPreviousChannel;
    overlay.onAddToMultiview = in.onAddToMultiview;
    overlay.onSelectChannel = in.onSelectChannel;
    // The list is copied once into shared, constant storage, so copies of the overlay share it
    // instead of duplicating every channel.
    overlay.allChannels = std::make_shared<const std::vector<Channel>>(in.allChannels);
    overlay.sportMatchedChannels = in.sportMatchedChannels;
    overlay.currentSportEvent = in.currentSportEvent;
    overlay.liveTVController = in.liveTVController;
    return AnyView(overlay);
}

}  // namespace

// The drawing functions are private to this source file; this member and the next are the way in
// for other code.
AnyView LiveTVOverlayLayerViews::drawnPlayerOverlay(const LiveTVOverlayLayerPlayerInputs& inputs) {
    return standardPlayerOverlay(inputs);
}

AnyView LiveTVOverlayLayerViews::drawnMenusOverlay(const LiveTVOverlayLayerMenusInputs& inputs) {
    return standardMenusOverlay(inputs);
}

LiveTVOverlayLayerViews LiveTVOverlayLayerViews::standard() {
    // Filled by position, so the order must match the struct's fields: player, menus, sports.
    return {livePlayerOverlay, liveMenusOverlay, standardSportsOverlay};
}

}  // namespace orvane
