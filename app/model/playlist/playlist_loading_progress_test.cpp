/*
 * Checks the starting state of a load record, its progress ratio and the error carried by a failed
 * phase. Times are compared as bounds and ids for inequality, because both are created anew on
 * each construction.
 */
#include "app/model/playlist/playlist_loading_progress.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvane {
namespace {

TEST(LoadingProgressTest, NewRecordStartsConnectingWithNothingDone) {
    auto playlist = *foundation::UUID::fromString("C0FFEE00-0000-4000-8000-000000000001");
    // Taken before the record is built, so it is a lower bound for the start time.
    auto before = foundation::Date::now();
    PlaylistLoadingProgress p(playlist, "Family");
    EXPECT_TRUE(p.phase.is<PlaylistLoadingProgress::LoadingPhase::Connecting>());
    EXPECT_EQ(p.overallProgress(), 0);
    EXPECT_EQ(p.playlistId, playlist);
    EXPECT_TRUE(p.errors.empty());
    EXPECT_GE(p.startTime, before);
    EXPECT_NE(PlaylistLoadingProgress(playlist, "Family").id, p.id);
}

TEST(LoadingProgressTest, OverallProgressIsProcessedOverExpected) {
    struct Case {
        std::int64_t channels, totalChannels, movies, totalMovies, shows, totalShows;
        double expected;
    };
    // The second row is (300 + 50 + 0) / (300 + 100 + 100) = 0.7, which shows that the kinds are
    // weighted by their totals. In the last row 10 - 20 gives a total of -10.
    const Case cases[] = {
        {50, 100, 0, 0, 0, 0, 0.5}, {300, 300, 50, 100, 0, 100, 0.7}, {5, 0, 3, 0, 1, 0, 0},  // nothing expected
        {20, 10, 0, 0, 0, 0, 2.0},                                                            // not clamped
        {0, 10, 0, -20, 0, 0, 0},  // a non-positive total gives 0
    };
    for (const auto& c : cases) {
        PlaylistLoadingProgress p(foundation::UUID(), "p");
        p.channelsProcessed = c.channels;
        p.totalChannels = c.totalChannels;
        p.moviesProcessed = c.movies;
        p.totalMovies = c.totalMovies;
        p.tvShowsProcessed = c.shows;
        p.totalTVShows = c.totalShows;
        EXPECT_DOUBLE_EQ(p.overallProgress(), c.expected);
    }
}

TEST(LoadingProgressTest, FailedPhaseCarriesItsError) {
    PlaylistLoadingProgress p(foundation::UUID(), "p");
    p.phase = PlaylistLoadingProgress::LoadingPhase::failed(std::make_exception_ptr(std::runtime_error("offline")));
    // Stops the test here if the phase is wrong, since rethrowing a null exception pointer is
    // undefined behaviour.
    ASSERT_TRUE(p.phase.is<PlaylistLoadingProgress::LoadingPhase::Failed>());
    try {
        std::rethrow_exception(p.phase.failedError());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "offline");
    }
    EXPECT_EQ(PlaylistLoadingProgress::LoadingPhase::completed().failedError(), nullptr);

    // Identical type and text, so only the generated ids can tell the two apart.
    LoadingError a(LoadingError::ErrorType::network, "The request timed out.");
    LoadingError b(LoadingError::ErrorType::network, "The request timed out.");
    EXPECT_NE(a.id, b.id);
    EXPECT_LE(a.timestamp, foundation::Date::now());
}

}  // namespace
}  // namespace orvane
