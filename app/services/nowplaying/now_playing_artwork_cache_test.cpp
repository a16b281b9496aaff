/*
 * Runs the artwork cache and the thumbnail decoder end to end. Addresses go in through data(),
 * bytes come back from a local HTTP server or a downloader passed to make(), and keys() and
 * heldBytes() then show what stayed in memory. The tests that need exact sizes or timing use their
 * own downloader, while the rest go through the default one. The fixture drives the main executor
 * by hand, so a request makes progress while a test is pumping it.
 */
#include "app/services/nowplaying/now_playing_artwork_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dispatch/continuation.h"
#include "platform/dispatch/test_clock.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/ui/images/image_decoder.h"

namespace orvane {
namespace {

using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// A 2x1 PNG (python3: zlib + struct, one red and one blue pixel).
const char* kTinyPNGBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4nGP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";

NowPlayingArtwork art(std::string id, const foundation::URL& url) { return NowPlayingArtwork{std::move(id), url}; }

// Shared by the cache tests. Each run() spawns a task on the main executor and pumps that executor
// until the task is done; wait() then only collects a finished result. Waiting without pumping
// could block the very thread the task needs.
struct ArtworkCacheFixture : ::testing::Test {
    dispatch::TestClock clock;
    HTTPTestServer server;

    template <class T>
    T run(dispatch::Task<T> task) {
        auto h = dispatch::spawn(dispatch::mainExecutor(), std::move(task));
        EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return h.isDone(); }));
        return h.wait();
    }
    // Overload resolution prefers this non-template form for Task<void>, so removeAll() lands here
    // and the calls with a result go to the template.
    void run(dispatch::Task<void> task) {
        auto h = dispatch::spawn(dispatch::mainExecutor(), std::move(task));
        EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return h.isDone(); }));
        h.wait();
    }
};

TEST_F(ArtworkCacheFixture, DownloadsOnceJoinsConcurrentRequestsAndServesHitsFromMemory) {
    server.setResponse("/logo.png", HTTPTestResponse::text("picture-bytes"));
    auto cache = NowPlayingArtworkCache::make();
    // Both requests are spawned before the pumping below waits for either, so the second cannot
    // count on a stored result. The single server request shows that it joined the first download.
    auto first = dispatch::spawn(dispatch::mainExecutor(), cache->data(art("logo", server.url("/logo.png"))));
    auto second = dispatch::spawn(dispatch::mainExecutor(), cache->data(art("logo", server.url("/logo.png"))));
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return first.isDone() && second.isDone(); }));
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(first.wait()->view(), "picture-bytes");
    EXPECT_EQ(second.wait()->view(), "picture-bytes");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(run(cache->keys()), std::vector<std::string>{"logo"});

    // Same id, another address: the kept bytes, no request.
    auto again = run(cache->data(art("logo", server.url("/other.png"))));
    // The server has no response set for /other.png, so getting the first bytes back proves that
    // the lookup went by id and ignored the address.
    EXPECT_EQ(again->view(), "picture-bytes");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ArtworkCacheFixture, FailuresGiveNothingAndAreNotRemembered) {
    server.setResponse("/empty", HTTPTestResponse::text(""));
    auto cache = NowPlayingArtworkCache::make();
    EXPECT_EQ(run(cache->data(art("a", server.url("/missing")))), std::nullopt);  // 404
    EXPECT_EQ(run(cache->data(art("b", server.url("/empty")))), std::nullopt);
    // An empty body counts as a failure just like a 404: neither leaves a key behind, so a later
    // request has to go to the server again.
    EXPECT_TRUE(run(cache->keys()).empty());
    EXPECT_EQ(run(cache->data(art("a", server.url("/missing")))), std::nullopt);
    // One request each for /missing and /empty, then a second one for /missing, makes 3. A
    // remembered failure would have left the count at 2.
    EXPECT_EQ(server.requestCount(), 3u);  // the failed one was asked for again
}

TEST_F(ArtworkCacheFixture, OnlyWebAndDataAddressesAreRead) {
    // Guide data names the pictures; a file: address must not read the local disk.
    auto path = std::filesystem::temp_directory_path() / ("orvane-artwork-" + std::to_string(::getpid()) + ".png");
    {
        // The file really exists and has content, so the nullopt below comes from refusing the
        // scheme and not from a missing file.
        std::ofstream out(path);
        out << "secret-local-file";
    }
    auto cache = NowPlayingArtworkCache::make();
    EXPECT_EQ(run(cache->data(art("file", foundation::URL::fileURL(path)))), std::nullopt);
    EXPECT_EQ(run(cache->data(art("ftp", *foundation::URL::fromString("ftp://127.0.0.1/x.png")))), std::nullopt);
    std::filesystem::remove(path);

    auto data = run(cache->data(
        art("inline", *foundation::URL::fromString(std::string("data:image/png;base64,") + kTinyPNGBase64))));
    ASSERT_TRUE(data);
    // Encoding the result again must give the constant back, which shows that the payload was
    // decoded from base64 and not handed over as text.
    EXPECT_EQ(data->base64EncodedString(), kTinyPNGBase64);
}

TEST_F(ArtworkCacheFixture, KeepsTwelveEntriesAndTwelveMebibytesLeastRecentFirstOut) {
    // 12 * 1024 * 1024 is 12,582,912, the cache's maximumBytes, so sizes in this unit can hit the
    // limit exactly.
    const std::size_t mib = 1024 * 1024;
    std::map<std::string, std::size_t> sizes;
    // The part of the address after the host is the key into sizes, and the payload is that many
    // bytes. at() throws for an unknown key, so the size has to be entered before the request, as
    // fetch does. The map is captured by reference and is declared before the cache, so it
    // outlives it.
    auto cache =
        NowPlayingArtworkCache::make([&sizes](foundation::URL url) -> dispatch::Task<std::optional<foundation::Data>> {
            auto key = url.absoluteString().substr(std::string("https://img.test/").size());
            co_return foundation::Data(std::string(sizes.at(key), 'x'));
        });
    auto fetch = [&](std::string key, std::size_t size) {
        sizes[key] = size;
        return run(cache->data(art(key, *foundation::URL::fromString("https://img.test/" + key))));
    };
    // p0 to p11 fill all 12 places at 100 bytes each. The hit on p0 moves it behind p11, so p12
    // pushes out p1 and leaves p2 at the front, with 12 * 100 = 1200 bytes held.
    for (int i = 0; i < 12; ++i) fetch("p" + std::to_string(i), 100);
    fetch("p0", 100);  // a hit: p0 becomes the most recent
    fetch("p12", 100);
    auto keys = run(cache->keys());
    ASSERT_EQ(keys.size(), 12u);
    EXPECT_EQ(keys.front(), "p2");  // p1 went first
    EXPECT_EQ(keys.back(), "p12");
    EXPECT_EQ(run(cache->heldBytes()), 1200u);

    run(cache->removeAll());
    // This part tests the byte limit alone: eleven 1 MiB pictures and the 2 MiB one are 12
    // entries, which the count limit allows. Dropping m0 brings 13 MiB down to exactly 12 MiB, and
    // that is still within bounds, so m1 stays.
    for (int i = 0; i < 11; ++i) fetch("m" + std::to_string(i), mib);
    fetch("big", 2 * mib);  // 13 MiB held: the oldest goes
    keys = run(cache->keys());
    EXPECT_EQ(keys.size(), 11u);
    EXPECT_EQ(keys.front(), "m1");
    EXPECT_EQ(run(cache->heldBytes()), 12 * mib);

    run(cache->removeAll());
    EXPECT_TRUE(run(cache->keys()).empty());
    EXPECT_EQ(run(cache->heldBytes()), 0u);
    // A picture larger than the whole budget could not fit even in an empty cache.
    auto huge = fetch("huge", 13 * mib);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->size(), 13 * mib);  // handed to the caller, not kept
    EXPECT_TRUE(run(cache->keys()).empty());
    EXPECT_EQ(run(cache->heldBytes()), 0u);
}

TEST_F(ArtworkCacheFixture, ADownloadRunningWhileTheCacheEmptiesIsStillKept) {
    std::optional<dispatch::Continuation<int>> pending;
    auto cache =
        NowPlayingArtworkCache::make([&](foundation::URL url) -> dispatch::Task<std::optional<foundation::Data>> {
            // The first address is answered at once, while any other parks its download on a
            // continuation until the test resumes it. That gives the test full control over what
            // happens in between.
            if (url.absoluteString().ends_with("/kept")) co_return foundation::Data(std::string("kept"));
            co_await dispatch::withCheckedContinuation<int>([&](dispatch::Continuation<int> c) { pending = c; });
            co_return foundation::Data(std::string("late"));
        });
    run(cache->data(art("kept", server.url("/kept"))));
    auto slow = dispatch::spawn(dispatch::mainExecutor(), cache->data(art("slow", server.url("/slow"))));
    // Lets the slow download reach its suspension point. Without this, pending could still be
    // empty and removeAll() might run before the download had begun.
    clock.runUntilIdle();
    ASSERT_TRUE(pending);
    run(cache->removeAll());
    pending->resume(0);
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return slow.isDone(); }));
    EXPECT_EQ(slow.wait()->view(), "late");
    // "kept" was stored before the removal and is gone, while "slow" was stored after it. Emptying
    // the cache drops stored pictures and does not cancel or disown a running download.
    EXPECT_EQ(run(cache->keys()), std::vector<std::string>{"slow"});
}

TEST(NowPlayingThumbnailTest, DecodesWithinTheSizeAndRefusesCorruptBytes) {
    // The 2x1 PNG shows the decode; a larger one, made with ImageMagick at test time, the bound.
    auto png = foundation::Data::fromBase64(kTinyPNGBase64);
    ASSERT_TRUE(png);
    auto image = makeNowPlayingThumbnail(*png, 20);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    // The bound here is 64, since 20 is below the minimum, yet the picture stays 2x1: decoding
    // shrinks and does not enlarge.
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(makeNowPlayingThumbnail(foundation::Data(std::string("not a picture")), 100), nullptr);

    auto path = std::filesystem::temp_directory_path() / ("orvane-thumb-" + std::to_string(::getpid()) + ".png");
    auto command = "convert -size 400x200 xc:red '" + path.string() + "' 2>/dev/null";
    // Any non-zero exit status of the command skips the rest, so the scaling checks run only where
    // the tool works.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ImageMagick not available";
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    auto small = makeNowPlayingThumbnail(foundation::Data(bytes), 20);  // at least 64
    ASSERT_TRUE(small);
    // The bound is max(20, 64) = 64 for the longer side, and the 2:1 shape is kept, so 400x200
    // becomes 64x32. With 300 the request itself is the bound.
    EXPECT_EQ(small->width, 64);
    EXPECT_EQ(small->height, 32);
    auto large = makeNowPlayingThumbnail(foundation::Data(bytes), 300);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width, 300);
}

}  // namespace
}  // namespace orvane
