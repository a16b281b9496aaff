/*
 * Checks the clock pill against virtual time and a fixed locale, and the remote hints as plain
 * values. The locale, the time zone and the wall clock must be set before the host is built or a
 * time is formatted. Advancing the host's time then moves the timeline without real waiting.
 */
#include "app/views/liveoverlay/live_tv_overlay_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/views/liveoverlay/live_tv_remote_hints.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/time_zone.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// A time-of-day locale and UTC for the test's length.
class ScopedTimeLocale {
public:
    explicit ScopedTimeLocale(const char* locale) {
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned. An unset variable leaves the optional empty, and the destructor then unsets it
        // again.
        if (const char* v = std::getenv("LC_TIME")) previous_ = v;
        ::setenv("LC_TIME", locale, 1);
        foundation::TimeZone::setCurrentOverride(foundation::TimeZone::utc());
    }
    ~ScopedTimeLocale() {
        if (previous_)
            ::setenv("LC_TIME", previous_->c_str(), 1);
        else
            ::unsetenv("LC_TIME");
        // Clears the override instead of bringing back an earlier one, so these scopes are not
        // meant to be nested.
        foundation::TimeZone::setCurrentOverride(std::nullopt);
    }

private:
    std::optional<std::string> previous_;
};

TEST(OverlayClockViewTest, TicksEveryThirtySecondsFromWhenItWasBuilt) {
    dispatch::ScopedVirtualClock clock;
    ScopedTimeLocale locale("en_GB.UTF-8");
    // 2024-01-01 10:00:45 UTC.
    clock.setWallSecondsSinceReferenceDate(725760000.0 + 10 * 3600 + 45);
    ui::HeadlessHost host(ui::AnyView(OverlayClockView{}), {ui::Size{300, 100}, ui::EdgeInsets{}});
    host.drain();
    EXPECT_TRUE(host.find("10:00"));
    host.advanceSeconds(29);  // 10:01:14: the next entry is still a second away
    EXPECT_TRUE(host.find("10:00")) << host.dump();
    host.advanceSeconds(1);  // 10:01:15
    EXPECT_TRUE(host.find("10:01")) << host.dump();
    host.advanceSeconds(44);  // 10:01:59
    EXPECT_TRUE(host.find("10:01"));
    host.advanceSeconds(1);  // 10:02:00 is not an entry; 10:02:15 is
    EXPECT_TRUE(host.find("10:01"));
    // Reaches 10:02:15, the first entry after the minute changed.
    host.advanceSeconds(15);
    EXPECT_TRUE(host.find("10:02"));
    const std::string dump = host.dump();
    EXPECT_NE(dump.find("24 semibold"), std::string::npos) << dump;
}

TEST(OverlayClockViewTest, FollowsTheLocalesHourFormAndNeverShowsSeconds) {
    const double evening = 725760000.0 + 22 * 3600 + 5 * 60 + 10;  // 22:05:10 UTC
    {
        ScopedTimeLocale locale("en_GB.UTF-8");
        EXPECT_EQ(OverlayClockView::timeText(evening), "22:05");
    }
    {
        ScopedTimeLocale locale("en_US.UTF-8");
        const std::string text = OverlayClockView::timeText(evening);
        // Only the start is compared, so whatever separates the time from PM does not matter.
        EXPECT_EQ(text.rfind("10:05", 0), 0u) << text;
        EXPECT_NE(text.find("PM"), std::string::npos) << text;
        // The time has 10 seconds in it, so a form with seconds would contain ":10"; "10:05" does
        // not.
        EXPECT_EQ(text.find(":10"), std::string::npos) << text;
    }
}

// The last two checks change one flag at a time, so each flag has to count in the comparison, as
// the name does.
TEST(LiveTVRemoteHintsTest, AnAbsentChannelNameDiffersFromAnEmptyOne) {
    const LiveTVRemoteHints off{};
    EXPECT_EQ(off, (LiveTVRemoteHints{false, std::nullopt, false}));
    EXPECT_FALSE(off == (LiveTVRemoteHints{false, std::string(), false}));
    EXPECT_EQ((LiveTVRemoteHints{true, std::string("BBC One"), true}),
              (LiveTVRemoteHints{true, std::string("BBC One"), true}));
    EXPECT_FALSE((LiveTVRemoteHints{true, std::string("BBC One"), true}) ==
                 (LiveTVRemoteHints{true, std::string("BBC Two"), true}));
    EXPECT_FALSE((LiveTVRemoteHints{true, std::nullopt, false}) == off);
    EXPECT_FALSE((LiveTVRemoteHints{false, std::nullopt, true}) == off);
}

}  // namespace
}  // namespace orvane
