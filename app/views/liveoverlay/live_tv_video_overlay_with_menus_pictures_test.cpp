// Pictures of the live menus for people to look at, over a frame of generated test video: the
// subtitle menu and the player settings menu open from the icon bar, and the channel list with a
// focused row. Written to "pictures" beside the test program.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/services/nowplaying/av_player_subtitle_state.h"
#include "app/services/playback/playback_test_support.h"
#include "app/views/design/picture_test_support.h"
#include "app/views/design/toast_notification_service.h"
#include "app/views/liveoverlay/live_tv_player_icon_bar.h"
#include "app/views/liveoverlay/live_tv_video_overlay_with_menus.h"
#include "app/views/livetv/live_tv_test_support.h"
#include "app/views/livetv/livetv_test_support.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/ui/host.h"
#include "platform/ui/images/fake_image_provider.h"
#include "platform/ui/render/canvas.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using orvane::testing::category;
using orvane::testing::channel;
using orvane::testing::programme;

// The test frame, the host and the canvas share this size, because the video is laid under the
// interface pixel by pixel. One frame is 1280 * 720 * 4 = 3,686,400 bytes.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// One frame of ffmpeg's test pattern, as the window would show it under the interface: 32-bit
// words in the picture's layout (little-endian BGRA bytes, opaque).
std::vector<std::uint32_t> testVideoFrame(const std::filesystem::path& dir) {
    const auto path = dir / "frame.bgra";
    // The path stands in single quotes so that a space in it does not split the shell command.
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                                std::to_string(kHeight) + " -frames:v 1 -pix_fmt bgra -f rawvideo '" + path.string() +
                                "'";
    // A failed command gives an empty frame, which SetUp turns into a test failure.
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    // Checked before the copy below, which takes its length from the file and would otherwise
    // overrun or only partly fill the words.
    if (bytes.size() != static_cast<std::size_t>(kWidth) * kHeight * 4) return {};
    std::vector<std::uint32_t> words(static_cast<std::size_t>(kWidth) * kHeight);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// The interface over the video: premultiplied "over".
void underlay(ui::render::Picture& picture, const std::vector<std::uint32_t>& video) {
    // Stops at the shorter of the two buffers, so neither is read past its end.
    for (std::size_t i = 0; i < picture.pixels.size() && i < video.size(); ++i) {
        const std::uint32_t top = picture.pixels[i];
        // Alpha is the top byte of the word; its complement is the share of the video that shows
        // through.
        const std::uint32_t inverse = 255 - (top >> 24);
        std::uint32_t out = 0;
        // Goes through all four bytes, alpha included, so an opaque video stays opaque under a
        // half-clear interface: alpha 128 over 255 gives 128 + 127 = 255.
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t t = (top >> shift) & 0xff;
            const std::uint32_t b = (video[i] >> shift) & 0xff;
            // The colour on top is already multiplied by its alpha, so only the video is scaled.
            // With t = 100, alpha 128 and b = 200, the inverse is 127 and (200 * 127 + 127) / 255
            // = 100, which gives 200. Adding 127 rounds to the nearest value, and the cap keeps a
            // sum from spilling into the next channel.
            out |= std::min<std::uint32_t>(255, t + (b * inverse + 127) / 255) << shift;
        }
        picture.pixels[i] = out;
    }
}

// Holds what the pictures share: the video frame, the playback coordinator, and the steps that
// draw a host and lay the result over the video. A test builds its host, brings it into the wanted
// state, asserts that the state was reached and then calls write.
class LiveMenusPictures : public testing::ProfileFixture {
protected:
    void SetUp() override {
        testing::ProfileFixture::SetUp();
        video = testVideoFrame(dir.path());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no picture is drawn
        // without its background.
        ASSERT_FALSE(video.empty()) << "ffmpeg made no test frame";
    }
    void TearDown() override {
        // The subtitle state and the toast service are shared by the whole process, so what one
        // picture leaves in them would appear in the next.
        AVPlayerSubtitleState::shared().reset();
        ToastNotificationService::shared().dismissCurrentToast();
        testing::ProfileFixture::TearDown();
    }
    void write(ui::HeadlessHost& host, const std::string& name) {
        // Drawn on a clear background, so the video shows wherever the interface leaves it.
        if (host.core().needsUpdate()) host.core().updateNow();
        // At scale 1 a point is one pixel, so the picture has the same dimensions as the video
        // frame.
        ui::render::Canvas canvas(host.core().options().size, 1);
        canvas.setBackground(ui::Color::clear());
        canvas.draw(host.core());
        auto picture = canvas.picture();
        // The underlay pairs pixels by index alone, so another row width would shear the video. A
        // failed assertion leaves only this helper, not the test that called it, which is why the
        // tests call it last.
        ASSERT_EQ(picture.width, kWidth);
        underlay(picture, video);
        ASSERT_TRUE(picture.writePNG(orvane::testing::picturePath(name)));
    }
    // The icon bar where the overlay puts it, bottom trailing.
    std::unique_ptr<ui::HeadlessHost> iconBar(std::shared_ptr<LGPLLiveTVPlayerController> controller) {
        // The insets run top, leading, bottom, trailing, so the bar sits 32 points above the
        // bottom edge and 40 in from the trailing one. The flexible frame fills the window and
        // pushes the bar into that corner.
        auto host = std::make_unique<ui::HeadlessHost>(
            ui::AnyView(LiveTVPlayerIconBar{coordinator, std::move(controller), [] {}})
                .padding(ui::EdgeInsets{0, 0, 32, 40})
                .frame(ui::FlexFrame{
                    .maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::bottomTrailing()}),
            ui::HeadlessHost::Options{ui::Size{kWidth, kHeight}, ui::EdgeInsets{}});
        host->drain();
        return host;
    }

    // Stands before the fixture's other members, so virtual time is in force before the
    // coordinator is made and lasts until after it is destroyed.
    dispatch::ScopedVirtualClock clock;
    orvane::testing::ScopedRealTextMeasurer measurer;
    std::shared_ptr<ui::images::FakeImageProvider> images = ui::images::FakeImageProvider::install();
    std::vector<std::uint32_t> video;
    std::shared_ptr<LiveTVPlaybackCoordinator> coordinator = LiveTVPlaybackCoordinator::make(5);
};

TEST_F(LiveMenusPictures, SubtitleMenuOpen) {
    auto controller = LGPLLiveTVPlayerController::make();
    using Track = LGPLLiveTVPlayerController::EngineTrackOption;
    controller->usesEngineTrackControls = true;
    controller->engineAudioTracks = std::vector<Track>{{"a1", "English 5.1", true}, {"a2", "Deutsch Stereo", false}};
    controller->engineSubtitleTracks =
        std::vector<Track>{{"s1", "English (CC)", true}, {"s2", "Français", false}, {"s3", "Deutsch", false}};
    // Does nothing when called: the picture needs an open menu, not a track change.
    controller->engineSelectSubtitleTrack = [](const std::optional<std::string>&) {};
    auto host = iconBar(controller);
    host->focus(host->getByLabel("Subtitles"));
    // Return on the focused button opens the menu and Down then moves within it, so the picture
    // shows the menu in keyboard use.
    host->pressKey(ui::Key::returnKey);
    host->pressKey(ui::Key::down);
    // Stops the test before a picture of a closed menu could be written.
    ASSERT_TRUE(host->isPresenting(ui::PresentationInfo::Kind::menu));
    write(*host, "live_subtitle_menu_open");
}

TEST_F(LiveMenusPictures, SettingsMenuOpen) {
    auto host = iconBar(LGPLLiveTVPlayerController::make());
    host->focus(host->getByLabel("Player Settings, VeyraEngine"));
    host->pressKey(ui::Key::returnKey);
    // This row belongs to the opened menu, so finding it shows that Return took effect.
    ASSERT_TRUE(host->find("Rewind 30 minutes"));
    write(*host, "live_settings_menu_open");
}

TEST_F(LiveMenusPictures, ChannelListWithAFocusedRowOverVideo) {
    auto browsing = std::make_shared<orvane::testing::FakeBrowsing>();
    auto guide = std::make_shared<orvane::testing::RecordingLiveTVGuideModel>();
    auto prefs = std::make_shared<orvane::testing::RecordingPreferences>();
    auto news = programme("Evening News", -1200, 600, std::string("Headlines and weather"));
    news.isLive = true;
    news.description = "The day's main stories from home and abroad, with sport and the forecast.";
    // The rows differ on purpose in what they have to show: a live programme with a description
    // and a follower, a pair of programmes, a single one, and a channel with no programme at all.
    // The first row's second programme begins at 600, where the news ends.
    std::vector<Channel> channels{
        channel("Orvane One", news, programme("The Long Road", 600, 6000)),
        channel("Orvane Sport", programme("Match Day", -3000, 300), programme("Replay", 300, 2400)),
        channel("Documentary Channel", programme("Oceans", -200, 3400)), channel("Music Nonstop")};
    browsing->selectedCategory = category("News");
    browsing->selectedCategoryChannels = channels;
    // The selected channel is the second row while the focus goes to the first below, so the
    // picture shows the two states on different rows.
    browsing->selectedChannel = channels[1];

    // Only the category list matters to the picture, so the commands are empty.
    struct Model final : LiveTVOverlayMenusModel {
        void selectCategory(const Category&) override {}
        void startOverlayEPGRefresh() override {}
        void stopOverlayEPGRefresh() override {}
        void endGuideSession() override {}
    };
    auto model = std::make_shared<Model>();
    model->categoriesWithRecent = orvane::testing::categories({"Recent", "Favourites", "News", "Sport", "Movies"});
    auto active = std::make_shared<Category>(category("News"));
    LiveTVFocusBinding focus;
    ui::HeadlessHost host(
        ui::AnyView(LiveTVFocusScope{
            {},
            [&](const LiveTVFocusBinding& b) {
                // The scope hands over its focus binding while it builds its content; it is kept
                // so that the test can move the focus from outside. It is set only once the
                // content has been built, so it must not be used before then.
                focus = b;
                // The values are matched to the overlay's members by position, so a member added
                // or moved there must be added or moved here. The last three stand for the
                // environment value, the measured width and the refresh holder; an empty holder is
                // filled by refreshHolder on first use.
                return ui::AnyView(LiveTVVideoOverlayWithMenus{
                    ui::Binding<SidebarTab>::constant(SidebarTab::liveTV),
                    ui::Binding<bool>::constant(false),
                    b,
                    ui::Binding<bool>::constant(false),
                    ui::Binding<Category>([active] { return *active; }, [active](Category c) { *active = c; }),
                    std::shared_ptr<LiveTVOverlayMenusModel>(model),
                    true,
                    [](const Channel&) {},
                    [] {},
                    [] {},
                    [] {},
                    ui::Binding<SidebarTab>::constant(SidebarTab::liveTV),
                    false,
                    {},
                    {},
                    std::shared_ptr<LiveTVBrowsing>(browsing),
                    std::shared_ptr<LiveTVGuideModel>(guide),
                    std::shared_ptr<LiveTVListPreferences>(prefs),
                    std::shared_ptr<ChannelPreferencesStore>(std::make_shared<InMemoryChannelPreferences>()),
                    std::make_shared<orvane::testing::FakeReminders>(),
                    {},
                    {},
                    {}});
            }}),
        {ui::Size{kWidth, kHeight}, ui::EdgeInsets{}});
    host.drain();
    // A width of 1280 is above the overlay's limit of 900, so the browse panel is expected here
    // and not the compact guide.
    ASSERT_TRUE(host.findView("LiveTVCategoryBrowsePanel"));
    focus->set(FocusableElement::channel(channels[0].id));
    host.drain();
    // This also passes the 0.5 second refresh delay, so the overlay's start call runs, into a
    // model that ignores it.
    host.advanceSeconds(0.6);  // the focused row expands
    // The back button is there because the back action, though empty inside, is a callable
    // function.
    ASSERT_TRUE(host.find("Back"));
    write(host, "live_video_with_menus_focused_row");
}

}  // namespace
}  // namespace orvane
