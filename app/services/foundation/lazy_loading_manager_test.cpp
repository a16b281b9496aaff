/*
 * Checks the page loading of LazyLoadingManager against scripted libraries, without a server.
 * ScriptedLibrary hands out queued answers and notes each request as a line of text, and Fixture
 * joins it to a manager and a log capture. Most tests then queue answers, call load() and compare
 * offsets, flags, request lines and log lines. GatedLibrary instead holds a request open, for the
 * one test about the manager's lifetime.
 */
#include "app/services/foundation/lazy_loading_manager.h"

#include <deque>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/executor.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The manager template reads only the id of an item; the name is there to tell titles apart when a
// test fails.
struct Title {
    foundation::UUID id;
    std::string name;
};

// Puts the low 16 bits of n into the last two bytes, so equal numbers give equal ids and numbers
// from 0 to 65535 give different ones. For 300, byte 14 is 1 and byte 15 is 44.
foundation::UUID idOf(int n) {
    foundation::UUID::Bytes b{};
    b[15] = static_cast<std::uint8_t>(n);
    b[14] = static_cast<std::uint8_t>(n >> 8);
    return foundation::UUID(b);
}

// Covers the numbers from `from` up to, but without, from + count. Tests make repeats by
// overlapping ranges: titles(10, 20) holds 10 to 29, all of them already in titles(0, 30).
std::vector<Title> titles(int from, int count) {
    std::vector<Title> out;
    for (int i = from; i < from + count; ++i) out.push_back({idOf(i), "T" + std::to_string(i)});
    return out;
}

// A scripted library: each request takes the next answer.
class ScriptedLibrary final : public VODPageSource<Title> {
public:
    struct Answer {
        // The defaults let a test write just the page, or the page and a count as in {titles(0,
        // 20), 50}; failing answers spell out all three.
        Answer(std::vector<Title> page, std::optional<std::int64_t> recordedServed = std::nullopt, bool fails = false)
            : page(std::move(page)), recordedServed(recordedServed), fails(fails) {}
        std::vector<Title> page;
        std::optional<std::int64_t> recordedServed;  // what an add-on request records
        bool fails = false;
    };
    std::deque<Answer> answers;
    std::vector<std::string> requests;
    // The manager erases an entry from this map once it has read it, so a count left behind shows
    // that it was not looked up.
    std::map<std::string, std::int64_t> counts;

    dispatch::Task<std::vector<Title>> loadMovies(PlaylistSource, std::optional<std::string> categoryId, bool, bool,
                                                  std::int64_t limit, std::int64_t offset) override {
        co_return next("movies", categoryId, limit, offset);
    }
    dispatch::Task<std::vector<Title>> loadTVShows(PlaylistSource, std::optional<std::string> categoryId, bool, bool,
                                                   std::int64_t limit, std::int64_t offset) override {
        co_return next("shows", categoryId, limit, offset);
    }
    std::map<std::string, std::int64_t>& lastServedPageCounts() override { return counts; }

private:
    std::vector<Title> next(const char* kind, const std::optional<std::string>& category, std::int64_t limit,
                            std::int64_t offset) {
        // The request is noted before the answer is chosen, so failing ones are listed too.
        // "movies cat1 30@60" means a limit of 30 at offset 60, and "-" stands for no category.
        requests.push_back(std::string(kind) + " " + category.value_or("-") + " " + std::to_string(limit) + "@" +
                           std::to_string(offset));
        // A script that has run out gives empty pages and records no count, so a test with too few
        // answers sees its pagination end instead of an error.
        if (answers.empty()) return {};
        auto a = answers.front();
        answers.pop_front();
        // Thrown before a count is stored, so a failed request leaves nothing in the map for the
        // next one to pick up.
        if (a.fails) throw std::runtime_error("server said no");
        // Stored under the same key that fetchNextPage looks up, with the NUL-prefixed key
        // standing in when there is no category.
        if (a.recordedServed)
            counts[category.value_or(LazyLoadingManager<Title>::allCategoriesKey)] = *a.recordedServed;
        return a.page;
    }
};

// A manager with page size 30 and preload threshold 8, already given a source, a category and a
// type, because loadMore returns at once without a source or a type. Debug lines are captured as
// well, since the progress line of a page is logged at that level.
struct Fixture {
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true}};
    IPTVLogger logger{false};
    std::shared_ptr<ScriptedLibrary> library = std::make_shared<ScriptedLibrary>();
    std::shared_ptr<LazyLoadingManager<Title>> manager = LazyLoadingManager<Title>::make(30, 8, library, logger);

    Fixture(std::optional<std::string> category = "cat1", VODType type = VODType::movie) {
        PlaylistSource source;
        source.name = "Source";
        manager->currentSource = source;
        manager->currentCategoryId = std::move(category);
        manager->currentType = type;
    }
    // Blocks until the whole loadMore call has ended, which may cover up to three requests; a
    // failure comes out here as an exception.
    std::vector<Title> load() { return dispatch::syncWait(manager->loadMore()); }
    // Matches the text anywhere in a line, not just at its start: progress lines begin with an
    // emoji, before "LazyLoadingManager:".
    std::vector<std::string> lines(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& t : capture.texts()) {
            if (t.find(prefix) != std::string::npos) out.push_back(t);
        }
        return out;
    }
};

// With 30 titles and a threshold of 8, loading starts at index 30 - 8 = 22, so 21 is still too
// early. Index 0 of 1 would pass that test (0 is not below -7) but is turned down because indexes
// below 1 never load.
TEST(LazyLoadingManager, LoadTest) {
    Fixture f;
    struct Case {
        std::int64_t index, total;
        bool expected;
    };
    for (auto c :
         {Case{0, 1, false}, Case{21, 30, false}, Case{22, 30, true}, Case{29, 30, true}, Case{-1, 0, false}}) {
        EXPECT_EQ(f.manager->shouldLoadMore(c.index, c.total), c.expected) << c.index << "/" << c.total;
    }
    // Once the source is exhausted, even the last index asks for nothing.
    f.manager->hasMoreContent = false;
    EXPECT_FALSE(f.manager->shouldLoadMore(29, 30));
}

TEST(LazyLoadingManager, AFirstFullPage) {
    Fixture f;
    f.library->answers = {{titles(0, 30)}};
    EXPECT_EQ(f.load().size(), 30u);
    EXPECT_EQ(f.manager->state.nextOffset, 30);
    EXPECT_EQ(f.manager->state.loadedIds.size(), 30u);
    EXPECT_EQ(f.manager->state.consecutiveDuplicatePages + f.manager->state.consecutiveEmptyPages, 0);
    EXPECT_THAT(f.lines("LazyLoadingManager:"),
                ElementsAre("🔍 LazyLoadingManager: cat1 +30 of 30 served (offset now 30, total 30)"));
    EXPECT_THAT(f.library->requests, ElementsAre("movies cat1 30@0"));
    EXPECT_FALSE(f.manager->isLoadingMore.get());
}

TEST(LazyLoadingManager, DuplicatePagesAreSkippedAndThreeInARowEndPagination) {
    Fixture f;
    // The first load takes one page. The second takes the other three, as none brings a new id,
    // and the offset goes 30, 60, 80, 110: the third page holds 20 titles and so moves it by 20
    // only.
    f.library->answers = {{titles(0, 30)}, {titles(0, 30)}, {titles(10, 20)}, {titles(0, 30)}};
    f.load();
    // One call asks up to three times while nothing new comes.
    EXPECT_THAT(f.load(), IsEmpty());
    EXPECT_THAT(f.library->requests,
                ElementsAre("movies cat1 30@0", "movies cat1 30@30", "movies cat1 30@60", "movies cat1 30@80"));
    EXPECT_FALSE(f.manager->hasMoreContent.get());
    EXPECT_THAT(
        f.lines("pagination finished"),
        ElementsAre("LazyLoadingManager: cat1 pagination finished after 30 item(s), offset 110 \u2014 3 page(s) "
                    "with no new items"));
    // A finished category returns before the library is asked, so the request count stays at 4.
    EXPECT_THAT(f.load(), IsEmpty());
    EXPECT_EQ(f.library->requests.size(), 4u);
}

TEST(LazyLoadingManager, EmptyResponsesAndRecordedServedCounts) {
    struct Case {
        const char* name;
        std::vector<ScriptedLibrary::Answer> answers;
        int loads;
        std::int64_t offset;
        bool hasMore;
        std::vector<std::string> finished;
    };
    // One load can use several answers, because loadMore asks again while nothing new has come. In
    // the second case the second load meets the empty page, asks again and gets titles 30 to 59,
    // which clears the empty count and brings the offset to 60. In the last case the count of 0
    // makes one empty page, one short of the two that end it.
    const Case cases[] = {
        {"two empty pages in a row end it",
         {{titles(0, 30)}, {{}}, {{}}},
         2,
         30,
         false,
         {"LazyLoadingManager: cat1 pagination finished after 30 item(s), offset 30 \u2014 2 empty response(s)"}},
        {"one empty page between full ones does not", {{titles(0, 30)}, {{}}, {titles(30, 30)}}, 2, 60, true, {}},
        {"a recorded count larger than the page moves the offset by it", {{titles(0, 20), 50}}, 1, 50, true, {}},
        {"a recorded zero counts as empty but the titles still move it", {{titles(0, 20), 0}}, 1, 20, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.library->answers.assign(c.answers.begin(), c.answers.end());
        for (int i = 0; i < c.loads; ++i) f.load();
        EXPECT_EQ(f.manager->state.nextOffset, c.offset);
        EXPECT_EQ(f.manager->hasMoreContent.get(), c.hasMore);
        EXPECT_EQ(f.lines("pagination finished"), c.finished);
        EXPECT_THAT(f.library->counts, IsEmpty());  // read entries are removed
    }
}

TEST(LazyLoadingManager, WithoutCategoryTheAllKeyIsReadAndLogsSayAll) {
    Fixture f(std::nullopt, VODType::series);
    ASSERT_EQ(LazyLoadingManager<Title>::allCategoriesKey, std::string("\0all", 4));
    f.library->answers = {{titles(0, 5), 40}};
    f.library->counts["all"] = 7;  // a plain "all" category is another key
    EXPECT_EQ(f.load().size(), 5u);
    // The offset follows the recorded 40, not the 5 titles delivered, which proves that the count
    // was found under the key with the NUL.
    EXPECT_EQ(f.manager->state.nextOffset, 40);
    // The entry for plain "all" is neither read nor erased, while the one with the NUL is gone
    // after its use.
    EXPECT_EQ(f.library->counts.count("all"), 1u);
    EXPECT_EQ(f.library->counts.count(std::string("\0all", 4)), 0u);
    EXPECT_THAT(f.library->requests, ElementsAre("shows - 30@0"));
    EXPECT_THAT(f.lines("LazyLoadingManager:"),
                ElementsAre("🔍 LazyLoadingManager: all +5 of 40 served (offset now 40, total 5)"));
}

TEST(LazyLoadingManager, FailuresKeepTheOffsetAndTheText) {
    {
        Fixture f;
        // The request throws before recordPage is reached, so the offset stays 0 and the same page
        // can be asked for again.
        f.library->answers = {{{}, std::nullopt, true}};
        EXPECT_THROW(f.load(), std::runtime_error);
        EXPECT_EQ(f.manager->loadingError.get(), "server said no");
        EXPECT_EQ(f.manager->state.nextOffset, 0);
        EXPECT_TRUE(f.manager->hasMoreContent.get());
        EXPECT_FALSE(f.manager->isLoadingMore.get());
        EXPECT_EQ(f.lines("❌ IPTV Error: Unknown error: server said no").size(), 1u);
    }
    {
        // A duplicate page, then a failing second attempt: nothing gathered, so the call fails.
        Fixture f;
        f.library->answers = {{titles(0, 3)}, {titles(0, 3)}, {{}, std::nullopt, true}};
        f.load();
        EXPECT_THROW(f.load(), std::runtime_error);
        // The duplicate page still counted, so the offset is 3 + 3 = 6; the failed request added
        // nothing.
        EXPECT_EQ(f.manager->state.nextOffset, 6);
    }
}

TEST(LazyLoadingManager, ResetAfterExhaustionAndEpisodeContexts) {
    Fixture f;
    // The second load uses both empty answers and ends the category. The last answer is left for
    // the load after reset().
    f.library->answers = {{titles(0, 30)}, {{}}, {{}}, {titles(0, 30)}};
    f.load();
    f.load();
    ASSERT_FALSE(f.manager->hasMoreContent.get());
    f.manager->reset();
    EXPECT_TRUE(f.manager->hasMoreContent.get());
    EXPECT_EQ(f.load().size(), 30u);  // the same titles are new again
    // Back at offset 0, not 30: reset() clears the offset along with the ids.
    EXPECT_EQ(f.library->requests.back(), "movies cat1 30@0");

    // Episodes have no paged request, so the manager turns hasMoreContent off without asking the
    // library.
    Fixture episodes("cat1", VODType::episode);
    EXPECT_THAT(episodes.load(), IsEmpty());
    EXPECT_FALSE(episodes.manager->hasMoreContent.get());
    EXPECT_THAT(episodes.library->requests, IsEmpty());

    // Without a source loadMore returns an empty result before it touches any state.
    Fixture noSource;
    noSource.manager->currentSource.reset();
    EXPECT_THAT(noSource.load(), IsEmpty());
    EXPECT_THAT(noSource.library->requests, IsEmpty());
}

// A library whose page request waits until the test answers it.
class GatedLibrary final : public VODPageSource<Title> {
public:
    // Empty until a request has reached its await, so a set gate tells the test that the load is
    // truly in progress.
    std::optional<dispatch::Continuation<void>> gate;
    std::map<std::string, std::int64_t> counts;

    dispatch::Task<std::vector<Title>> loadMovies(PlaylistSource, std::optional<std::string>, bool, bool, std::int64_t,
                                                  std::int64_t) override {
        // Parks the request by storing its continuation; the page is returned only after the test
        // resumes it.
        co_await dispatch::withCheckedContinuation<void>(
            [this](dispatch::Continuation<void> c) { gate = std::move(c); });
        co_return titles(0, 3);
    }
    dispatch::Task<std::vector<Title>> loadTVShows(PlaylistSource source, std::optional<std::string> category, bool a,
                                                   bool b, std::int64_t limit, std::int64_t offset) override {
        return loadMovies(std::move(source), std::move(category), a, b, limit, offset);
    }
    std::map<std::string, std::int64_t>& lastServedPageCounts() override { return counts; }
};

// A screen that lets go of its manager while a page is on its way: the request keeps the manager
// until it ends, then the manager goes.
TEST(LazyLoadingManager, ARequestInFlightKeepsItsManager) {
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true}};
    IPTVLogger logger{false};
    auto library = std::make_shared<GatedLibrary>();
    auto manager = LazyLoadingManager<Title>::make(30, 8, library, logger);
    manager->currentSource = PlaylistSource{};
    manager->currentType = VODType::movie;
    std::vector<Title> delivered;
    // The lambda takes a raw pointer on purpose: a shared_ptr here would keep the manager alive by
    // itself and the test would prove nothing about loadMore.
    auto task = dispatch::spawn(dispatch::mainExecutor(), [m = manager.get(), &delivered]() -> dispatch::Task<void> {
        delivered = co_await m->loadMore();
    });
    // Runs the task up to the gate. Without this the load would not have started, and nothing
    // would hold the manager when the test lets go of it.
    dispatch::mainExecutor().drain();
    ASSERT_TRUE(library->gate);

    std::weak_ptr<LazyLoadingManager<Title>> watched = manager;
    // Drops the test's own reference; what is left are the copies that loadMore and fetchNextPage
    // hold in their coroutine frames.
    manager.reset();
    EXPECT_FALSE(watched.expired());
    library->gate->resume();
    dispatch::mainExecutor().drain();
    task.wait();
    EXPECT_EQ(delivered.size(), 3u);
    // The frames are gone once the task has ended, and their references with them, so the load
    // does not leak the manager.
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace orvane
