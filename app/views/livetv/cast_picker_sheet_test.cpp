/*
 * Runs the cast picker in a headless host against a recording cast manager. Tests set the
 * manager's published fields to play the part of discovery and the receiver, tap rows by their
 * text, and check the recorded calls, the dismissal count, the toast and the log. The host is
 * created on first use and drained on each access, so a change to the manager shows once the host
 * is asked for again. The toast service and the AirPlay log flag are shared by the process, so
 * tests that touch them clean up or reset them.
 */
#include "app/views/livetv/cast_picker_sheet.h"

#include <gtest/gtest.h>

#include "app/views/design/picture_test_support.h"
#include "app/views/design/toast_notification_service.h"
#include "platform/dispatch/test_clock.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// Carries a recognisable path segment that the failure test searches for in the captured log.
const std::string kStream = "http://127.0.0.1:8080/live/secret-token/1234.m3u8";

class CastPickerSheetTest : public ::testing::Test {
protected:
    // Removes the sheet while the manager, clock and capture still exist, because its
    // disappearance calls back into the manager.
    void TearDown() override { host_.reset(); }

    // The address matters on the first call alone; later calls return the existing host and ignore
    // it. Calling this with its result unused is how tests let a published change reach the
    // screen.
    ui::HeadlessHost& host(std::optional<foundation::URL> url = foundation::URL::fromString(kStream)) {
        if (!host_) {
            // The content type given here is what an address without a known extension falls back
            // to.
            CastPickerSheet sheet{url,
                                  "application/x-mpegURL",
                                  [this] { ++dismissals; },
                                  std::shared_ptr<CastManaging>(manager),
                                  {{"Referer", "http://127.0.0.1/"}}};
            host_ = std::make_unique<ui::HeadlessHost>(ui::AnyView(sheet));
        }
        host_->drain();
        return *host_;
    }
    static CastDevice device(std::string id, std::string name) {
        return {std::move(id), std::move(name), "127.0.0.1:8009"};
    }

    dispatch::TestClock clock;
    oslog::CaptureScope capture;
    std::shared_ptr<RecordingCastManager> manager = std::make_shared<RecordingCastManager>();
    int dismissals = 0;
    std::unique_ptr<ui::HeadlessHost> host_;
};

TEST_F(CastPickerSheetTest, ChromecastSectionFollowsTheManager) {
    EXPECT_TRUE(host().find("Searching for Chromecast devices…"));
    EXPECT_NE(host().dump().find("Cast To…"), std::string::npos);
    EXPECT_EQ(manager->calls, std::vector<std::string>{"startDiscovery"});
    manager->casting = true;  // casting without an active device: still the list (here: empty)
    host();
    EXPECT_TRUE(host().find("Searching for Chromecast devices…"));
    manager->devices = std::vector<CastDevice>{device("a", "Living Room"), device("b", "Kitchen")};
    host();
    EXPECT_FALSE(host().find("Searching for Chromecast devices…"));
    EXPECT_TRUE(host().find("Living Room") && host().find("Kitchen"));
    // One section header plus a caption under each of the two receivers makes 3.
    EXPECT_EQ(host().findAll("Chromecast").size(), 3u) << "the header and one caption per receiver";
    // Casting was already true, so naming the device completes the pair of conditions and the
    // running cast replaces the list.
    manager->active = device("a", "Living Room");
    host();
    EXPECT_TRUE(host().find("Now casting"));
    EXPECT_FALSE(host().find("Kitchen"));
    // Stopping clears the casting flag and the active device but leaves the found devices alone,
    // so the list comes back with both receivers.
    host().tap(host().get("Stop"));
    host();
    EXPECT_EQ(manager->calls.back(), "stopCasting");
    EXPECT_TRUE(host().find("Kitchen"));
}

TEST_F(CastPickerSheetTest, ChoosingAReceiverCastsWithTheStreamsTypeAndHeadersThenCloses) {
    manager->devices = std::vector<CastDevice>{device("a", "Living Room")};
    host().tap(host().get("Living Room"));
    // Checked before the cast is finished, which shows that the sheet closes without waiting for
    // the receiver.
    EXPECT_EQ(dismissals, 1);
    ASSERT_EQ(manager->requests.size(), 1u);
    EXPECT_EQ(manager->requests[0].url.string(), kStream);
    EXPECT_EQ(manager->requests[0].contentType, "application/x-mpegURL");
    EXPECT_EQ(manager->requests[0].headers.at("Referer"), "http://127.0.0.1/");
    manager->finishCast(std::nullopt);
    EXPECT_TRUE(manager->isCasting());
    // A successful cast raises no toast.
    EXPECT_EQ(ToastNotificationService::shared().toast.get(), std::nullopt);

    // Covers a plain extension, one in upper case, one followed by a query, and none at all.
    const std::pair<const char*, const char*> types[] = {
        {"http://127.0.0.1/live/u/p/1234.ts", "video/mp2t"},
        {"http://127.0.0.1/movie/u/p/99.MP4", "video/mp4"},
        {"http://127.0.0.1/a/manifest.mpd?token=1", "application/dash+xml"},
        {"http://127.0.0.1/play/1234", "application/x-mpegURL"},  // nothing to go by: the presenter's
    };
    for (const auto& [url, type] : types)
        EXPECT_EQ(castContentType(*foundation::URL::fromString(url), "application/x-mpegURL"), type) << url;
}

TEST_F(CastPickerSheetTest, AFailedCastShowsAToastAndNeverLogsTheAddress) {
    manager->devices = std::vector<CastDevice>{device("a", "Living Room")};
    host().tap(host().get("Living Room"));
    // The sheet has already asked to close at this point, so the toast is the user's only notice
    // of the failure.
    manager->finishCast(std::string("The receiver refused the stream"));
    const auto toast = ToastNotificationService::shared().toast.get();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->title, "Couldn't cast to Living Room");
    EXPECT_FALSE(manager->isCasting());
    // Looks through the captured lines of every category, not just the picker's own.
    for (const auto& line : capture.lines()) EXPECT_EQ(line.text.find("secret-token"), std::string::npos) << line.text;
    // The service outlives this test, and a toast left behind would break a test that expects
    // none.
    ToastNotificationService::shared().dismissCurrentToast();
}

TEST_F(CastPickerSheetTest, WithoutAStreamReceiversAreListedButDoNothing) {
    manager->devices = std::vector<CastDevice>{device("a", "Living Room")};
    // This has to be the first use of the host, since that is when the missing address is built
    // into the sheet.
    host(std::nullopt).tap(host().get("Living Room"));
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(manager->requests.empty());
}

TEST_F(CastPickerSheetTest, DoneClosesAndLeavingStopsDiscoveryButNotTheCast) {
    // Set before the host exists, so the sheet opens directly on the running cast.
    manager->casting = true;
    manager->active = device("a", "Living Room");
    host().tap(host().get("Done"));
    EXPECT_EQ(dismissals, 1);
    // Done merely reports the dismissal; the test has to drop the host itself to make the sheet
    // disappear.
    host_.reset();  // the sheet goes away
    // Comparing the full list also proves that no "stopCasting" was recorded.
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"startDiscovery", "stopDiscovery"}));
    EXPECT_TRUE(manager->isCasting());
}

TEST_F(CastPickerSheetTest, TheAirPlayRowOpensNothingAndSaysSoOnce) {
    AirPlayPickerRow::resetLogOnceForTesting();
    host().tap(host().get("AirPlay"));
    // Dropping the host makes the next access build a second sheet, whose row appears anew. Two
    // appearances with one log line show that the flag outlasts the sheet.
    host_.reset();
    host().tap(host().get("AirPlay"));
    EXPECT_TRUE(host_->presentations().empty());
    EXPECT_EQ(capture.lines("com.Orvane", "CastPicker").size(), 1u);
}

// Writes one picture of the receiver list and one of the running cast; the checks cover the
// writing, not the look.
TEST_F(CastPickerSheetTest, Picture) {
    testing::ScopedRealTextMeasurer measurer;
    manager->devices = std::vector<CastDevice>{device("a", "Living Room TV"), device("b", "Kitchen Speaker")};
    auto list = ui::render::renderPicture(host(), 2);
    EXPECT_TRUE(list.writePNG(testing::picturePath("cast_picker_receivers")));
    // The same host is reused, so the second picture also depends on the sheet following the
    // manager's change.
    manager->casting = true;
    manager->active = device("a", "Living Room TV");
    EXPECT_TRUE(ui::render::renderPicture(host(), 2).writePNG(testing::picturePath("cast_picker_casting")));
}

}  // namespace
}  // namespace orvane
