#include "app/views/design/toast_notification_service.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

class ToastServiceTest : public ::testing::Test {
protected:
    void advance(dispatch::Duration d) {
        dispatch::mainExecutor().drain();  // tasks started by the last call begin their waits
        clock.advance(d);
        dispatch::mainExecutor().drain();
    }
    const std::optional<Toast> current() const { return service->toast.get(); }
    std::string title() const { return current() ? current()->title : "<none>"; }

    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<ToastNotificationService> service = ToastNotificationService::make();
};

TEST_F(ToastServiceTest, ANewToastReplacesTheCurrentOneAndOnlyItsTimerCounts) {
    service->showInfo("first", std::nullopt, 3);
    advance(2s);
    service->showSuccess("second", std::nullopt, 3);
    advance(2s);
    EXPECT_EQ(title(), "second") << "the first toast's timer was cancelled";
    advance(1s);
    EXPECT_EQ(title(), "<none>");
}

TEST_F(ToastServiceTest, LongRunningToastsStayUntilCompletedAndKeepTheirIdAndAction) {
    auto id = service->showLoading("Loading guide");
    advance(60s);
    ASSERT_TRUE(current());
    EXPECT_TRUE(current()->type.isLoading());

    struct Step {
        std::optional<double> progress;
        bool isProgress;
        double shown;
    };
    for (const Step& s :
         {Step{-0.2, true, 0}, Step{1.7, true, 1}, Step{0.5, true, 0.5}, Step{std::nullopt, false, 0}}) {
        service->updateToast(id, "Loading guide", "step", s.progress);
        ASSERT_EQ(current()->type.isProgress(), s.isProgress);
        if (s.isProgress) EXPECT_EQ(*current()->type.progressFraction(), s.shown);
    }

    advance(10s);
    service->completeToast(id, ToastType::success(), "Program guide updated", std::nullopt, 4);
    EXPECT_EQ(current()->id, id);
    EXPECT_TRUE(current()->type.isSuccess());
    advance(3s);
    EXPECT_EQ(title(), "Program guide updated") << "the dismissal counts from the completion";
    advance(1s);
    EXPECT_EQ(title(), "<none>");
}

TEST_F(ToastServiceTest, AReplacedLoadingToastIgnoresItsLaterUpdatesAndCompletion) {
    auto id = service->showLoading("Loading");
    service->showInfo("notice");
    service->updateToast(id, "Loading", std::nullopt, 0.5);
    service->completeToast(id, ToastType::success(), "done", std::nullopt, 4);
    EXPECT_EQ(title(), "notice");
}

TEST_F(ToastServiceTest, FullScreenPlaybackWithholdsLongRunningToastsButShowsTheirResult) {
    foundation::UUID player;
    auto visible = service->showLoading("Visible");
    service->registerFullScreenPlayback(player);
    EXPECT_EQ(service->hiddenLongRunningToastId(), visible);
    dispatch::mainExecutor().drain();  // the removal runs one turn later
    EXPECT_EQ(title(), "<none>");
    service->updateToast(visible, "ignored", std::nullopt, 0.3);
    EXPECT_EQ(title(), "<none>");

    auto first = service->showLoading("A");
    auto second = service->showLoading("B");
    EXPECT_EQ(title(), "<none>");
    EXPECT_EQ(service->hiddenLongRunningToastId(), second);
    service->completeToast(first, ToastType::success(), "first done", std::nullopt, 4);
    EXPECT_EQ(title(), "<none>") << "only the last withheld id is remembered";

    service->showInfo("transient during playback");
    EXPECT_EQ(title(), "transient during playback");

    service->completeToast(second, ToastType::error(), "B failed", std::nullopt, 10);
    EXPECT_EQ(title(), "B failed") << "shown at once, still during playback";
    EXPECT_FALSE(service->hiddenLongRunningToastId());
    advance(10s);
    EXPECT_EQ(title(), "<none>");

    service->unregisterFullScreenPlayback(player);
    auto later = service->showLoading("after playback");
    EXPECT_EQ(title(), "after playback");
    service->dismiss(later);
    EXPECT_EQ(title(), "<none>");
}

TEST_F(ToastServiceTest, HidingForPlaybackLeavesOtherToastsAlone) {
    service->showInfo("info", std::nullopt, 3);
    service->hideLongRunningToastForPlayback();
    dispatch::mainExecutor().drain();
    EXPECT_EQ(title(), "info");
    EXPECT_FALSE(service->hiddenLongRunningToastId());
    advance(3s);
    EXPECT_EQ(title(), "<none>");
}

TEST_F(ToastServiceTest, InvalidAddressWarningsAreRateLimitedPerAddressAndHideCredentials) {
    service->warnInvalidServerAddress("htp://Alice:s3cret@Portal.example:8080/get.php?username=alice&password=s3cret");
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->title, "Playlist server address isn't valid");
    EXPECT_TRUE(current()->type.isError());
    const std::string message = current()->message.value_or("");
    EXPECT_EQ(message.rfind("htp://Portal.example:8080/get.php isn't an address the app can open.", 0), 0u) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos);
    EXPECT_NE(message.find("— a server address should start with http:// or https://"), std::string::npos);

    service->dismissCurrentToast();
    advance(30s);
    service->warnInvalidServerAddress("HTP://ALICE:S3CRET@PORTAL.EXAMPLE:8080/GET.PHP?USERNAME=ALICE&PASSWORD=S3CRET");
    EXPECT_EQ(title(), "<none>") << "the same address, another case, within a minute";
    service->warnInvalidServerAddress("ftp://other");
    EXPECT_EQ(title(), "Playlist server address isn't valid") << "other addresses are not held back";
    service->dismissCurrentToast();
    advance(30s);
    service->warnInvalidServerAddress("htp://alice:s3cret@portal.example:8080/get.php?username=alice&password=s3cret");
    EXPECT_EQ(title(), "Playlist server address isn't valid") << "a minute later it shows again";
}

TEST(AddressForDisplay, DropsUserInfoQueryAndFragment) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"http://u:p@host:1/a?b=c#d", "http://host:1/a"}, Case{"host/path", "host/path"},
                          Case{"u:p@host", "host"}, Case{"http://host/a@b", "http://host/a@b"}, Case{"", ""}}) {
        EXPECT_EQ(addressForDisplay(c.in), c.out) << c.in;
    }
}

TEST(ToastType, EqualityFollowsCaseActionTitleAndFraction) {
    EXPECT_EQ(ToastType::error(), ToastType::error());
    EXPECT_EQ(ToastType::error(ToastAction{"Retry", [] {}}), ToastType::error(ToastAction{"Retry", nullptr}));
    EXPECT_NE(ToastType::error(ToastAction{"Retry", nullptr}), ToastType::error());
    EXPECT_NE(ToastType::progress(0.5), ToastType::progress(0.6));
    EXPECT_NE(ToastType::info(), ToastType::success());
}

}  // namespace
}  // namespace orvane
