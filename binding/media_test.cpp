/*
 * Checks media values, options and the asynchronous parse against a fake native medium. The value
 * tests call the conversions directly. The parse tests queue a task on the main executor, drain it
 * so that the request goes out, and then play the engine's part by sending a report. Errors are
 * compared as text, and most parse tests also check that the listener is detached at the end.
 */
#include "binding/media.h"

#include <gtest/gtest.h>

#include <limits>

#include "binding/fake_native_player.h"
#include "binding/vlc_error.h"
#include "binding/vlc_instance.h"
#include "platform/dispatch/executor.h"

namespace tesmora {
namespace {

// Turns a call into text: the description of the VLCError it throws, or "accepted" when it
// returns. Exceptions of other types pass through and fail the test.
std::string failure(auto&& call) {
    try {
        call();
    } catch (const VLCError& e) {
        return e.description();
    }
    return "accepted";
}

TEST(MediaValuesTest, NumbersInTagsAndUnknownCodes) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> number;
    };
    // "07" is read as decimal 7, "3/12" fails on the characters after the 3, and the row of nines
    // does not fit in 64 bits.
    const Case cases[] = {
        {"07", 7},  {"3/12", std::nullopt}, {"", std::nullopt},  {"+5", 5},
        {"-2", -2}, {"+-5", std::nullopt},  {"-", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto& c : cases) {
        auto m = Metadata::from({{MetadataKey::trackNumber, c.text}}, -1);
        EXPECT_EQ(m.trackNumber, c.number) << c.text;
        // The raw text stays available even where no number could be read from it.
        EXPECT_EQ(m.value(MetadataKey::trackNumber), c.text);
    }
    auto m = Metadata::from({{MetadataKey::artworkURL, "not a url"}, {MetadataKey::season, "2"}}, 61000);
    // The text has no scheme, so it is not taken as an artwork address.
    EXPECT_FALSE(m.artworkURL);
    EXPECT_EQ(m.season, 2);
    EXPECT_EQ(m.duration, std::chrono::milliseconds(61000));
    // The 26 keys are numbered 0 to 25, so 26 is the first number refused and 25 is the last key.
    EXPECT_FALSE(metadataKeyFromRaw(26));
    EXPECT_EQ(metadataKeyFromRaw(25), MetadataKey::discTotal);
    EXPECT_EQ(mediaTypeFromLibvlc(6), MediaType::unknown);
    EXPECT_STREQ(toString(mediaTypeFromLibvlc(4)), "stream");
}

TEST(MediaValuesTest, OptionsSlavesAndDescriptorsAreChecked) {
    Media media("http://127.0.0.1/live.ts");
    media.addOption(":network-caching=1000");
    media.addOption("network-caching=1000");  // same option: kept once
    EXPECT_EQ(media.options().size(), 1u);
    // The expected text comes from a real error passed through the same helper, so the whole
    // description is compared.
    EXPECT_EQ(failure([&] { media.addSlave("http://127.0.0.1/sub.vtt", MediaSlaveType::subtitle, -1); }),
              failure([] { throw VLCError::invalidInput("priority must be in 0...4294967295"); }));
    media.addSlave("http://127.0.0.1/sub.vtt", MediaSlaveType::subtitle, 9);
    EXPECT_EQ(media.slaves().size(), 1u);
    // 1 << 40 is 1099511627776, far above the Int32 maximum of 2147483647.
    EXPECT_NE(
        failure([] { Media::fromFileDescriptor(std::int64_t(1) << 40); }).find("fileDescriptor must fit in Int32"),
        std::string::npos);
    EXPECT_EQ(Media::fromFileDescriptor(3).url(), "fd://3");
    EXPECT_EQ(Media::fromPath("/tmp/with space.ts").url().find("file://"), 0u);
    // Unparsed: libvlc knows nothing yet.
    EXPECT_FALSE(media.duration());
    EXPECT_TRUE(media.tracks().empty());
    EXPECT_EQ(media.mediaType(), MediaType::unknown);
}

class MediaParseTest : public ::testing::Test {
protected:
    MediaParseTest() : instance(engine, {}) {}

    // Only queues the parse. A test that needs the request to be sent drains the main executor
    // afterwards.
    dispatch::TaskHandle<Metadata> start(Duration timeout = Duration::fromSeconds(5)) {
        return dispatch::spawn(dispatch::mainExecutor(), media.parse(timeout, instance));
    }
    std::string outcome(const dispatch::TaskHandle<Metadata>& task) {
        return failure([&] { task.wait(); });
    }

    // The engine, the native medium and the instance are initialised in this order, and the
    // constructor needs the engine to be ready for the instance.
    std::shared_ptr<FakeNativeEngine> engine = std::make_shared<FakeNativeEngine>();
    // The test and the engine share one fake medium, so whatever is scripted on native is what the
    // parse meets.
    std::shared_ptr<FakeNativeMedia> native = engine->nextMedia = std::make_shared<FakeNativeMedia>();
    VLCInstance instance;
    Media media{"http://127.0.0.1/film.mkv"};
};

TEST_F(MediaParseTest, TheReportResumesOnceAndTheListenerIsDetachedAfterwards) {
    native->values = {{MetadataKey::title, "Film"}, {MetadataKey::episode, "4"}};
    native->duration = 90'000;
    auto task = start(Duration::from(std::chrono::microseconds(1500)));
    dispatch::mainExecutor().drain();
    EXPECT_EQ(native->requests, std::vector<std::int32_t>{1});  // 1.5 ms goes in as 1
    // The report returns true while a listener is attached, and the second one below returns false
    // because the parse has detached it.
    ASSERT_TRUE(native->report({ParseReport::Outcome::done, 4}));
    auto metadata = task.wait();
    EXPECT_EQ(metadata.title, "Film");
    EXPECT_EQ(metadata.episode, 4);
    EXPECT_EQ(metadata.duration, std::chrono::milliseconds(90'000));
    EXPECT_FALSE(native->attached());
    EXPECT_FALSE(native->report({ParseReport::Outcome::done, 4}));  // nobody listens any more
}

TEST_F(MediaParseTest, EachFailureHasItsOwnError) {
    struct Case {
        const char* what;
        std::function<void(FakeNativeMedia&)> script;
        std::optional<ParseReport> report;
        const char* error;
    };
    // The first two cases get as far as a report. The last two fail before one could arrive, so
    // they have none.
    const Case cases[] = {
        {"engine timeout", {}, ParseReport{ParseReport::Outcome::timeout, 3}, "Media parsing timed out"},
        {"failed status", {}, ParseReport{ParseReport::Outcome::other, 2}, "status: 2"},
        {"no listener", [](FakeNativeMedia& m) { m.refuseAttach = true; }, std::nullopt, "attach parsed callback"},
        {"refused request", [](FakeNativeMedia& m) { m.requestResult = -1; }, std::nullopt, "parse request rejected"},
    };
    for (const auto& c : cases) {
        // A fresh fake for each case, so that a refusal scripted for one does not carry over to
        // the next.
        native = engine->nextMedia = std::make_shared<FakeNativeMedia>();
        media = Media("http://127.0.0.1/film.mkv");
        // Scripted before the start, because a refused listener or request must be in place when
        // the task runs.
        if (c.script) c.script(*native);
        auto task = start();
        dispatch::mainExecutor().drain();
        if (c.report) native->report(*c.report);
        const std::string error = outcome(task);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(native->attached()) << c.what;
    }
}

TEST_F(MediaParseTest, CancellationBeforeTheRequestSendsNothing) {
    auto task = start();
    // Cancelled before the executor is drained, so the task has not yet reached the native
    // request.
    task.cancel();
    EXPECT_NE(outcome(task).find("cancelled"), std::string::npos);
    EXPECT_TRUE(native->requests.empty());
    EXPECT_FALSE(native->attached());
}

TEST_F(MediaParseTest, CancellationDuringARequestStopsItAndWaitsForTheReport) {
    auto task = start();
    dispatch::mainExecutor().drain();
    ASSERT_EQ(native->requests.size(), 1u);
    task.cancel();
    EXPECT_EQ(native->stops, 1);
    EXPECT_FALSE(task.isDone());                      // still waiting for libvlc to report the stopped request
    // The report says done, yet the outcome is still the cancellation. It is also what lets the
    // task finish.
    native->report({ParseReport::Outcome::done, 4});  // a result that raced the stop
    EXPECT_NE(outcome(task).find("cancelled"), std::string::npos);
    EXPECT_FALSE(native->attached());
}

TEST_F(MediaParseTest, BadTimeoutsAreRefusedBeforeAnythingIsAttached) {
    auto negative = start(Duration::fromSeconds(-1));
    EXPECT_NE(outcome(negative).find("timeout must be non-negative"), std::string::npos);
    // One millisecond more than 2147483647, the largest timeout accepted.
    auto huge = start(Duration::from(std::chrono::milliseconds(2147483648LL)));
    EXPECT_NE(outcome(huge).find("timeout must fit in 2147483647 milliseconds"), std::string::npos);
    // Covers both refused timeouts: neither got as far as attaching a listener.
    EXPECT_EQ(native->attaches, 0);
    auto thumb = dispatch::spawn(dispatch::mainExecutor(),
                                 media.thumbnail(Duration::fromSeconds(1), -1, 90, false, ThumbnailSeekMode::fast,
                                                 Duration::fromSeconds(1), instance));
    EXPECT_NE(failure([&] { thumb.wait(); }).find("width must be in 0...4294967295"), std::string::npos);
}

}  // namespace
}  // namespace tesmora
