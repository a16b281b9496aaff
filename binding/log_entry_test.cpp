#include "binding/log_entry.h"

#include <gtest/gtest.h>

#include "binding/fake_native_player.h"
#include "binding/vlc_instance.h"

namespace tesmora {
namespace {

struct RedactionCase {
    const char* in;
    const char* out;
};

class RedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, HidesStreamCredentials) { EXPECT_EQ(redactLogMessage(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactionTest,
    ::testing::Values(RedactionCase{"creating access: http://alice:s3cret@tv.example:8080/x.ts",
                                    "creating access: http://<redacted>@tv.example:8080/x.ts"},
                      RedactionCase{"http://tv.example/live/alice/s3cret/1234.ts",
                                    "http://tv.example/live/<redacted>/<redacted>/1234.ts"},
                      RedactionCase{"GET /movie/Alice/p%40ss/77.mkv", "GET /movie/<redacted>/<redacted>/77.mkv"},
                      RedactionCase{"url https://p.example/series/u/p/9.mp4 done",
                                    "url https://p.example/series/<redacted>/<redacted>/9.mp4 done"},
                      RedactionCase{"http://p.example/timeshift/u/p/60/2024-01-01:10-00/5.ts",
                                    "http://p.example/timeshift/<redacted>/<redacted>/60/2024-01-01:10-00/5.ts"},
                      RedactionCase{"http://p.example/get.php?username=alice&password=s3cret&type=m3u",
                                    "http://p.example/get.php?username=<redacted>&password=<redacted>&type=m3u"},
                      RedactionCase{"player_api.php?Password=X&UserName=Y",
                                    "player_api.php?Password=<redacted>&UserName=<redacted>"},
                      RedactionCase{"key=1&mypassword=keep", "key=1&mypassword=keep"},
                      RedactionCase{"http://tv.example/live/channel.m3u8", "http://tv.example/live/channel.m3u8"},
                      RedactionCase{"buffering done", "buffering done"}));

TEST(LogLevelTest, TakesOnlyLibvlcsLevels) {
    EXPECT_EQ(logLevelFromRaw(0), LogLevel::debug);
    EXPECT_EQ(logLevelFromRaw(4), LogLevel::error);
    EXPECT_FALSE(logLevelFromRaw(1));
    EXPECT_FALSE(logLevelFromRaw(5));
    EXPECT_LT(LogLevel::notice, LogLevel::warning);
}

// Up to `limit` entries, or all until the stream ends.
std::vector<LogEntry> take(dispatch::AsyncStream<LogEntry>& stream, std::size_t limit = SIZE_MAX) {
    return dispatch::spawn(dispatch::mainExecutor(),
                           [&stream, limit]() -> dispatch::Task<std::vector<LogEntry>> {
                               std::vector<LogEntry> got;
                               while (got.size() < limit)
                                   if (auto e = co_await stream.next())
                                       got.push_back(std::move(*e));
                                   else
                                       break;
                               co_return got;
                           })
        .wait();
}

TEST(LogBroadcasterTest, InstallsOnlyWhileListenedToFiltersByLevelAndRedacts) {
    auto engine = std::make_shared<FakeNativeEngine>();
    auto instance = std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments());
    auto& queue = instance->logBroadcaster().reconciliation();
    queue.drain();
    EXPECT_FALSE(engine->log(3, "http", "nobody listens"));
    EXPECT_EQ(engine->logSinkInstalls, 0);

    auto warnings = instance->logStream(LogLevel::warning);
    auto all = instance->logStream(LogLevel::debug);
    auto errors = instance->logStream(LogLevel::error);
    queue.drain();
    EXPECT_EQ(engine->logSinkInstalls, 1);  // once for all three
    EXPECT_TRUE(engine->log(0, "ts", "pid 256"));
    EXPECT_TRUE(engine->log(4, "http", "cannot open http://h/live/bob/hunter2/1.ts"));
    EXPECT_TRUE(engine->log(1, nullptr, "not a libvlc level"));
    EXPECT_TRUE(engine->log(4, "vout", "buffer deadlock prevented"));
    EXPECT_TRUE(engine->log(4, "vout", "buffer deadlock prevented!"));
    EXPECT_TRUE(engine->log(4, "demux", "'hevc' is not supported"));
    EXPECT_TRUE(engine->log(2, "", "a notice"));
    const std::string longLine(1023, 'x');
    EXPECT_TRUE(engine->log(3, "main", longLine.c_str()));

    auto w = take(warnings, 5), a = take(all, 7), e = take(errors, 2);
    warnings.cancel();
    all.cancel();
    errors.cancel();
    queue.drain();
    EXPECT_EQ(engine->logSinkRemovals, 1);
    EXPECT_FALSE(engine->log(3, "http", "nobody listens again"));

    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0], (LogEntry{LogLevel::error, "cannot open http://h/live/<redacted>/<redacted>/1.ts", "http"}));
    EXPECT_EQ(w[1].level, LogLevel::warning);  // harmless: downgraded
    EXPECT_EQ(w[2].level, LogLevel::error);    // the same text with more after it is not
    EXPECT_EQ(w[3].level, LogLevel::warning);
    EXPECT_EQ(w[4].message.size(), 1023u);
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0].module, "ts");
    EXPECT_FALSE(a[5].module);
    // Downgraded lines do not reach a consumer of errors only.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].message, "buffer deadlock prevented!");
}

TEST(LogBroadcasterTest, ReleasingTheInstanceEndsTheStreamsAndRemovesTheCallback) {
    auto engine = std::make_shared<FakeNativeEngine>();
    auto instance = std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments());
    auto open = instance->logStream(LogLevel::debug);
    instance->logBroadcaster().reconciliation().drain();
    ASSERT_EQ(engine->logSinkInstalls, 1);
    instance.reset();
    EXPECT_FALSE(engine->log(3, "x", "after release"));
    EXPECT_TRUE(take(open).empty());
}

}  // namespace
}  // namespace tesmora
