/*
 * Drives retrieveImageOnce with a fake downloader to check that the caller resumes once and that
 * cancelling reaches the download. The fake keeps the completion it is given, so a test decides
 * whether it runs inside retrieveImage, later, or twice. Tasks are spawned on the main executor
 * and moved forward by drain or syncWait.
 */
#include "app/services/foundation/one_shot_image_request.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct FakeTask final : ImageDownloadTask {
    int cancels = 0;
    void cancel() override { ++cancels; }
};

// A downloader whose completion the test calls, now or later.
struct FakeDownloader final : ImageDownloading<std::string, int> {
    std::function<void(std::optional<std::string>)> completion;
    std::shared_ptr<FakeTask> task = std::make_shared<FakeTask>();
    std::optional<std::vector<int>> seenOptions;
    std::function<void()> beforeReturn;  // runs inside retrieveImage, after the completion is known
    std::optional<std::string> completeSynchronously;

    std::shared_ptr<ImageDownloadTask> retrieveImage(const foundation::URL&,
                                                     const std::optional<std::vector<int>>& options,
                                                     std::function<void(std::optional<std::string>)> done) override {
        seenOptions = options;
        // Stored before either hook below runs, because both act while retrieveImage has not yet
        // returned its task.
        completion = std::move(done);
        if (completeSynchronously) completion(*completeSynchronously);
        if (beforeReturn) beforeReturn();
        return task;
    }
};

const foundation::URL poster = *foundation::URL::fromString("https://img.test/poster.jpg");

TEST(OneShotImageRequest, ResumesOnceWithTheImage) {
    FakeDownloader d;
    auto h =
        dispatch::spawn(dispatch::mainExecutor(), [&] { return retrieveImageOnce(d, poster, std::vector<int>{7}); });
    // Runs the spawned body up to its suspension, so the fake now holds the completion.
    dispatch::mainExecutor().drain();
    ASSERT_TRUE(d.completion);
    EXPECT_EQ(d.seenOptions, std::vector<int>{7});
    d.completion(std::string("pixels"));
    d.completion(std::string("again"));  // a second completion does nothing
    EXPECT_EQ(dispatch::syncWait(h), "pixels");
    EXPECT_EQ(d.task->cancels, 0);
}

TEST(OneShotImageRequest, ASynchronousCompletionNeverCancelsTheTaskStoredAfter) {
    FakeDownloader d;
    d.completeSynchronously = std::string("cached");
    auto h = dispatch::spawn(dispatch::mainExecutor(), [&] { return retrieveImageOnce(d, poster); });
    EXPECT_EQ(dispatch::syncWait(h), "cached");
    // The completion took the continuation before attach ran, so attach kept no task and this late
    // cancel has nothing to reach.
    h.cancel();
    EXPECT_EQ(d.task->cancels, 0);
}

TEST(OneShotImageRequest, CancellingCancelsTheDownloadAndTheCallerGetsNothing) {
    // Covers both orders: with false the task is already attached and cancel() calls it directly;
    // with true no task is stored yet, so cancel() only sets the flag and attach() cancels the
    // task on return.
    for (bool beforeTheTaskIsReturned : {false, true}) {
        FakeDownloader d;
        dispatch::TaskHandle<std::optional<std::string>> h;
        // Captures h by reference, so h must be assigned before the body runs; the drain below
        // comes after that assignment.
        if (beforeTheTaskIsReturned) d.beforeReturn = [&] { h.cancel(); };
        h = dispatch::spawn(dispatch::mainExecutor(), [&] { return retrieveImageOnce(d, poster); });
        dispatch::mainExecutor().drain();
        if (!beforeTheTaskIsReturned) h.cancel();
        // Exactly one cancel in either order: the flag and the stored task must not both trigger
        // one.
        EXPECT_EQ(d.task->cancels, 1) << beforeTheTaskIsReturned;
        EXPECT_FALSE(h.isDone());  // the downloader's report resumes it, not the cancel
        // Plays the downloader's report of a cancelled retrieval; without it the caller would stay
        // suspended.
        d.completion(std::nullopt);
        EXPECT_EQ(dispatch::syncWait(h), std::nullopt);
    }
}

}  // namespace
}  // namespace orvane
