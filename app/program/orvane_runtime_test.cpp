#include "app/program/orvane_runtime.h"

#include <gtest/gtest.h>

#include "app/program/live_preview_screen.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/playlists/multi_playlist_manager.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/file_locations.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/images/fake_image_provider.h"
#include "platform/ui/images/image_pipeline.h"

namespace orvane {
namespace {

using Phase = LivePreviewModel::Phase;

// The whole road from the demo source to the first screen: streams made with ffmpeg, served on
// loopback, added as an M3U playlist, the guide imported and read back.
class OrvaneRuntimeTest : public ::testing::Test {
protected:
    std::shared_ptr<LivePreviewModel> startOnce() {
        auto model = std::make_shared<LivePreviewModel>();
        auto runtime = std::make_shared<OrvaneRuntime>(model);
        auto handle = dispatch::spawn(dispatch::mainExecutor(), runtime->start());
        EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(120)));
        runtimes.push_back(runtime);
        return model;
    }

    oslog::CaptureScope quiet;
    foundation::TemporaryDirectory temp;
    foundation::ScopedFileRoot root{temp.path()};
    std::vector<std::shared_ptr<OrvaneRuntime>> runtimes;
};

TEST_F(OrvaneRuntimeTest, TheDemoSourceLoadsWithItsGuideAndIsReusedOnTheNextStart) {
    dispatch::mainExecutor().makeCurrentThreadMain();
    auto model = startOnce();
    ASSERT_EQ(model->phase.get(), Phase::ready) << model->status.get();
    auto rows = *model->rows.snapshot();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "Orvane News");
    EXPECT_EQ(rows[0].category, "News");
    ASSERT_TRUE(rows[0].logoURL);
    EXPECT_NE(rows[0].logoURL->find("/logos/news.png"), std::string::npos);
    const double now = dispatch::clock().wallSecondsSinceReferenceDate();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(r.now) << "every demo channel has a programme on now";
        EXPECT_LE(r.now->start.timeIntervalSinceReferenceDate(), now);
        EXPECT_GT(r.now->end.timeIntervalSinceReferenceDate(), now);
        ASSERT_TRUE(r.next);
        EXPECT_EQ(r.next->start, r.now->end);
    }
    EXPECT_EQ(*model->categories.snapshot(), (std::vector<std::string>{"News", "Sports", "Movies", "Kids"}));

    // The hub is the app state's, and the state follows its Live TV choice for the screens.
    const auto& state = runtimes.back()->appState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->multiPlaylistManager().get(),
              static_cast<MultiPlaylistManaging*>(runtimes.back()->playlistManager().get()));
    EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] {
        auto live = state->currentLiveTVPlaylist.get();
        return live && live->name == OrvaneRuntime::demoPlaylistName;
    }));
    EXPECT_TRUE(state->liveTVGuideReady.get());

    // The screen lists them; choosing a category narrows the list.
    auto images = ui::images::ImagePipeline::create({}, nullptr);
    ui::HeadlessHost host(LivePreviewScreen(model, images), {ui::Size{1280, 800}, ui::EdgeInsets{}});
    host.drain();
    EXPECT_TRUE(host.find("Orvane Kids"));
    host.getByLabel("Sports").tap();
    host.drain();
    EXPECT_EQ(model->selectedCategory.get(), std::optional<std::string>("Sports"));
    EXPECT_FALSE(host.find("Orvane Kids"));
    EXPECT_FALSE(host.find("UP NEXT"));
    host.getByLabel("Orvane Sports").tap();
    host.drain();
    EXPECT_TRUE(host.find("UP NEXT")) << "a chosen channel shows what is on now and next beside the list";
    EXPECT_TRUE(host.find(rows[1].next->title));

    // The keyboard alone gets there too: the list starts on its first channel, arrows move between
    // chips and channels, Return chooses.
    host.core().autoFocus = true;
    host.getByLabel("All").tap();
    host.drain();
    ASSERT_TRUE(host.focused());
    EXPECT_EQ(host.focused().label().rfind("Orvane News", 0), 0u) << host.focused().label();
    host.pressKey(ui::Key::up);  // to the chips
    EXPECT_EQ(host.focused().label(), "All");
    host.pressKey(ui::Key::down);
    host.pressKey(ui::Key::down);
    ASSERT_TRUE(host.focused());
    EXPECT_EQ(host.focused().label().rfind("Orvane Sports", 0), 0u) << host.focused().label();
    host.pressKey(ui::Key::returnKey);
    EXPECT_EQ(model->selectedRow.get(), std::optional<std::size_t>(1));

    // A second start (a new port) keeps the one demo playlist and points it at the new address.
    auto again = startOnce();
    ASSERT_EQ(again->phase.get(), Phase::ready) << again->status.get();
    auto playlists = runtimes.back()->playlistManager()->playlistList.get();
    EXPECT_EQ(playlists.size(), 1u);
}

}  // namespace
}  // namespace orvane
