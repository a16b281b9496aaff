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

TEST(LogBroadcasterTest, InstallsOnlyWhileListenedToFiltersByLevelAndRedacts) {
    auto engine = std::make_shared<FakeNativeEngine>();
    auto instance = std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments());
    EXPECT_FALSE(engine->log(3, "http", "nobody listens"));

    std::vector<LogEntry> warnings, all;
    {
        auto a = instance->logStream(LogLevel::warning, [&](const LogEntry& e) { warnings.push_back(e); });
        auto b = instance->logStream(LogLevel::debug, [&](const LogEntry& e) { all.push_back(e); });
        EXPECT_TRUE(engine->log(0, "ts", "pid 256"));
        EXPECT_TRUE(engine->log(4, "http", "cannot open http://h/live/bob/hunter2/1.ts"));
        EXPECT_TRUE(engine->log(1, nullptr, "not a libvlc level"));
        a.cancel();
        EXPECT_TRUE(engine->log(3, "", "still listened to"));
    }
    EXPECT_FALSE(engine->log(3, "http", "nobody listens again"));

    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], (LogEntry{LogLevel::error, "cannot open http://h/live/<redacted>/<redacted>/1.ts", "http"}));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].module, "ts");
    EXPECT_FALSE(all[2].module);
}

}  // namespace
}  // namespace tesmora
