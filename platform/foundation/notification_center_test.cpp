/*
 * Exercises the notification center through its public interface: filtering and order, payload
 * passing, token lifetime, changes made from inside callbacks, and use from several threads. The
 * callbacks record into locals captured by reference, and the assertions then compare what was
 * heard. The threaded tests rely on totals and on flags rather than on timing.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace foundation {
namespace {

// The post from senderB reaches "any" and "all", the one from senderA adds "A" between them, and
// the last name reaches only the observer without a name filter. That makes 2 + 3 + 1 = 6 entries.
TEST(NotificationCenterTest, FiltersByNameAndSenderAndDeliversInOrder) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    // Declared before the tokens, so it is destroyed after them and no registered callback can
    // refer to a dead vector.
    std::vector<std::string> heard;
    auto any =
        center.addObserver("EPGSourcesDidChange", [&](const Notification& n) { heard.push_back("any:" + n.name); });
    auto fromA =
        center.addObserver("EPGSourcesDidChange", &senderA, [&](const Notification&) { heard.push_back("A"); });
    auto everything =
        center.addObserver(std::nullopt, [&](const Notification& n) { heard.push_back("all:" + n.name); });

    center.post("EPGSourcesDidChange", &senderB);
    center.post("EPGSourcesDidChange", &senderA);
    center.post("stremioAddonsDidChange");
    EXPECT_EQ(heard,
              (std::vector<std::string>{"any:EPGSourcesDidChange", "all:EPGSourcesDidChange", "any:EPGSourcesDidChange",
                                        "A", "all:EPGSourcesDidChange", "all:stremioAddonsDidChange"}));
}

TEST(NotificationCenterTest, UserInfoReachesTheObserver) {
    NotificationCenter center;
    std::string got;
    auto token = center.addObserver("N", [&](const Notification& n) {
        got = std::any_cast<std::string>(n.userInfo.at("key")) + std::to_string(std::any_cast<int>(n.userInfo.at("n")));
    });
    // The value is wrapped as std::string because any_cast needs the exact stored type; a bare
    // literal would be stored as const char*.
    center.post("N", nullptr, {{"key", std::string("v")}, {"n", 4}});
    EXPECT_EQ(got, "v4");
}

TEST(NotificationCenterTest, TokenRemovesOnDestructionResetAndMove) {
    NotificationCenter center;
    int calls = 0;
    {
        auto token = center.addObserver("N", [&](const Notification&) { ++calls; });
        center.post("N");
        EXPECT_EQ(center.observerCount(), 1u);
    }
    center.post("N");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0u);

    auto a = center.addObserver("N", [&](const Notification&) { ++calls; });
    NotificationCenter::ObserverToken b = std::move(a);
    // The move zeroes the source id, so destroying a later does not remove the observer that b now
    // owns.
    EXPECT_FALSE(a.isActive());
    center.post("N");
    EXPECT_EQ(calls, 2);
    b.reset();
    center.post("N");
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenterTest, ObserversChangeTheListFromInsideACallback) {
    NotificationCenter center;
    std::vector<std::string> heard;
    // These exist before the callbacks that capture them by reference; second is filled in only
    // after the first observer is registered.
    NotificationCenter::ObserverToken second, added;
    auto first = center.addObserver("N", [&](const Notification&) {
        heard.push_back("first");
        second.reset();  // removed before its turn in this post: not called
        // Without the isActive check, the second post would replace the observer and "added" would
        // miss it, because the new one would not be in that post's copied list.
        if (!added.isActive()) added = center.addObserver("N", [&](const Notification&) { heard.push_back("added"); });
    });
    second = center.addObserver("N", [&](const Notification&) { heard.push_back("second"); });
    NotificationCenter::ObserverToken self;
    self = center.addObserver("N", [&](const Notification&) {
        heard.push_back("self");
        self.reset();  // removing itself while running
    });
    center.post("N");
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "self"}));
    heard.clear();
    // By now second and self are gone, and added sits at the end of the list, so it is heard after
    // first.
    center.post("N");
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "added"}));
}

TEST(NotificationCenterTest, NestedPostsAndConcurrentPosting) {
    NotificationCenter center;
    std::atomic<int> inner{0};
    // The inner post locks the same non-recursive mutex, which works only because callbacks run
    // with it released.
    auto outer = center.addObserver("outer", [&](const Notification&) { center.post("inner"); });
    auto innerObs = center.addObserver("inner", [&](const Notification&) { ++inner; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) center.post("outer");
        });
    // Observers come and go while others post.
    for (int i = 0; i < 100; ++i) {
        // Each temporary token is destroyed at the end of its iteration, so removal runs against
        // live posts of the same name. Its empty callback leaves the counter alone.
        auto temp = center.addObserver("inner", [](const Notification&) {});
    }
    for (auto& t : threads) t.join();
    // 4 threads times 250 outer posts, each causing one inner post, gives 1000.
    EXPECT_EQ(inner.load(), 1000);
}

// The callback spins until released, so it is certainly in flight when the remover thread starts.
// Whether reset begins before or after the release, it may not return until finished is set.
TEST(NotificationCenterTest, RemovalWaitsForACallbackRunningOnAnotherThread) {
    NotificationCenter center;
    std::atomic<bool> entered{false}, release{false}, finished{false};
    auto token = center.addObserver("slow", [&](const Notification&) {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;
    });
    std::thread poster([&] { center.post("slow"); });
    while (!entered) std::this_thread::yield();
    std::thread remover([&] {
        token.reset();
        EXPECT_TRUE(finished.load());
    });
    release = true;
    remover.join();
    poster.join();
}

TEST(NotificationCenterTest, DefaultCenterIsShared) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    // The center lives for the whole process, so the token must remove this observer before the
    // captured counter goes out of scope.
    auto t = NotificationCenter::defaultCenter().addObserver("ReviewPrompt_RequestReview",
                                                             [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("ReviewPrompt_RequestReview");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace foundation
