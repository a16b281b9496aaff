// The first screen's main road: a demo channel chosen with the keyboard plays through the libvlc
// host, and Escape goes back to the list.
#include "app/program/live_preview_player.h"

#include <gtest/gtest.h>

#include "app/program/orvane_runtime.h"
#include "app/views/player/video_player_engine_details.h"
#include "app/views/player/vlc_player_wrapper_view.h"
#include "binding/vlc_error.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/file_locations.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/images/image_pipeline.h"

#if defined(__SANITIZE_ADDRESS__)
// Debian's libvlc HLS demuxer frees with free() what it allocated with operator new.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
#endif

namespace orvane {
namespace {

TEST(LivePreviewPlayer, ReturnOnAChannelPlaysItAndEscapeGoesBack) {
    // Kept for the run, as the app keeps its own: libvlc unloads its plugins with its last
    // instance, and what they allocated would show up as leaks nobody can name.
    static auto* kept = [] {
        try {
            return new std::shared_ptr<tesmora::VLCInstance>(std::make_shared<tesmora::VLCInstance>(
                std::vector<std::string>{"--aout=dummy", "--no-video-title-show", "--quiet", "--keystore=memory"}));
        } catch (const tesmora::VLCError&) {
            return new std::shared_ptr<tesmora::VLCInstance>();
        }
    }();
    std::shared_ptr<tesmora::VLCInstance> instance = *kept;
    if (!instance) GTEST_SKIP() << "libvlc cannot start here";
    oslog::CaptureScope quiet;
    foundation::TemporaryDirectory temp;
    foundation::ScopedFileRoot root{temp.path()};
    dispatch::mainExecutor().makeCurrentThreadMain();
    auto shift = temp.path() / "shift";
    VLCPlayerWrapperView::setEngineCollaborators([instance, shift] {
        return VLCLiveEngineCollaborators{instance, [] { return 0.5; }, nullptr, shift};
    });

    auto model = std::make_shared<LivePreviewModel>();
    auto runtime = std::make_shared<OrvaneRuntime>(model);
    auto started = dispatch::spawn(dispatch::mainExecutor(), runtime->start());
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return started.isDone(); }, std::chrono::seconds(120)));
    ASSERT_EQ(model->phase.get(), LivePreviewModel::Phase::ready) << model->status.get();

    auto images = ui::images::ImagePipeline::create({}, nullptr);
    auto setting = std::make_shared<PlayerEngineSetting>(VideoPlayerEngine::vlcPlayer);
    ui::HeadlessHost host(LivePreviewScreen(model, images, livePreviewPlayer(setting)),
                          {ui::Size{1280, 800}, ui::EdgeInsets{}});
    host.core().autoFocus = true;
    host.drain();
    // Down from the category chips to the TS channel of the demo.
    for (int i = 0; i < 8 && !(host.focused() && host.focused().label().rfind("Orvane Movies", 0) == 0); ++i)
        host.pressKey(ui::Key::down);
    ASSERT_TRUE(host.focused());
    ASSERT_EQ(host.focused().label().rfind("Orvane Movies", 0), 0u) << host.focused().label();
    host.pressKey(ui::Key::returnKey);
    ASSERT_TRUE(model->playingChannel.get());
    EXPECT_EQ(model->playingChannel.get()->name, "Orvane Movies");
    EXPECT_TRUE(host.findById("livePreview.player"));

    std::shared_ptr<VLCLiveEngine> engine;
    ASSERT_TRUE(dispatch::mainExecutor().runUntil(
        [&] {
            host.drain();
            if (!engine) engine = VLCPlayerWrapperView::lastEngine().lock();
            return engine && engine->didSignalReady() && engine->videoFeed()->current().has_value();
        },
        std::chrono::seconds(30)))
        << "the demo channel never played";
    EXPECT_EQ(engine->currentChannel()->name, "Orvane Movies");

    host.pressKey(ui::Key::escape);
    host.drain();
    EXPECT_FALSE(model->playingChannel.get());
    EXPECT_FALSE(host.findById("livePreview.player"));
    EXPECT_TRUE(host.find("Orvane Movies")) << "back on the list";
    EXPECT_TRUE(engine->isTornDown());
    dispatch::mainExecutor().runUntil([&] { return engine->player().state() == tesmora::PlayerState::stopped; },
                                      std::chrono::seconds(10));
    engine.reset();
    VLCPlayerWrapperView::setEngineCollaborators(nullptr);
}

}  // namespace
}  // namespace orvane
