// Pictures of the playback container's presentations, written to "pictures" beside the test
// program for people to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/views/livescreen/live_tv_container_test_support.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"

namespace orvane {
namespace {

using testing::containerChannel;
using testing::ContainerRig;
using S = ui::UserInterfaceSizeClass;

// The folder comes from the running program's own location, read through the Linux /proc/self/exe
// link, so the working directory has no influence on where pictures land. The folder is created
// when absent, and calling this again with it present does no harm.
std::string livePicturePath(const std::string& name) {
    const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pictures";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Has to run before a test reads selectedCategoryChannels by index. The last channel is built
// without a programme title, so the list shows a row of that kind too.
void fill(ContainerRig& rig) {
    rig.viewModel->selectedCategoryChannels = std::vector<Channel>{
        containerChannel("Orvane News", "Morning Bulletin"), containerChannel("Orvane Sport", "Match of the Week"),
        containerChannel("Orvane Kids", "Cartoon Hour"), containerChannel("Orvane Films")};
    rig.host->drain();
}

TEST(LiveTVPlaybackContainerPictures, FullScreenPortraitInlineAndMini) {
    // Installing returns the measurer that was active before. It is kept so that the last
    // statement can put it back for the tests that run later in the same process.
    auto previous = ui::render::installPangoTextMeasurer();
    {
        ContainerRig rig({{1280, 720}, S::regular, S::regular});
        fill(rig);
        rig.select(rig.viewModel->selectedCategoryChannels.get()[0]);
        rig.coordinator->showMinimalOverlay(false);
        rig.host->drain();
        // A fatal assertion here stops the test before a picture is written under the name of a
        // presentation it does not show.
        ASSERT_EQ(rig.geometry(), "fullscreen");
        EXPECT_TRUE(ui::render::renderPicture(*rig.host).writePNG(livePicturePath("live_container_fullscreen.png")));
    }
    {
        ContainerRig rig({{390, 844}, S::compact, S::regular});
        fill(rig);
        rig.select(rig.viewModel->selectedCategoryChannels.get()[1]);
        rig.coordinator->showMinimalOverlay(false);
        rig.host->drain();
        ASSERT_EQ(rig.geometry(), "portraitInline");
        EXPECT_TRUE(ui::render::renderPicture(*rig.host).writePNG(livePicturePath("live_container_portrait.png")));
    }
    {
        // The regular width class and 1180 points, well above the 600 the mini player needs, let
        // the tap on back collapse the video into the mini window.
        ContainerRig rig({{1180, 820}, S::regular, S::regular});
        fill(rig);
        rig.select(rig.viewModel->selectedCategoryChannels.get()[2]);
        rig.host->tap(rig.host->getById("liveOverlay.back"));
        rig.host->drain();
        rig.host->advanceSeconds(1);  // past the chrome's fade-in
        ASSERT_EQ(rig.geometry(), "mini");
        EXPECT_TRUE(ui::render::renderPicture(*rig.host).writePNG(livePicturePath("live_container_mini.png")));
    }
    ui::setTextMeasurer(previous);
}

}  // namespace
}  // namespace orvane
