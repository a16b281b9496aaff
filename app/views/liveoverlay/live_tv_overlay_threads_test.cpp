// The variant lookup with real worker threads: the matching runs on a pool thread and its answer
// comes back to the main thread (run under ThreadSanitizer too). Time is still virtual: only the
// hop back is waited for, as a job arriving on the main run loop.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/views/liveoverlay/live_tv_overlay_ios.h"
#include "app/views/liveoverlay/live_tv_overlay_test_support.h"
#include "app/views/livetv/livetv_test_support.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

TEST(LiveTVOverlayThreadsTest, VariantsAreMatchedOnAWorkerAndShownOnTheMainThread) {
    dispatch::ScopedVirtualClock clock;
    oslog::CaptureScope quiet;
    dispatch::mainExecutor().makeCurrentThreadMain();
    testing::OverlayCollaborators c;
    c.playing(true);
    auto list = std::make_shared<std::vector<Channel>>();
    for (const char* n : {"Film One FHD", "Film One HD", "Film One SD", "Other"}) list->push_back(testing::channel(n));
    ChannelQualityMatcher::sharedCache().store({}, ChannelQualityMatcher::MatchKey(Channel{}, {}));

    bool visible = true;
    LiveTVOverlayIOS overlay;
    overlay.playbackCoordinator = c.coordinator;
    overlay.channel = (*list)[2];
    overlay.allChannels = list;
    overlay.isVisible = ui::Binding<bool>([&] { return visible; }, [&](bool v) { visible = v; });
    ui::HeadlessHost host(ui::AnyView(overlay), {{800, 600}, {}});
    host.drain();
    EXPECT_FALSE(host.findById("overlay.quality").exists());

    clock.advance(std::chrono::milliseconds(800));
    const bool arrived = dispatch::mainExecutor().runUntil([&] {
        host.update();
        return host.findById("overlay.quality").exists();
    });
    ASSERT_TRUE(arrived);
    EXPECT_EQ(host.getById("overlay.quality").text(), "SD");
}

}  // namespace
}  // namespace orvane
