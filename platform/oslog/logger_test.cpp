#include "platform/oslog/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/foundation/file_locations.h"
#include "platform/oslog/log_capture.h"

namespace oslog {
namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ORVANE_LOG_DEBUG");
        resetDebugSwitches();
    }
    void TearDown() override {
        unsetenv("ORVANE_LOG_DEBUG");
        resetDebugSwitches();
    }
};

// Sends one file descriptor to a file for the lifetime of the object, to see what reaches it.
class Redirect {
public:
    Redirect(int fd, const std::filesystem::path& file) : fd_(fd), path_(file) {
        saved_ = ::dup(fd);
        int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, fd);
        ::close(out);
    }
    ~Redirect() { restore(); }
    std::string finish() {
        restore();
        std::string text;
        int in = ::open(path_.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        ::close(in);
        return text;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }
    int fd_;
    std::filesystem::path path_;
    int saved_ = -1;
};

TEST_F(LoggerTest, EachCallWritesItsLevel) {
    CaptureScope capture;
    Logger logger("com.orvane.test", "Levels");
    setDebugEnabled("com.orvane.test", "Levels", true);
    logger.debug("d");
    logger.trace("t");
    logger.info("i");
    logger.notice("n");
    logger.log("l");
    logger.warning("w");
    logger.error("e");
    logger.critical("c");
    logger.fault("f");
    logger.log(Level::info, "li");
    std::vector<CapturedLine> expected;
    const std::pair<Level, const char*> want[] = {
        {Level::debug, "d"}, {Level::debug, "t"}, {Level::info, "i"},  {Level::notice, "n"}, {Level::notice, "l"},
        {Level::error, "w"}, {Level::error, "e"}, {Level::fault, "c"}, {Level::fault, "f"},  {Level::info, "li"},
    };
    for (auto [level, text] : want) expected.push_back(CapturedLine{level, "com.orvane.test", "Levels", text, false});
    EXPECT_EQ(capture.lines(), expected);
}

TEST_F(LoggerTest, FormattedCallsAndVerbatimText) {
    CaptureScope capture;
    Logger logger("com.orvane.test", "Format");
    logger.info("Bulk-saved %ld playlist configurations", 3);
    logger.error("Keychain delete failed for playlist %s: %s", "A-1", "status -25308");
    logger.info("100% done, %s stays");  // no values: the text is written as it stands
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Bulk-saved 3 playlist configurations",
                                                         "Keychain delete failed for playlist A-1: status -25308",
                                                         "100% done, %s stays"}));
}

TEST_F(LoggerTest, DebugSwitchesPerSubsystemAndCategory) {
    struct Case {
        const char* name;
        void (*configure)();
        bool aOne, aTwo, bOne;
    };
    const Case cases[] = {
        {"off by default", [] {}, false, false, false},
        {"everywhere", [] { setDebugEnabled(true); }, true, true, true},
        {"one subsystem", [] { setDebugEnabled("com.a", true); }, true, true, false},
        {"one category", [] { setDebugEnabled("com.a", "One", true); }, true, false, false},
        {"switched back off",
         [] {
             setDebugEnabled("com.a", "One", true);
             setDebugEnabled("com.a", "One", false);
         },
         false, false, false},
        {"environment list",
         [] {
             setenv("ORVANE_LOG_DEBUG", "com.a:Two, com.b", 1);
             resetDebugSwitches();
         },
         false, true, true},
        {"environment everywhere",
         [] {
             setenv("ORVANE_LOG_DEBUG", "1", 1);
             resetDebugSwitches();
         },
         true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsetenv("ORVANE_LOG_DEBUG");
        resetDebugSwitches();
        c.configure();
        CaptureScope capture;
        Logger("com.a", "One").debug("a1");
        Logger("com.a", "Two").debug("a2");
        Logger("com.b", "One").debug("b1");
        Logger("com.b", "One").info("always");
        EXPECT_EQ(capture.contains("a1"), c.aOne);
        EXPECT_EQ(capture.contains("a2"), c.aTwo);
        EXPECT_EQ(capture.contains("b1"), c.bOne);
        EXPECT_TRUE(capture.contains("always"));
        EXPECT_EQ(Logger("com.a", "One").isEnabled(Level::debug), c.aOne);
        EXPECT_TRUE(Logger("com.a", "One").isEnabled(Level::info));
    }
}

TEST_F(LoggerTest, CaptureCanAskForSwitchedOffDebugLines) {
    CaptureScope plain;
    CaptureScope everything(CaptureOptions{.silence = true, .includeDisabledDebug = true});
    Logger logger("com.orvane.test", "Debug");
    EXPECT_TRUE(logger.isEnabled(Level::debug));
    logger.debug("🔍 %s", "candidates");
    EXPECT_TRUE(everything.contains("🔍 candidates"));
    EXPECT_TRUE(plain.lines().empty());
}

TEST_F(LoggerTest, NestedCapturesEachSeeEveryLineAndRedactionHappensBeforeCapture) {
    CaptureScope outer;
    Logger logger("com.orvane.test", "Nest");
    {
        CaptureScope inner;
        logger.info("first password=abc");
        EXPECT_EQ(inner.texts(), std::vector<std::string>{"first password=<redacted>"});
    }
    logger.info("second");
    print("printed token=xyz");
    ASSERT_EQ(outer.lines().size(), 3u);
    EXPECT_EQ(outer.lines()[2], (CapturedLine{Level::notice, "", "", "printed token=<redacted>", true}));
    EXPECT_EQ(outer.lines("com.orvane.test").size(), 2u);
    EXPECT_EQ(outer.lines("com.orvane.test", "Other").size(), 0u);
    EXPECT_EQ(outer.count(Level::info), 2u);
    outer.clear();
    EXPECT_TRUE(outer.lines().empty());
}

TEST_F(LoggerTest, StderrGetsOneRedactedLinePerEvent) {
    foundation::TemporaryDirectory dir;
    Redirect err(STDERR_FILENO, dir.path() / "stderr.txt");
    {
        CaptureScope watch(CaptureOptions{.silence = false, .includeDisabledDebug = true});
        Logger logger("com.orvane.test", "Sink");
        logger.error("line one\nline two Authorization: Bearer abcdefghijk");
        logger.debug("switched off");
    }
    {
        CaptureScope quiet;
        Logger("com.orvane.test", "Sink").error("silenced");
    }
    std::string text = err.finish();
    // "<yyyy-mm-dd hh:mm:ss.mmm+zzzz> <thread id> error [subsystem:category] text"
    const std::string shape = "9999-99-99 99:99:99.999+9999 ";
    ASSERT_GT(text.size(), shape.size()) << text;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '9')
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i]))) << text;
        else if (shape[i] == '+')
            EXPECT_TRUE(text[i] == '+' || text[i] == '-') << text;
        else
            EXPECT_EQ(text[i], shape[i]) << text;
    }
    std::size_t afterThread = text.find(' ', shape.size());
    ASSERT_NE(afterThread, std::string::npos);
    for (std::size_t i = shape.size(); i < afterThread; ++i)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i])));
    EXPECT_EQ(text.substr(afterThread),
              " error [com.orvane.test:Sink] line one\\nline two Authorization: Bearer <redacted>\n");
}

TEST_F(LoggerTest, PrintGoesToStdout) {
    foundation::TemporaryDirectory dir;
    Redirect out(STDOUT_FILENO, dir.path() / "stdout.txt");
    {
        CaptureScope watch(CaptureOptions{.silence = false});
        print("Now playing http://bob:pw@host/live.m3u8");
    }
    EXPECT_EQ(out.finish(), "Now playing http://<redacted>@host/live.m3u8\n");
}

TEST_F(LoggerTest, LinesFromManyThreadsArriveWhole) {
    CaptureScope capture;
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            Logger logger("com.orvane.test", "Threads");
            for (int i = 0; i < kLines; ++i) logger.info("thread %d line %d", t, i);
        });
    }
    for (auto& th : threads) th.join();
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const auto& l : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(l.text.c_str(), "thread %d line %d", &t, &i), 2) << l.text;
        EXPECT_EQ(i, next[t]++) << "lines of one thread keep their order";
    }
}

TEST(LogLevel, RawNames) {
    for (const auto& entry : kLevelNames) EXPECT_EQ(levelFromRaw(toRaw(entry.level)), entry.level);
    EXPECT_EQ(toRaw(Level::notice), "notice");
    EXPECT_FALSE(levelFromRaw("warning").has_value());
}

}  // namespace
}  // namespace oslog
