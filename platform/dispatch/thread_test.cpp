/*
 * Checks thread naming, stack size, ownership and exception handling on real threads. Results are
 * written by the thread body into locals of the test and read only after the thread has been
 * joined.
 */
#include "platform/dispatch/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <stdexcept>

#include "platform/oslog/log_capture.h"

namespace dispatch {
namespace {

TEST(ThreadName, OsNameIsCutTo15BytesAtACharacterBoundary) {
    struct Case {
        std::string full;
        std::string os;
    };
    // "é" is 2 bytes (c3 a9), "€" is 3 (e2 82 ac).
    const Case cases[] = {
        {"", ""},
        {"short", "short"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"com.orvane.epg.read", "com.orvane.epg."},
        {"12345678901234\xc3\xa9xyz", "12345678901234"},        // é would straddle byte 15
        {"1234567890123\xc3\xa9xyz", "1234567890123\xc3\xa9"},  // é ends exactly at byte 15
        {"1234567890123\xe2\x82\xac", "1234567890123"},         // € straddles
    };
    // In the last case the cut falls on the third byte of €, so the search steps back twice, from
    // 15 to 13.
    for (const auto& c : cases) EXPECT_EQ(osThreadName(c.full), c.os) << c.full;
}

TEST(Thread, KeepsFullNameForLogsAndCutNameForTheOs) {
    std::string inside;
    char osName[32] = {};
    Thread thread("com.orvane.epg.read", 0, [&] {
        inside = currentThreadName();
        pthread_getname_np(pthread_self(), osName, sizeof osName);
    });
    EXPECT_EQ(thread.name(), "com.orvane.epg.read");
    // The join makes it safe to read inside and osName, which the body writes without a lock.
    thread.join();
    EXPECT_EQ(inside, "com.orvane.epg.read");
    EXPECT_STREQ(osName, "com.orvane.epg.");
    EXPECT_FALSE(thread.joinable());
}

TEST(Thread, GetsAtLeastTheRequestedStack) {
    // The last size is no multiple of a page, so it exercises the rounding up.
    for (std::size_t requested : {std::size_t{64 * 1024}, std::size_t{1} << 20, std::size_t{8 << 20} + 123}) {
        std::size_t actual = 0;
        Thread thread("stack", requested, [&] {
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &actual);
            pthread_attr_destroy(&attr);
        });
        thread.join();
        EXPECT_GE(actual, requested);
        EXPECT_LT(actual, requested + (1 << 20)) << "rounded far beyond the request";
    }
}

TEST(Thread, DestructorJoinsAndMoveTransfersOwnership) {
    std::atomic<bool> ran{false};
    {
        Thread a("mover", [&] { ran = true; });
        // The move leaves a without an Impl, so at the end of the block only b has a thread to
        // join, and ran must be true right after it.
        Thread b = std::move(a);
        EXPECT_FALSE(a.joinable());
        EXPECT_TRUE(b.joinable());
    }
    EXPECT_TRUE(ran);
}

TEST(Thread, AnExceptionInTheBodyIsLoggedAndDoesNotTakeTheProcessDown) {
    // The capture has to exist before the thread starts, or the warning could be logged too early
    // to be seen.
    oslog::CaptureScope capture;
    Thread thread("thrower", [] { throw std::runtime_error("bad"); });
    thread.join();
    EXPECT_TRUE(capture.contains("thread \"thrower\" ended with an exception: bad"));
}

}  // namespace
}  // namespace dispatch
