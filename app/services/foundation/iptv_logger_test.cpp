/*
 * Checks the logger by capturing what reaches the log and comparing level, category and text of
 * the lines in order. The fixture sets up the capture and a logger with the verbose switch off,
 * and lines() turns the capture into comparable values. The timer test replaces the clock with a
 * virtual one, and the switch test works on defaults under a temporary directory. URL masking
 * needs no fixture and is checked with a table of inputs and results.
 */
#include "app/services/foundation/iptv_logger.h"

#include <gtest/gtest.h>

#include "app/services/foundation/iptv_error.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using oslog::CapturedLine;
using oslog::Level;

// The parts of a captured line that the tests compare. The defaulted equality lets a whole vector
// be compared in one EXPECT_EQ, so a missing, extra or reordered line fails as well.
struct Line {
    Level level;
    std::string category;
    std::string text;
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints readable lines with it;
// without it the report would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << oslog::toRaw(l.level) << " [" << l.category << "] " << l.text;
}

// capture is declared before logger, so it is built first and destroyed last, and covers the
// logger's whole life.
class IPTVLoggerTest : public ::testing::Test {
protected:
    std::vector<Line> lines() const {
        std::vector<Line> out;
        // The filter is the subsystem and not the logger object, so a second IPTVLogger built
        // inside a test is captured too.
        for (const CapturedLine& l : capture.lines("com.Orvane.iptv")) out.push_back({l.level, l.category, l.text});
        return out;
    }

    // Several tests expect debug lines, such as navigation and the timer's start, so the capture
    // asks for debug output as well.
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true}};
    IPTVLogger logger{false};
};

// The two errors cover both shapes: invalidURL brings no failure reason and gives two lines, while
// networkTimeout has a reason and a suggestion and gives three. Only the second call passes a
// context.
TEST_F(IPTVLoggerTest, LogErrorWritesTwoOrThreeLines) {
    logger.logError(IPTVError::invalidURL("x"));
    logger.logError(IPTVError::networkTimeout(), std::string("XtreamClient"));
    EXPECT_EQ(lines(), (std::vector<Line>{
                           {Level::error, "Error", "❌ IPTV Error: Invalid URL: x"},
                           {Level::info, "Error", "   Suggestion: Verify the URL format and try again."},
                           {Level::error, "Error", "❌ IPTV Error in XtreamClient: Network request timed out"},
                           {Level::error, "Error", "   Reason: The request took too long to complete"},
                           {Level::info, "Error", "   Suggestion: Check your internet connection and try again."},
                       }));
}

TEST_F(IPTVLoggerTest, FixedShapes) {
    // The percent sign checks that a message is printed as text and not read as a format.
    logger.logErrorMessage("disk 100% full");
    logger.logCacheStore("movies_1", "VODContent", 2048);
    // The error arrives as a std::exception, yet the line must still show the IPTVError's own
    // description.
    logger.logCacheError("store", IPTVError::cacheFull());
    logger.logCacheEviction("a.cache", "Metadata", "Expired");
    // With no previous channel the source reads "App Start"; the next call has one and shows it
    // with the "Channel: " prefix.
    logger.logChannelNavigation(std::nullopt, "BBC One");
    logger.logChannelNavigation(std::string("BBC One"), "ITV");
    logger.logUIError("XtreamCodesClient", "bad");
    // warning adds its sign without looking at the message, so text that already begins with one
    // shows two.
    logger.warning("⚠️ twice");
    logger.debug("probe");
    logger.info("Retrying API request in 2.0 seconds...");
    // Names a category, while the call before it relies on the default, so one line lands in
    // "Streaming" and the other in "General".
    logger.info("tuned", IPTVLogger::Category::streaming);
    EXPECT_EQ(lines(), (std::vector<Line>{
                           {Level::error, "Error", "❌ IPTV Error: disk 100% full"},
                           {Level::error, "Error", " ❌ IPTV Error  : disk 100% full"},
                           {Level::info, "Cache", "💾 Cached VODContent: movies_1 - Size: 2048 bytes"},
                           {Level::error, "Cache", "❌ Cache error during store: Cache storage is full"},
                           {Level::info, "Cache", "🗑️ Cache evicted Metadata: a.cache - Reason: Expired"},
                           {Level::debug, "UI", "🧭 Navigation: App Start → Channel: BBC One"},
                           {Level::debug, "UI", "🧭 Navigation: Channel: BBC One → Channel: ITV"},
                           {Level::error, "UI", "❌ UI error in XtreamCodesClient: bad"},
                           {Level::error, "General", "⚠️ ⚠️ twice"},
                           {Level::debug, "General", "🔍 probe"},
                           {Level::info, "General", "Retrying API request in 2.0 seconds..."},
                           {Level::info, "Streaming", "tuned"},
                       }));
}

TEST_F(IPTVLoggerTest, PortalClientLines) {
    // A whole number of seconds keeps its decimal, so 1.0 is expected as "1.0" and not as "1".
    logger.logRetry(1.0);
    logger.logRateLimitWait(2.5);
    logger.logEmptyArrayAsNoData("get_live_streams");
    logger.logConnectionRejected("get_vod_streams");
    // Without a value the line reads "0s"; the next call passes 12 and reads "12s".
    logger.logRateLimited("get_series", std::nullopt);
    logger.logRateLimited("get_series", 12);
    logger.logVODSingleItem();
    EXPECT_EQ(
        lines(),
        (std::vector<Line>{
            {Level::info, "General", "Retrying API request in 1.0 seconds..."},
            {Level::info, "General", "Rate limited, waiting 2.5 seconds before retry..."},
            {Level::error, "General", "⚠️ ⚠️ get_live_streams returned an empty array - treating as no data"},
            {Level::error, "General",
             "⚠️ ⚠️ Server rejected get_vod_streams with auth:0 (likely max_connections limit reached)"},
            {Level::error, "General", "⚠️ ⚠️ Rate limited (429) for endpoint: get_series. Retry-After: 0s"},
            {Level::error, "General", "⚠️ ⚠️ Rate limited (429) for endpoint: get_series. Retry-After: 12s"},
            {Level::info, "General", "📝 VOD response is single item - converting to array"},
        }));
}

// Counts how often the message is built, because a missing log line alone would not show that the
// work was skipped.
TEST_F(IPTVLoggerTest, VerboseOnlyBuildsItsMessageWhenSwitchedOn) {
    int built = 0;
    // Captures built by reference, so each run of the lambda is seen by the test.
    auto build = [&] {
        ++built;
        return std::string("expensive");
    };
    logger.verbose(build);
    // Goes through verbose inside the logger, so it must be silent here too.
    logger.logCandidatesRecomputed(3, 7);
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(lines().empty());

    // The switch is fixed at construction, so turning it on takes a second logger; its lines reach
    // the fixture's capture through the shared subsystem.
    IPTVLogger verbose(true);
    verbose.verbose(build, IPTVLogger::Category::streaming);
    verbose.logCandidatesRecomputed(3, 7);
    // No category is given, so the line falls under "Streaming", the default of this method alone
    // among the two traces.
    verbose.logTrackDecision("audio", {"language match", "channels 6"});
    // Only the direct verbose call uses build; the two trace methods bring their own lambdas, so
    // the count stops at 1.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(lines(), (std::vector<Line>{
                           {Level::debug, "Streaming", "🔍 expensive"},
                           {Level::debug, "General",
                            "🔍 [unifiedcontinuewatching] recomputed 3 continue-watching candidate(s) at revision 7."},
                           {Level::debug, "Streaming", "🔍 [TrackSelect] audio decision: language match; channels 6"},
                       }));
}

// Calls readVerboseSwitch and not shared(), whose switch is read once for the process and could
// not show the change from false to true.
TEST(IPTVLoggerSwitchTest, VerboseSwitchComesFromStandardDefaults) {
    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root(dir.path());
    // Comes after the file root is set and before the first read, which expects the key to be
    // absent.
    foundation::UserDefaults::resetForTesting();
    EXPECT_FALSE(IPTVLogger::readVerboseSwitch());
    foundation::UserDefaults::standard().set("OrvaneVerboseLogging", true);
    EXPECT_TRUE(IPTVLogger::readVerboseSwitch());
    // Resets again while the temporary directory and file root are still in scope, so the value
    // set above is not left for later tests.
    foundation::UserDefaults::resetForTesting();
}

TEST_F(IPTVLoggerTest, PerformanceTimerLogsStopAndRelease) {
    // Must exist before the first timer, whose constructor reads the clock. Time then moves only
    // through advance, which makes the durations exact.
    dispatch::ScopedVirtualClock clock;
    {
        // The inner block ends the timer's life before the lines are read. It is stopped at 1.5 s,
        // and after another 0.25 s its release logs 1.750, counted from the start.
        auto timer = logger.startPerformanceTracking("Cache cleanup");
        clock.advance(std::chrono::milliseconds(1500));
        EXPECT_DOUBLE_EQ(timer->stop(), 1.5);
        clock.advance(std::chrono::milliseconds(250));
    }
    {
        // Never stopped, so only the start line and the automatic one appear; 2000 microseconds
        // are 0.002 s, still visible with three decimals.
        auto unstopped = logger.startPerformanceTracking("Load");
        clock.advance(std::chrono::microseconds(2000));
    }
    EXPECT_EQ(lines(), (std::vector<Line>{
                           {Level::debug, "Performance", "⏱️ Performance tracking started: Cache cleanup"},
                           {Level::info, "Performance", "⏱️ Performance - Cache cleanup: 1.500s"},
                           {Level::debug, "Performance", "⏱️ Performance (auto) - Cache cleanup: 1.750s"},
                           {Level::debug, "Performance", "⏱️ Performance tracking started: Load"},
                           {Level::debug, "Performance", "⏱️ Performance (auto) - Load: 0.002s"},
                       }));
}

// Each row is an input and its exact result. Percent-encoded pieces show that the path is split as
// written: decoding "p%2Fw" first would add a slash and so a fourth piece. In "12a4.ts" the file
// name is no stream id, but with four pieces that is not asked. Slashes in a query, as in
// "u=1/2/3", do not count as path pieces, and the row with a space in it is not accepted as a URL,
// so it comes back as it was.
TEST(RedactURLCredentialsTest, Table) {
    struct Row {
        std::string input;
        std::string expected;
    };
    const Row rows[] = {
        {"http://host:8080/live/alice/s3cret/1234.ts", "http://host:8080/live/••••/••••/1234.ts"},
        {"http://host/movie/alice/s3cret/99.mkv?token=1#t", "http://host/movie/••••/••••/99.mkv?token=1#t"},
        {"http://host/series/alice/s3cret/7.mp4", "http://host/series/••••/••••/7.mp4"},
        // any file name, not only a stream id
        {"http://host/live/alice/s3cret/index.m3u8", "http://host/live/••••/••••/index.m3u8"},
        {"http://host/live/alice/s3cret/12a4.ts", "http://host/live/••••/••••/12a4.ts"},
        // more pieces: only the second and third
        {"http://h/a/b/c/d/12", "http://h/a/••••/••••/d/12"},
        {"http://h/timeshift/alice/s3cret/120/2024-01-01:10-00/55.ts",
         "http://h/timeshift/••••/••••/120/2024-01-01:10-00/55.ts"},
        // three pieces: user and password in front of an id, or behind a kind
        {"http://host:8080/alice/s3cret/1234", "http://host:8080/••••/••••/1234"},
        {"http://host/play/alice/s3cret/", "http://host/play/••••/••••"},
        {"http://host/a/b/c", "http://host/a/••••/••••"},
        // empty pieces are dropped and the path written with single slashes
        {"http://h//live/alice/s3cret/12", "http://h/live/••••/••••/12"},
        {"http://host/live/alice/s3cret/1234/", "http://host/live/••••/••••/1234"},
        {"http://host//a//b/", "http://host/a/b"},
        {"http://host//1234", "http://host/1234"},
        {"HTTP://Host/alice/s3cret/12", "HTTP://Host/••••/••••/12"},
        {"http://host/al%40ice/p%2Fw/7.ts", "http://host/••••/••••/7.ts"},
        // one or two pieces: nothing to mask
        {"http://host/s3cret/1234", "http://host/s3cret/1234"},
        {"http://host/a", "http://host/a"},
        {"test-source", "test-source"},
        {"lists//b/", "lists/b"},
        {"http://host", "http://host"},
        {"http://host/", "http://host/"},
        // account query items
        {"https://host/alice/s3cret/1234.m3u8?username=alice#x", "https://host/••••/••••/1234.m3u8?username=••••#x"},
        {"http://host/get.php?username=alice&password=s3cret&type=m3u_plus",
         "http://host/get.php?username=••••&password=••••&type=m3u_plus"},
        {"http://host/?u=1/2/3&password=", "http://host/?u=1/2/3&password="},
        // not a URL
        {"http://host/live/alice/s 3cret/1.ts", "http://host/live/alice/s 3cret/1.ts"},
        {"not a url at all", "not a url at all"},
        {"", ""},
    };
    // EXPECT_EQ lets the loop go on after a failure, and the input is printed with it to tell
    // which row failed.
    for (const auto& row : rows) EXPECT_EQ(redactURLCredentials(row.input), row.expected) << row.input;
}

}  // namespace
}  // namespace orvane
