/*
 * Tests how a playback failure is classified and how repeated failures become retry delays,
 * fallback retries and a final message. The fixture feeds errors in sequence to one handler, so an
 * expectation depends on the calls before it in the same test. Time moves by hand through a test
 * clock, and captured log text shows which reset rule fired. The last two suites need no fixture:
 * they call static functions to check classification and wording apart from the retry count.
 */
#include "app/services/playback/playback_error_handler.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/services/foundation/iptv_error.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/error.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using Action = PlaybackRecoveryAction;
using U = foundation::URLError;
using Category = PlaybackErrorHandler::ErrorCategory;
using Severity = PlaybackErrorHandler::ErrorSeverity;

std::exception_ptr urlError(int code) { return std::make_exception_ptr(foundation::makeURLError(code)); }
std::exception_ptr avError(int code) {
    return std::make_exception_ptr(foundation::Error(kAVFoundationErrorDomain, code));
}

class PlaybackErrorHandlerTest : public ::testing::Test {
protected:
    PlaybackErrorHandlerTest() {
        channel.id = foundation::UUID::fromString("0A1B2C3D-0000-4000-8000-000000000001").value();
        channel.name = "News 24";
        channel.streamUrl = "http://example.test/live/1.ts";
    }
    // Blocks until the handler's task has finished, so the retry count is settled before the next
    // call. A test that needs a different channel calls the handler directly.
    Action handle(std::exception_ptr error) { return dispatch::syncWait(handler->handlePlaybackError(error, channel)); }
    void wait(double seconds) {
        clock.advance(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds)));
    }

    // The clock and the log capture are built before the handler and outlive it on teardown. The
    // handler is passed neither of them, so keep them declared above it.
    dispatch::TestClock clock;
    oslog::CaptureScope capture;
    std::shared_ptr<PlaybackErrorHandler> handler = PlaybackErrorHandler::make();
    Channel channel;
};

// The base delay doubles with each attempt: for an unknown host, 3 * 2^(n-1) gives 3, 6 and 12
// seconds. From the second attempt this kind asks for a fallback. A fourth failure yields a
// message that still reports 3 attempts, because it is not counted as a retry.
TEST_F(PlaybackErrorHandlerTest, BacksOffThenGivesUpAfterThreeRetries) {
    EXPECT_EQ(handle(urlError(U::cannotFindHost)), Action::retry(3, 1));
    EXPECT_EQ(handle(urlError(U::cannotFindHost)), Action::retryWithFallback(6, 2));
    EXPECT_EQ(handle(urlError(U::cannotFindHost)), Action::retryWithFallback(12, 3));
    auto last = handle(urlError(U::cannotFindHost));
    ASSERT_TRUE(last.errorMessage());
    EXPECT_EQ(last.errorMessage()->title, "Maximum Retries Exceeded");
    EXPECT_EQ(last.errorMessage()->description,
              "Unable to play News 24 after 3 attempts. The stream may be permanently unavailable.");
    EXPECT_EQ(last.errorMessage()->currentAttempt, 3);
    EXPECT_EQ(last.errorMessage()->maxAttempts, 3);
    EXPECT_FALSE(last.errorMessage()->isRetryable);
    EXPECT_TRUE(capture.contains("Handling playback error for channel News 24: " +
                                 foundation::makeURLError(U::cannotFindHost).localizedDescription()));
    EXPECT_TRUE(capture.contains("Error analysis for News 24: Network Error, severity: High"));
}

// Timeouts double from 2 seconds in the same way, but their second and third attempts do not ask
// for a fallback.
TEST_F(PlaybackErrorHandlerTest, TimeoutsStayPlainRetries) {
    EXPECT_EQ(handle(urlError(U::timedOut)), Action::retry(2, 1));
    EXPECT_EQ(handle(urlError(U::timedOut)), Action::retry(4, 2));
    EXPECT_EQ(handle(urlError(U::timedOut)), Action::retry(8, 3));
}

TEST_F(PlaybackErrorHandlerTest, QuietPeriodIsMeasuredFromThePreviousError) {
    handle(urlError(U::timedOut));
    handle(urlError(U::timedOut));
    wait(299);
    // After 299 seconds the count still stands, so this is attempt 3 with 2 * 4 = 8 seconds. This
    // error is also the new reference point: the 301 seconds that follow run from here and are
    // enough to start again at attempt 1.
    EXPECT_EQ(handle(urlError(U::timedOut)), Action::retry(8, 3));
    EXPECT_FALSE(capture.contains("Reset retry count for channel News 24 due to time interval"));
    wait(301);
    EXPECT_EQ(handle(urlError(U::timedOut)), Action::retry(2, 1));
    EXPECT_TRUE(capture.contains("Reset retry count for channel News 24 due to time interval"));
}

TEST_F(PlaybackErrorHandlerTest, SustainedPlaybackForgivesEarlierRetries) {
    handle(urlError(U::networkConnectionLost));
    handle(urlError(U::networkConnectionLost));
    // Playback resumed but failed again quickly: the count goes on.
    dispatch::syncWait(handler->playbackDidStart(channel));
    wait(10);
    // Ten seconds of playback do not clear the two earlier failures. Both waits in this test are
    // far below the 299 seconds that leave a count standing, so the later reset comes from the
    // playback rule and not from the quiet period.
    EXPECT_EQ(handle(urlError(U::networkConnectionLost)), Action::retryWithFallback(8, 3));
    // This time it played for a minute before failing: a fresh start.
    dispatch::syncWait(handler->playbackDidStart(channel));
    wait(60);
    EXPECT_EQ(handle(urlError(U::networkConnectionLost)), Action::retry(2, 1));
    EXPECT_TRUE(capture.contains("Reset retry count for channel News 24 after sustained playback"));
}

// An error that cannot be retried neither advances nor clears the count: timeout, bad URL, timeout
// gives attempt 1, a message, then attempt 2 with 4 seconds.
TEST_F(PlaybackErrorHandlerTest, NonRetryableErrorsShowTheirMessageAndKeepTheCount) {
    handle(urlError(U::timedOut));
    auto bad = handle(urlError(U::badURL));
    ASSERT_TRUE(bad.errorMessage());
    // The whole message is compared, so the order of the suggestions matters. Both attempt numbers
    // are 0 here, unlike the 3 of 3 reported when retries run out.
    EXPECT_EQ(*bad.errorMessage(),
              (PlaybackErrorMessage{"Invalid Stream",
                                    "The stream URL for News 24 is not valid or accessible.",
                                    {"Contact your IPTV provider", "Check if your subscription is active",
                                     "Try refreshing your playlist", "Verify the channel is still available"},
                                    false,
                                    0,
                                    0}));
    EXPECT_EQ(handle(urlError(U::timedOut)), Action::retry(4, 2));
    auto cancelled = handle(urlError(U::cancelled));
    EXPECT_EQ(cancelled.errorMessage()->title, "Playback Cancelled");
    EXPECT_EQ(cancelled.errorMessage()->description, "Playback was cancelled by the user.");
}

// The retry key joins channel id and stream address, so the same id with a backup address starts
// at attempt 1 although a failure is already counted for the first address.
TEST_F(PlaybackErrorHandlerTest, RetriesCountPerChannelAndStreamAddress) {
    handle(urlError(U::timedOut));
    auto other = channel;
    other.streamUrl = "http://example.test/live/1-backup.ts";
    EXPECT_EQ(dispatch::syncWait(handler->handlePlaybackError(urlError(U::timedOut), other)), Action::retry(2, 1));
    EXPECT_EQ(PlaybackErrorHandler::retryKey(channel),
              "0A1B2C3D-0000-4000-8000-000000000001_http://example.test/live/1.ts");
}

TEST(PlaybackErrorAnalysisTest, Table) {
    struct Case {
        std::exception_ptr error;
        PlaybackErrorHandler::ErrorAnalysis expected;
    };
    // Plain exceptions are sorted by words in their text, whatever the letter case, so "The
    // NETWORK went away" becomes network. An empty text and a code such as -12000 both end as
    // unknown, retryable after 1 second.
    const std::vector<Case> cases = {
        {avError(-11801), {Category::resourceExhausted, Severity::high, false, 0}},
        {avError(-11804), {Category::resourceUnavailable, Severity::high, true, 3}},
        {avError(-11808), {Category::hardwareError, Severity::high, true, 4}},
        {avError(-11812), {Category::streamInterrupted, Severity::medium, true, 2}},
        {avError(-11813), {Category::formatError, Severity::medium, false, 0}},
        {avError(-12000), {Category::unknown, Severity::medium, true, 1}},
        {urlError(U::notConnectedToInternet), {Category::network, Severity::critical, true, 4}},
        {urlError(U::unsupportedURL), {Category::formatError, Severity::high, false, 0}},
        {urlError(U::badServerResponse), {Category::serverError, Severity::medium, true, 2}},
        {urlError(U::userAuthenticationRequired), {Category::authentication, Severity::high, false, 0}},
        {urlError(U::secureConnectionFailed), {Category::network, Severity::medium, true, 1}},
        {std::make_exception_ptr(IPTVError::networkError(foundation::makeURLError(U::timedOut))),
         {Category::network, Severity::high, true, 2}},
        {std::make_exception_ptr(IPTVError::streamUnavailable("gone")),
         {Category::invalidStream, Severity::high, false, 0}},
        {std::make_exception_ptr(IPTVError::streamGeoblocked()), {Category::accessDenied, Severity::high, false, 0}},
        {std::make_exception_ptr(IPTVError::cacheFull()), {Category::unknown, Severity::medium, true, 1}},
        {std::make_exception_ptr(std::runtime_error("The NETWORK went away")),
         {Category::network, Severity::high, true, 1}},
        {std::make_exception_ptr(std::runtime_error("read timeout")), {Category::timeout, Severity::medium, true, 2}},
        {std::make_exception_ptr(std::runtime_error("")), {Category::unknown, Severity::medium, true, 1}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto a = PlaybackErrorHandler::analyze(cases[i].error);
        EXPECT_EQ(a.category, cases[i].expected.category) << i;
        EXPECT_EQ(a.severity, cases[i].expected.severity) << i;
        EXPECT_EQ(a.isRetryable, cases[i].expected.isRetryable) << i;
        // The delay has no meaning for an error that is not retried, so the zeros in those rows
        // are placeholders and go unchecked.
        if (a.isRetryable) {
            EXPECT_EQ(a.baseDelay, cases[i].expected.baseDelay) << i;
        }
    }
}

// A category has two titles: message() supplies the one for the viewer, title() the one for the
// log.
TEST(PlaybackErrorMessageTest, TitlesDifferFromLogTitles) {
    EXPECT_EQ(PlaybackErrorHandler::message(Category::resourceExhausted, "X").title, "Device Resources Low");
    EXPECT_EQ(PlaybackErrorHandler::title(Category::resourceExhausted), "Resource Exhausted");
    EXPECT_EQ(PlaybackErrorHandler::message(Category::playbackFailure, "X").title, "Playback Failed");
    EXPECT_EQ(PlaybackErrorHandler::message(Category::formatError, "X").suggestions.back(),
              "Switch to VeyraEngine in Player Settings — it plays most formats");
    EXPECT_EQ(PlaybackErrorHandler::message(Category::unknown, "X").description,
              "An unexpected error occurred while trying to play X.");
}

}  // namespace
}  // namespace orvane
