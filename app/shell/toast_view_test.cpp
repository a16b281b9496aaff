/*
 * Drives the toast banner in a headless UI host under a virtual clock, checking both what is drawn
 * and which toast the service still holds. A test changes the service, reaches the screen through
 * host(), taps, drags or advances time, then reads current(). The screen is built on first use and
 * kept for the whole test, so one banner's drag offset or timer can be checked against the next
 * toast. Text is measured with Pango, so frames and pictures come from real font metrics.
 */
#include "app/shell/toast_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

class ToastViewTest : public ::testing::Test {
protected:
    // The measurer in use before the test is kept so that TearDown can put it back.
    void SetUp() override { previous_ = ui::render::installPangoTextMeasurer(); }
    void TearDown() override {
        // The host goes first, so that no view is left that was laid out with the measurer about
        // to be replaced.
        host_.reset();
        ui::setTextMeasurer(previous_);
    }

    // Returns the screen with pending work done, so a toast set just before the call is already
    // laid out when its frame is read. current() does not drain, which is why tests drain after a
    // tap before they check it.
    ui::HeadlessHost& host() {
        if (!host_) {
            // A dark screen behind the banner, as in the app.
            ui::AnyView root = ui::ZStack(
                {ui::Rectangle().fill(ui::Color::rgb(0.05, 0.06, 0.12)).ignoresSafeArea(), ToastView(service)});
            host_ = std::make_unique<ui::HeadlessHost>(root);
        }
        host_->drain();
        return *host_;
    }
    std::optional<Toast> current() const { return service->toast.get(); }

    // Declared first and so destroyed last: the service and the host are created and destroyed
    // while the virtual clock is in place.
    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<ToastNotificationService> service = ToastNotificationService::make();
    std::unique_ptr<ui::HeadlessHost> host_;
    std::shared_ptr<const ui::TextMeasurer> previous_;
};

TEST_F(ToastViewTest, CloseButtonDismissesAndTheBannerClearsTheTopInset) {
    service->showInfo("Playlist saved", "42 channels");
    // The handle is the title text inside the banner, so its top can lie below the banner's own.
    // Hence the check is for at least 60, not for exactly 60.
    auto banner = host().get("Playlist saved");
    // The default host has a 47-point top inset: the banner starts at max(60, 47 + 12).
    EXPECT_GE(banner.frame().minY(), 60);
    auto close = host().getById("toast.close");
    EXPECT_NEAR(close.frame().width(), 28, 0.5);
    EXPECT_GE(close.frame().minX(), 16 + 16) << "row padding inside the side padding";
    host().tap(close);
    host().drain();
    EXPECT_FALSE(current());
    EXPECT_FALSE(host().find("Playlist saved"));
}

TEST_F(ToastViewTest, ActionRunsOnceBeforeTheToastIsDismissedAndItsTimerNeverFires) {
    int runs = 0;
    bool toastShownWhileRunning = false;
    service->showReminder("Match starts", "In 5 minutes",
                          ToastAction{"Watch",
                                      [&] {
                                          // Reading the toast inside the action records the order:
                                          // it is still set only if the dismissal has not happened
                                          // yet.
                                          ++runs;
                                          toastShownWhileRunning = bool(current());
                                      }},
                          10);
    host().tap(host().get("Watch"));
    host().drain();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(toastShownWhileRunning) << "the action runs first, then the dismissal";
    EXPECT_FALSE(current());
    service->showInfo("Next", std::nullopt, 30);
    // Twelve seconds is past the reminder's 10 but short of this toast's 30, so only a leftover
    // timer could have ended it.
    host().advanceSeconds(12);
    EXPECT_TRUE(current()) << "the reminder's old timer must not end the next toast";
}

TEST_F(ToastViewTest, ATapOnTheBannerOutsideItsButtonsDoesNothing) {
    service->showWarning("Guide is old");
    host().tap(host().get("Guide is old"));
    host().drain();
    EXPECT_TRUE(current());
}

TEST_F(ToastViewTest, ErrorActionInsideTheTypeIsNotShown) {
    // Set directly on the service's published value, so that the action sits in the error type
    // alone while the optional fields after the title stay empty.
    service->toast = Toast{foundation::UUID::random(), ToastType::error(ToastAction{"Retry", [] {}}), "Failed",
                           std::nullopt, std::nullopt};
    EXPECT_TRUE(host().find("Failed"));
    EXPECT_FALSE(host().find("Retry"));
}

// The bar is filled with the primary colour to the toast's fraction of its width, measured in a
// picture of the screen.
TEST_F(ToastViewTest, ProgressToastShowsItsFractionAndLoadingShowsNoBar) {
    auto id = service->showLoading("Downloading guide");
    EXPECT_FALSE(host().findById("toast.progress"));
    // The same id turns the loading toast into one with a fraction, and that is what brings up the
    // bar.
    service->updateToast(id, "Downloading guide", "12 of 30 MB", 0.4);
    auto bar = host().getById("toast.progress");
    ui::Rect r = bar.frame();
    EXPECT_NEAR(r.height(), 8, 0.5);
    ui::render::Picture p = ui::render::renderPicture(host());
    // Counts pixels along the bar's middle row, using layout points as pixel positions. On a bar
    // 200 wide, a fraction of 0.4 gives about 80 blue pixels, and the tolerance of 0.03 allows 6
    // either way.
    const int y = static_cast<int>(r.midY());
    int filled = 0;
    for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
        auto c = p.at(x, y);
        if (c.b > 180 && c.r < 90) ++filled;  // the default theme's blue
    }
    EXPECT_NEAR(filled / r.width(), 0.4, 0.03) << "bar " << r.width() << " wide, " << filled << " filled";
}

// One drag and its expected result. Negative `dy` and `velocity` point up the screen.
struct DragCase {
    const char* name;
    double dy;
    double velocity;
    bool dismissed;
};

TEST_F(ToastViewTest, DragsUpDismissOnlyPastTheThresholds) {
    // The slow drags of 40 and 60 enclose the distance threshold. The flick travels only 30, less
    // than the 40 that springs back, so its release speed must be what dismisses it.
    const DragCase cases[] = {
        {"downwards stays and springs back", 120, 0, false},
        {"40 up released slowly springs back", -40, 0, false},
        {"60 up dismisses", -60, 0, true},
        {"short flick with fast release dismisses", -30, -600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A duration of 30 seconds keeps the toast's own timer out of the result, since each case
        // advances the clock by only 0.25.
        service->showInfo("Swipe me", std::nullopt, 30);
        auto banner = host().get("Swipe me");
        const double restingY = banner.frame().minY();
        host().drag(banner, ui::Size{0, c.dy}, ui::Size{0, c.velocity});
        host().drain();
        EXPECT_TRUE(current()) << "the removal waits for the slide-out";
        host().advanceSeconds(0.25);
        EXPECT_EQ(!current(), c.dismissed);
        if (!c.dismissed) {
            EXPECT_NEAR(host().get("Swipe me").frame().minY(), restingY, 0.5) << "back at its place";
            // A toast that sprang back is still current, so it is removed here to give the next
            // case a fresh one.
            service->dismissCurrentToast();
        }
        host().drain();
    }
    // The last case swiped its banner away; an offset left over from that would place this one too
    // high.
    service->showInfo("After a swipe");
    EXPECT_GE(host().get("After a swipe").frame().minY(), 60) << "the offset went back to 0";
}

TEST_F(ToastViewTest, TheBannerFollowsUpwardDragsOnly) {
    service->showInfo("Follow me", std::nullopt, 30);
    auto banner = host().get("Follow me");
    const double restingY = banner.frame().minY();
    // Press, moves and release are sent separately so that the banner's place can be read while
    // the finger is still down.
    host().press(ui::Point{banner.frame().midX(), banner.frame().midY()});
    host().moveTouch(ui::Point{banner.frame().midX(), banner.frame().midY() - 30});
    host().drain();
    EXPECT_NEAR(host().get("Follow me").frame().minY(), restingY - 30, 0.5);
    // Even counted from a banner lifted by 30, this point is 40 below where the touch began, so
    // the whole drag is now downward.
    host().moveTouch(ui::Point{banner.frame().midX(), banner.frame().midY() + 70});
    host().drain();
    EXPECT_NEAR(host().get("Follow me").frame().minY(), restingY, 0.5) << "downward drags leave it in place";
    host().release();
    // Much longer than the quarter second in which a dismissing swipe removes its toast.
    host().advanceSeconds(1);
    EXPECT_TRUE(current());
}

// Pictures of three banners for people to open.
TEST_F(ToastViewTest, WritesPictures) {
    std::filesystem::path dir = ORVANE_PICTURES_DIR;
    std::filesystem::create_directories(dir);
    // Draws the current screen at double scale. The count of distinct colours catches a picture
    // that came out blank or nearly flat. A failed ASSERT leaves only this lambda, so the later
    // pictures are still attempted.
    auto write = [&](const std::string& name) {
        ui::render::Picture p = ui::render::renderPicture(host(), 2);
        auto path = dir / (name + ".png");
        ASSERT_TRUE(p.writePNG(path.string())) << path;
        std::set<std::uint32_t> colours(p.pixels.begin(), p.pixels.end());
        EXPECT_GT(colours.size(), 30u) << name;
    };
    service->showInfo("Playlist updated", std::nullopt);
    write("toast_info");
    service->showError("Couldn't load the guide", "The server answered 503. Try again in a few minutes.");
    write("toast_error");
    auto id = service->showLoading("Downloading guide");
    service->updateToast(id, "Downloading guide", "18 of 30 MB", 0.6);
    write("toast_progress");
}

}  // namespace
}  // namespace orvane
