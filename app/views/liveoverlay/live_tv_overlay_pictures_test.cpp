// Pictures of the live overlay for people to look at: the slim form over an inline portrait player,
// and the full form on a tablet and on a narrow phone screen. Written to "pictures" beside the test
// program.

#include <gtest/gtest.h>

#include "app/views/design/picture_test_support.h"
#include "app/views/liveoverlay/live_tv_overlay_ios.h"
#include "app/views/liveoverlay/live_tv_overlay_test_support.h"
#include "app/views/livetv/livetv_test_support.h"
#include "platform/dispatch/test_clock.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/images/fake_image_provider.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using testing::channel;
using testing::programme;

// Each test takes a fully wired overlay from overlay(), sets at most one layout flag and hands it
// to picture(), which lays it out and writes the file.
struct OverlayPictures : ::testing::Test {
    dispatch::TestClock clock;
    oslog::CaptureScope quiet;
    orvane::testing::ScopedRealTextMeasurer measurer;
    std::shared_ptr<ui::images::FakeImageProvider> images = ui::images::FakeImageProvider::install();
    testing::OverlayCollaborators c;
    bool visible = true;

    OverlayPictures() {
        // Playback is 900 - 855 = 45 seconds behind, well past the few seconds that still count as
        // live, so the bar is drawn in its rewound state.
        c.playing(true);
        c.timeshift(900, 855);
    }

    LiveTVOverlayIOS overlay() {
        auto list = std::make_shared<std::vector<Channel>>();
        for (const char* n : {"BBC One FHD", "BBC One HD", "BBC One SD", "Film Four"}) list->push_back(channel(n));
        // The reference is taken after the last push_back, since a growing vector would move its
        // elements and leave it dangling.
        Channel& playing = (*list)[1];
        // The programme ends at 300, exactly where the next one starts, so the two lines on the
        // card agree.
        playing.currentProgram = programme("Evening News", -1500, 300);
        playing.nextProgram = programme("The Weather", 300, 600);
        LiveTVOverlayIOS::lookUpVariants(playing, *list);  // the versions are known already

        LiveTVOverlayIOS o;
        o.playbackCoordinator = c.coordinator;
        o.liveTVController = c.controller;
        o.channel = playing;
        o.allChannels = list;
        // The binding reads and writes the fixture's own flag, so the overlay must not outlive the
        // fixture.
        o.isVisible = ui::Binding<bool>([this] { return visible; }, [this](bool v) { visible = v; });
        // These callbacks do nothing but must be set, because a button without its callback is not
        // drawn and would be lost from the picture.
        o.onShowChannels = [] {};
        o.onToggleFullscreen = [] {};
        o.onPreviousChannel = [] {};
        o.onNextChannel = [] {};
        o.onAddToMultiview = [](const Channel&) {};
        o.onCustomPictureInPicture = [] {};
        return o;
    }

    void picture(ui::AnyView overlayView, double width, double height, bool regular, double safeTop,
                 const std::string& name) {
        ui::EnvironmentValues env;
        env.set<ui::HorizontalSizeClassKey>(regular ? ui::UserInterfaceSizeClass::regular
                                                    : ui::UserInterfaceSizeClass::compact);
        // A stand-in for the picture under the overlay.
        ui::AnyView scene = ui::ZStack(
            {ui::Rectangle()
                 .fill(ui::LinearGradient{ui::Gradient(std::vector<ui::Color>{ui::Color::rgb(0.12, 0.22, 0.35),
                                                                              ui::Color::rgb(0.35, 0.18, 0.12)}),
                                          ui::UnitPoint::topLeading(), ui::UnitPoint::bottomTrailing()})
                 .ignoresSafeArea(),
             overlayView});
        ui::HeadlessHost host(scene, {{width, height}, {safeTop, 0, 0, 0}}, env);
        host.drain();
        // Stops before anything is written if the overlay did not lay out, so a picture of the
        // bare background is never saved as a result. The back button serves as the check because
        // the slim and the full form both have it.
        ASSERT_TRUE(host.findById("overlay.back").exists()) << host.dump();
        ASSERT_TRUE(ui::render::renderPicture(host, 2).writePNG(orvane::testing::picturePath(name)));
    }
};

// A compact width leaves the multiview button out of this form, even though its callback is set.
TEST_F(OverlayPictures, PortraitInline) {
    auto o = overlay();
    o.isPortraitInline = true;
    picture(o, 390, 240, false, 0, "live_overlay_inline");
}

// A regular width of 1180 passes the 960 limit, so this picture shows the wide card. Full screen
// puts the back button 50 points down, since the safe area of 24 is less than that.
TEST_F(OverlayPictures, FullOnATablet) {
    auto o = overlay();
    o.isFullscreen = true;
    picture(o, 1180, 820, true, 24, "live_overlay_full_tablet");
}

// 560 is under the 600 limit, so the icon bar gets its own row and the channel chevrons go below a
// compact card.
TEST_F(OverlayPictures, FullOnANarrowScreen) {
    auto o = overlay();
    picture(o, 560, 700, false, 47, "live_overlay_full_narrow");
}

}  // namespace
}  // namespace orvane
