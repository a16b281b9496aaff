#include "app/services/guide/epg_auto_refresh_manager.h"

#include <gtest/gtest.h>

#include "app/services/guide/guide_download_messages.h"
#include "app/services/guide/guide_test_support.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/notification_center.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using namespace orvane::testing;
using dispatch::syncWait;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

struct FakeToasts : GuideToastPresenting {
    struct Final {
        FinalType type;
        std::string title;
        std::optional<std::string> message;
    };
    std::vector<Final> finals;
    int loading = 0;
    foundation::UUID showLoading(const std::string&, const std::optional<std::string>&) override {
        ++loading;
        return foundation::UUID::random();
    }
    void updateToast(foundation::UUID, const std::string&, const std::optional<std::string>&,
                     std::optional<double>) override {}
    void completeToast(foundation::UUID, FinalType type, const std::string& title,
                       const std::optional<std::string>& message, double) override {
        finals.push_back({type, title, message});
    }
};

struct FakeSources : EPGSourceManaging, EPGSourceRecording {
    std::mutex lock;
    std::vector<EPGSourceConfiguration> list;
    std::mutex& cacheLock() override { return lock; }
    std::vector<EPGSourceConfiguration> loadSources() override { return list; }
    std::vector<EPGSourceConfiguration> sources(foundation::UUID) override { return list; }
    std::set<foundation::UUID> deletedPlaylistEPGIDs() override { return {}; }
    void autoAddSource(const MultiPlaylistConfiguration&, const std::string&) override {}
    void updateSource(const EPGSourceConfiguration& s) override {
        for (auto& e : list)
            if (e.id == s.id) e = s;
    }
};

std::string smallGuide() {
    return "<tv><channel id=\"a\"><display-name>A</display-name></channel>"
           "<programme channel=\"a\" start=\"20231231230000 +0000\" stop=\"20240101010000 "
           "+0000\"><title>now</title></programme></tv>";
}

class EPGAutoRefreshManagerTest : public ::testing::Test {
protected:
    dispatch::ScopedVirtualClock clock;
    TempDir dir;
    foundation::ScopedFileRoot root{dir.path()};
    std::shared_ptr<EPGDatabase> db = std::make_shared<EPGDatabase>(dir / "epg.sqlite");
    std::shared_ptr<FakeSources> sources = std::make_shared<FakeSources>();
    std::shared_ptr<FakeToasts> toasts = std::make_shared<FakeToasts>();
    std::shared_ptr<EPGAutoRefreshManager> manager =
        std::make_shared<EPGAutoRefreshManager>(db, sources, sources, toasts);
    HTTPTestServer server;

    void SetUp() override {
        server.setResponse("/a.xml", HTTPTestResponse::text(smallGuide()));
        server.setResponse("/b.xml", HTTPTestResponse::text(network::testing::gzipCompress(smallGuide())));
        server.setResponse("/gone.xml", HTTPTestResponse::text("", 404));
    }
    void runUntilIdle(std::size_t requests) {
        ASSERT_TRUE(dispatch::mainExecutor().runUntil(
            [&] { return server.requestCount() >= requests && !manager->isUpdating.get(); }));
        dispatch::mainExecutor().drain();
    }
};

TEST_F(EPGAutoRefreshManagerTest, ARunImportsPostsAndRecordsTheSource) {
    auto url = server.url("/a.xml").absoluteString();
    sources->list.push_back(EPGSourceConfiguration{foundation::UUID::random(), "Mine", url});
    int updated = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(epgDataUpdatedNotification), [&](const foundation::Notification&) { ++updated; });
    EXPECT_TRUE(syncWait(manager->runEPGUpdate(url, true, std::nullopt, std::nullopt)));
    EXPECT_EQ(updated, 1);
    EXPECT_TRUE(manager->lastUpdateDate.get());
    EXPECT_TRUE(sources->list[0].lastRefreshed);
    ASSERT_EQ(toasts->finals.size(), 1u);
    EXPECT_EQ(toasts->finals[0].title, "EPG Updated Successfully");
    EXPECT_EQ(toasts->finals[0].message, "1 channels \u00B7 1 programmes");
    EXPECT_FALSE(syncWait(manager->runEPGUpdate(std::string("not a url"), true, std::nullopt, std::nullopt)));
    EXPECT_FALSE(syncWait(manager->runEPGUpdate(std::nullopt, true, std::nullopt, std::nullopt)));
    EXPECT_EQ(toasts->loading, 1);
    // The same unregistered URL twice is one source: its rows are replaced, not stored again.
    auto other = server.url("/b.xml").absoluteString();
    syncWait(manager->runEPGUpdate(other, true, std::nullopt, std::nullopt));
    syncWait(manager->runEPGUpdate(other, true, std::nullopt, std::nullopt));
    EXPECT_EQ(syncWait(db->readSync(&EPGDatabase::programCount)), 2);
}

TEST_F(EPGAutoRefreshManagerTest, TimerRunsOnTheVirtualClockAndIntervalsAreClamped) {
    syncWait(
        manager->startAutoRefresh({server.url("/a.xml").absoluteString(), server.url("/b.xml").absoluteString()}, 0));
    EXPECT_EQ(manager->savedTimerInterval(), EPGAutoRefreshManager::minimumInterval);
    clock.advance(std::chrono::seconds(899));
    dispatch::mainExecutor().drain();
    EXPECT_EQ(server.requestCount(), 0u);
    clock.advance(std::chrono::seconds(1));
    runUntilIdle(2);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(toasts->finals.back().title, "EPG 2 of 2 Updated");
    manager->pauseForBackground();
    clock.advance(std::chrono::seconds(3600));
    dispatch::mainExecutor().drain();
    EXPECT_EQ(server.requestCount(), 2u);
    manager->stopAutoRefresh();
    EXPECT_FALSE(manager->hasUpdateTimer());
}

TEST_F(EPGAutoRefreshManagerTest, AFailedRunRetriesAndTheRetryKeepsTheWholeSchedule) {
    auto gone = server.url("/gone.xml").absoluteString(), a = server.url("/a.xml").absoluteString();
    syncWait(manager->startAutoRefresh({gone, a}, 7200));
    manager->lastUpdateDate = clock.wallNow();
    syncWait(manager->runEPGUpdate(gone, false, std::nullopt, std::nullopt));
    EXPECT_TRUE(manager->hasFailureRetry());
    EXPECT_EQ(manager->nextUpdateDate.get(), clock.wallNow() + 1800.0);
    EXPECT_EQ(toasts->finals.back().title, "404 - EPG Not Found");
    EXPECT_EQ(toasts->finals.back().message, "Has your IPTV subscription expired?");
    server.clearRequests();
    clock.advance(std::chrono::seconds(1800));
    runUntilIdle(1);
    ASSERT_EQ(manager->savedEPGURL(), gone);
    EXPECT_EQ(manager->savedAdditionalEPGURLs(), std::vector<std::string>{a});
}

TEST_F(EPGAutoRefreshManagerTest, NeedsUpdate) {
    EXPECT_TRUE(syncWait(manager->needsUpdate(3600)));  // never updated
    syncWait(manager->runEPGUpdate(server.url("/a.xml").absoluteString(), true, std::nullopt, std::nullopt));
    EXPECT_FALSE(syncWait(manager->needsUpdate(3600)));  // fresh, and its one channel is on air
    clock.advance(std::chrono::seconds(3600));
    EXPECT_TRUE(syncWait(manager->needsUpdate(3600)));
}

TEST(GuideDownloadMessages, Texts) {
    EXPECT_EQ(updateToastTitle(1, 1), "Updating EPG");
    EXPECT_EQ(updateToastTitle(3, 3), "Updating EPG 3 of 3");
    EXPECT_EQ(successToastTitle(2, std::nullopt), "EPG Updated Successfully");
    UpdateProgress p;
    p.currentStep = UpdateStep::storing;
    p.programsProcessed = 5;
    p.totalEstimated = 0;
    EXPECT_EQ(progressPhrase(p), "Saving 5 programmes");
    p.currentStep = UpdateStep::downloading;
    p.bytesReceived = 12300000;
    EXPECT_EQ(progressPhrase(p), "Downloading 12 MB");
    auto msg = [](std::exception_ptr e) { return downloadErrorMessage(e); };
    EXPECT_EQ(msg(std::make_exception_ptr(EPGUpdateError::httpError(500, std::nullopt))),
              std::make_pair(std::string("HTTP Error 500"), std::string("Failed to download EPG. Status code: 500")));
    EXPECT_EQ(msg(std::make_exception_ptr(EPGUpdateError::httpError(404, "gone"))).second, "gone");
    EXPECT_EQ(msg(std::make_exception_ptr(std::runtime_error("Network timeout"))).first, "Network Error");
    EXPECT_EQ(msg(std::make_exception_ptr(std::runtime_error("the request timed out"))).first, "EPG Update Failed");
    EXPECT_EQ(msg(std::make_exception_ptr(std::runtime_error("401 and 404"))).first, "404 - EPG Not Found");
    EXPECT_EQ(msg(std::make_exception_ptr(std::runtime_error("httpError"))).first, "EPG Download Error");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST_F(EPGAutoRefreshManagerTest, GuideURLCredentialsNeverReachTheLog) {
    oslog::CaptureScope capture;
    std::string url = "http://alice:s3cr3tpass@127.0.0.1:" + std::to_string(server.port()) +
                      "/gone.xml?username=alice&password=hunter2x";
    EXPECT_TRUE(syncWait(manager->runEPGUpdate(url, true, std::nullopt, std::nullopt)));
    auto texts = capture.texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& t : texts) {
        EXPECT_EQ(t.find("s3cr3tpass"), std::string::npos) << t;
        EXPECT_EQ(t.find("hunter2x"), std::string::npos) << t;
    }
}

TEST(EPGSSLBypassDelegate, AcceptsOnlyTheSourcesOwnHost) {
    EPGSSLBypassDelegate delegate("guide.example", 443);
    auto answer = [&](std::string host, int port) {
        network::URLAuthenticationChallenge c;
        c.protectionSpace.host = std::move(host);
        c.protectionSpace.port = port;
        c.protectionSpace.serverTrust = network::ServerTrust{c.protectionSpace.host, port, {}, "self signed"};
        std::optional<network::URLSessionAuthChallengeDisposition> d;
        delegate.didReceiveChallenge(c, [&](auto disposition, auto) { d = disposition; });
        return d;
    };
    EXPECT_EQ(answer("GUIDE.example", 443), network::URLSessionAuthChallengeDisposition::useCredential);
    EXPECT_EQ(answer("cdn.example", 443),
              network::URLSessionAuthChallengeDisposition::performDefaultHandling);  // a redirect elsewhere
    EXPECT_EQ(answer("guide.example", 8443), network::URLSessionAuthChallengeDisposition::performDefaultHandling);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST_F(EPGAutoRefreshManagerTest, ResumeRunsOnlyWhenStaleAndRestartsTheTimer) {
    auto a = server.url("/a.xml").absoluteString();
    syncWait(manager->runEPGUpdate(a, true, std::nullopt, std::nullopt));
    syncWait(manager->startAutoRefresh({a}, 7200));
    manager->pauseForBackground();
    EXPECT_FALSE(manager->hasUpdateTimer());
    server.clearRequests();
    syncWait(manager->resumeFromBackground());  // fresh: nothing runs
    EXPECT_TRUE(manager->hasUpdateTimer());
    EXPECT_EQ(server.requestCount(), 0u);
    manager->pauseForBackground();
    clock.advance(std::chrono::seconds(7200));
    dispatch::mainExecutor().drain();
    syncWait(manager->resumeFromBackground());  // overdue: one pass, then the timer again
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(manager->hasUpdateTimer());
    EXPECT_EQ(manager->nextUpdateDate.get(), clock.wallNow() + 7200.0);
}

}  // namespace
}  // namespace orvane
