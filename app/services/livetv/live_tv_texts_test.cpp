// The load error texts, the refresh triggers and their throttle, and programme staleness.

#include <gtest/gtest.h>

#include "app/services/foundation/iptv_error.h"
#include "app/services/livetv/live_tv_test_support.h"
#include "app/services/playlist/multi_playlist_error.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/error.h"

namespace orvane {
namespace {

using foundation::CodingKey;
using foundation::DecodingError;

// An exception that is neither a decoding, a URL nor an app error, which leaves loadErrorMessage
// nothing but its what() text to work from.
class PlainError final : public std::exception {
public:
    explicit PlainError(std::string t) : t_(std::move(t)) {}
    // The pointer refers to the string held in this object and is valid for as long as the
    // exception itself lives.
    const char* what() const noexcept override { return t_.c_str(); }

private:
    std::string t_;
};

// Each error is wrapped with make_exception_ptr, so nothing is thrown here and the function has to
// recover the concrete type from the pointer by itself.
TEST(LoadErrorMessage, Table) {
    // The failing address is the same for all codes, so the code alone accounts for the different
    // texts.
    auto url = [](int code) { return foundation::makeURLError(code, std::string_view("http://x.example/list.m3u")); };
    struct Case {
        std::exception_ptr error;
        std::string expected;
    };
    // Row 9 is looked up by index further down, so new rows belong after it. The last two rows
    // share a type and differ only in wording: a text about missing data is replaced by advice on
    // the cache, while any other text is passed through as it stands.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(DecodingError::typeMismatch("String", {CodingKey::key("name")}, "Expected text")),
         "Data type mismatch (expected String): Expected text\n\nThe playlist format may have changed."},
        {std::make_exception_ptr(DecodingError::valueNotFound("Int", {}, "Nothing there")),
         "Missing value (expected Int): Nothing there\n\nThe playlist data is incomplete."},
        {std::make_exception_ptr(DecodingError::keyNotFound(CodingKey::key("name"), {}, "No value for name")),
         "Missing required field 'name': No value for name\n\nThe playlist may be incomplete or using an "
         "unsupported format."},
        {std::make_exception_ptr(url(foundation::URLError::notConnectedToInternet)),
         "No internet connection.\n\nPlease check your network settings and try again."},
        {std::make_exception_ptr(url(foundation::URLError::timedOut)),
         "Connection timed out.\n\nThe server took too long to respond. Please try again."},
        {std::make_exception_ptr(url(foundation::URLError::cannotFindHost)),
         "Cannot find server.\n\nThe playlist URL may be incorrect or the server is offline."},
        {std::make_exception_ptr(url(foundation::URLError::cannotConnectToHost)),
         "Cannot connect to server.\n\nThe server may be down or blocking connections."},
        {std::make_exception_ptr(url(foundation::URLError::badURL)),
         "Invalid URL.\n\nThe playlist URL is malformed. Please check your configuration."},
        {std::make_exception_ptr(url(foundation::URLError::unsupportedURL)),
         "Unsupported URL.\n\nThe URL scheme is not supported."},
        {std::make_exception_ptr(PlainError("The data couldn't be read because it is missing.")),
         "Playlist data is missing or corrupted.\n\nThe cached data may be invalid. Try refreshing the playlist or "
         "clearing the cache in Settings."},
        {std::make_exception_ptr(PlainError("Something else")), "Something else"},
    };
    // The whole string is compared, including the blank line between what happened and the advice,
    // because the screens show it as one message.
    for (const auto& c : cases) EXPECT_EQ(LiveTVViewModel::loadErrorMessage(c.error), c.expected);
    // The cache text is 134 characters long.
    EXPECT_EQ(LiveTVViewModel::loadErrorMessage(cases[9].error).size(), 134u);
    // This code has no row in the table, so it stands for the URL errors that fall back to the
    // general text.
    auto other =
        LiveTVViewModel::loadErrorMessage(std::make_exception_ptr(url(foundation::URLError::networkConnectionLost)));
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. The rest of the text is left open, and the full message is printed on failure.
    EXPECT_EQ(other.rfind("Network error: ", 0), 0u) << other;
    // The hub's errors carry their advice; the app's errors their description alone.
    auto none = MultiPlaylistError::noPlaylistsConfigured();
    // Built from the error's own texts, so rewording them does not break the test. The description
    // has to exist because it is dereferenced; the suggestion may be absent, and then no blank
    // line is expected either.
    auto expected = *none.errorDescription() + (none.recoverySuggestion() ? "\n\n" + *none.recoverySuggestion() : "");
    EXPECT_EQ(LiveTVViewModel::loadErrorMessage(std::make_exception_ptr(none)), expected);
    auto app = IPTVError::networkTimeout();
    EXPECT_EQ(LiveTVViewModel::loadErrorMessage(std::make_exception_ptr(app)), *app.errorDescription());
}

// The raw strings are more than labels: the throttle's log lines contain them, as in the Channel
// Browser lines tested further down.
TEST(ProgramRefreshTrigger, RawValues) {
    const std::pair<ProgramRefreshTrigger, const char*> cases[] = {
        {ProgramRefreshTrigger::timer, "Timer"},
        {ProgramRefreshTrigger::overlayMenus, "Overlay Menus"},
        {ProgramRefreshTrigger::channelBrowser, "Channel Browser"},
        {ProgramRefreshTrigger::epgNotification, "EPG Notification"},
        {ProgramRefreshTrigger::manual, "Manual"},
        {ProgramRefreshTrigger::foregroundResync, "Foreground Resync"},
    };
    for (const auto& [trigger, raw] : cases) {
        EXPECT_EQ(toRaw(trigger), raw);
        // Reading the string back also shows that no two triggers share one; an unknown string
        // would give an empty optional and fail the comparison.
        EXPECT_EQ(programRefreshTriggerFromRaw(raw), trigger);
    }
    // Near misses in letter case are refused, so the lookup is exact and callers have to handle an
    // empty result.
    for (const char* bad : {"timer", "", "manual", "Overlay menus"})
        EXPECT_FALSE(programRefreshTriggerFromRaw(bad)) << bad;
    // The throttle keeps its records in maps keyed by this enum, so it has to be hashable and two
    // triggers must stay two entries.
    std::unordered_map<ProgramRefreshTrigger, int> keyed{{ProgramRefreshTrigger::channelBrowser, 1},
                                                         {ProgramRefreshTrigger::overlayMenus, 2}};
    EXPECT_EQ(keyed.size(), 2u);
}

// The fixture is a protected base: test bodies derive from this class and use its members
// unqualified, and each test gets a new clock, log and set of stores.
class ThrottleTest : public ::testing::Test, protected testing::LiveTVHarness {};

// Follows one model along the virtual clock. Time and category are remembered per trigger, and a
// changed category is looked at before the elapsed time. setup() is not needed, since the decision
// uses nothing from the hub.
TEST_F(ThrottleTest, NewCategoriesBypassTheThrottleAndRepeatsWaitForIt) {
    auto model = makeModel();
    using T = ProgramRefreshTrigger;
    // No record exists for this trigger yet, so News counts as new and passes.
    EXPECT_TRUE(model->shouldRunProgramRefresh(T::channelBrowser, "News", 20));
    EXPECT_TRUE(
        generalLogged("[EPG] 📺 New category 'News' detected for Channel Browser refresh – bypassing throttle."));
    // The same category comes back 5.5 s after the first run, well inside the 20 s throttle, so it
    // is refused and the log gives both figures with one decimal.
    clock.advance(std::chrono::milliseconds(5500));
    EXPECT_FALSE(model->shouldRunProgramRefresh(T::channelBrowser, "News", 20));
    EXPECT_TRUE(
        generalLogged("[EPG] ⏱️ Skipping Channel Browser refresh – last run was 5.5s ago (throttle=20.0s)."));
    // Still at 5.5 s, but Sport differs from the recorded News, so the throttle does not apply.
    EXPECT_TRUE(model->shouldRunProgramRefresh(T::channelBrowser, "Sport", 20));
    // The overlay trigger has a record of its own, so the browser's runs do not hold it back. The
    // second call repeats the category with no time elapsed and still passes, because a throttle
    // of 0 asks for no wait.
    EXPECT_TRUE(model->shouldRunProgramRefresh(T::overlayMenus, "Sport", 0));
    EXPECT_TRUE(model->shouldRunProgramRefresh(T::overlayMenus, "Sport", 0));
    // This makes exactly 20 s since the browser's Sport run at 5.5 s. Elapsed time equal to the
    // throttle is enough to pass.
    clock.advance(std::chrono::seconds(20));
    EXPECT_TRUE(model->shouldRunProgramRefresh(T::channelBrowser, "Sport", 20));
    // A playlist change empties the records: the next refresh runs unthrottled.
    model->resetStateForPlaylistChange();
    EXPECT_TRUE(model->lastProgramRefreshByTrigger.empty());
    EXPECT_TRUE(model->lastProgramRefreshCategoryByTrigger.empty());
}

// The time is passed in, so no clock is involved. A channel without programmes is not stale, as it
// has nothing that could have expired.
TEST(ProgramsAreStale, Table) {
    auto at = foundation::Date::fromTimeIntervalSince1970(1000);
    // Start and end are in seconds since 1970, on the same scale as the 1000 used for now.
    auto program = [](double start, double end) {
        EPGProgram p;
        p.startTime = foundation::Date::fromTimeIntervalSince1970(start);
        p.endTime = foundation::Date::fromTimeIntervalSince1970(end);
        return p;
    };
    struct Case {
        std::optional<EPGProgram> current, next;
        bool stale;
    };
    // Both limits are inclusive: at 1000 a programme ending at 1000 is over and one starting at
    // 1000 has begun, while 1001 changes either answer. In the last row the next programme ended
    // at 950, yet the result is false because the current one runs until 1100.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {program(900, 1000), std::nullopt, true},  // ends exactly now
        {program(900, 1001), std::nullopt, false},
        {std::nullopt, program(1000, 1100), true},  // the next one has begun
        {std::nullopt, program(1001, 1100), false},
        {program(900, 1100), program(900, 950), false},  // the current one decides
    };
    for (const auto& c : cases) {
        Channel ch;
        ch.currentProgram = c.current;
        ch.nextProgram = c.next;
        EXPECT_EQ(LiveTVViewModel::programsAreStale(ch, at), c.stale);
    }
}

}  // namespace
}  // namespace orvane
