// Pictures of the player's cards and screens, written to the build folder for people to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/views/player/mini_player_support.h"
#include "app/views/player/playback_error_view.h"
#include "app/views/player/player_overlays.h"
#include "platform/dispatch/test_clock.h"
#include "platform/ui/host.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// The host's size is the picture's size, and the dark fill gives translucent card materials
// something to lie over.
void writePicture(ui::AnyView view, ui::Size size, const std::string& name) {
    ui::HeadlessHost host(ui::ZStack({ui::Rectangle().fill(ui::Color::rgb(0.1, 0.12, 0.2)), std::move(view)}),
                          ui::HeadlessHost::Options{size, {}});
    // Pending work such as onAppear runs before rendering; the error screen sets its first focus
    // there.
    host.drain();
    // Succeeds quietly if the folder exists, and has to come before the PNG is written into it.
    std::filesystem::create_directories(ORVANE_PICTURES_DIR);
    EXPECT_TRUE(ui::render::renderPicture(host).writePNG(std::string(ORVANE_PICTURES_DIR) + "/" + name));
}

TEST(PlayerPictures, ErrorScreenCardsAndMiniPlayer) {
    dispatch::TestClock clock;
    // Installed before the first host is made so that the layouts below use Pango's text
    // measurements.
    ui::render::installPangoTextMeasurer();
    // Retryable, on attempt 2 of 3, so the error screen shows the badge as well as Retry.
    const PlaybackErrorMessage message{"Connection Timeout",
                                       "Orvane Sports did not answer in time. The server may be busy.",
                                       {"Check your internet connection", "Try another channel"},
                                       true,
                                       2,
                                       3};
    writePicture(ui::AnyView(PlaybackErrorView(
                     message, [] {}, [] {}, [] {}, "TV Guide", "list.bullet")),
                 {1280, 720}, "player_error_screen.png");
    // 70 % of 1280 is 896, above the error card's own limit of 800, so the card's own limit
    // applies.
    writePicture(ui::ZStack({placedOverPlayer(ErrorOverlayView(message), 1280)}), {1280, 720}, "player_error_card.png");
    writePicture(placedOverPlayer(RetryOverlayView("Retrying in 4s (attempt 2 of 3)"), 1280), {1280, 720},
                 "player_retry_card.png");
    auto model = std::make_shared<MiniPlayerWindowModel>();
    Channel channel;
    channel.name = "Orvane Sports";
    const ui::Size area{1024, 768};
    // The green rectangle and the window controls get the same model and area, so both are placed
    // from the same state.
    writePicture(
        ui::ZStack({MiniPlayerPlacementModifier(ui::Rectangle().fill(ui::Color::rgb(0.2, 0.5, 0.3)), true, area, model),
                    MiniPlayerPlacementModifier(
                        ui::AnyView(MiniPlayerWindowChrome{channel, [] {}, [] {}, model, area, false, [] {}}), true,
                        area, model)}),
        area, "player_mini_window.png");
}

}  // namespace
}  // namespace orvane
