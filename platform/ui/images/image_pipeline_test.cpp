/*
 * Checks the path of a picture from encoded bytes to drawn pixels: the decoder, the memory cache's
 * limits, the pipeline with its disk copies and failures, the image views, and the scripted fake
 * provider. Fixtures makes the sample pictures once per process, and the Pipeline fixture serves
 * them from a local HTTP server. Completions arrive on the main executor, so a test must pump it,
 * through loadNow, runUntil or drain, before looking at results. Tests that install an image
 * provider clear it and the bitmap source at the end, because both are global and would leak into
 * the next test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/ui/host.h"
#include "platform/ui/images/fake_image_provider.h"
#include "platform/ui/images/image_decoder.h"
#include "platform/ui/images/image_pipeline.h"
#include "platform/ui/images/pipeline_image_provider.h"
#include "platform/ui/images/remote_image.h"
#include "platform/ui/render/canvas.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace ui::images {
namespace {

namespace fs = std::filesystem;

// Pictures made by ffmpeg when the suite starts, in a folder of its own.
class Fixtures {
public:
    // The pictures are made on the first call and the folder is removed when the process exits.
    static Fixtures& get() {
        static Fixtures f;
        return f;
    }
    fs::path dir;
    // A file that is absent gives an empty string and no error; the decode that follows is what
    // fails.
    std::string bytes(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    // Needs ffmpeg on the path, with its libwebp encoder. The process id in the folder's name
    // keeps test processes running side by side out of each other's files.
    Fixtures() {
        dir = fs::temp_directory_path() / ("orvane-images-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // A failed command is reported against whichever test called get() first, and the
        // remaining pictures are still made.
        auto run = [&](const std::string& args, const std::string& out) {
            std::string cmd = "ffmpeg -v error -y " + args + " '" + (dir / out).string() + "'";
            if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
        };
        run("-f lavfi -i color=c=0xff0000:s=400x600 -frames:v 1 -q:v 2", "red.jpg");
        run("-f lavfi -i color=c=0x00ff00:s=64x48 -frames:v 1", "green.png");
        // Half-transparent blue: alpha 128.
        run("-f lavfi -i color=c=0x0000ff80:s=32x32,format=rgba -frames:v 1", "blue-alpha.png");
        // Lossless, so the decoded yellow can be held to the same tight tolerance as the PNG
        // colours.
        run("-f lavfi -i color=c=0xffff00:s=120x80 -frames:v 1 -c:v libwebp -lossless 1", "yellow.webp");
        // Three frames of 0.1 s: red, green, blue.
        run("-f lavfi -i color=c=red:s=16x16:r=10:d=0.3,format=rgb24 -vf "
            "\"geq=r='if(eq(N,0),255,0)':g='if(eq(N,1),255,0)':b='if(eq(N,2),255,0)'\" -loop 0",
            "anim.gif");
    }
    // Uses the error_code form because an exception leaving a destructor would end the process.
    ~Fixtures() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Copies the bitmap into a Picture to use its at(), which gives the colour with alpha divided out:
// the half-transparent blue reads as 255 here although its stored byte is 128.
render::Picture::RGBA centre(const render::Bitmap& b) {
    render::Picture p;
    p.width = b.width;
    p.height = b.height;
    p.pixels = b.pixels;
    return p.at(b.width / 2, b.height / 2);
}

// A failed decode is recorded but does not stop the test, and null comes back, so callers assert
// on the result before using it.
std::shared_ptr<const DecodedImage> decode(const std::string& bytes, DecodeOptions o = {}) {
    auto r = decodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), o);
    EXPECT_TRUE(r.image) << (r.error ? r.error->reason : "");
    return r.image;
}

TEST(ImageDecoder, DecodesEachFormat) {
    auto& fx = Fixtures::get();
    // Tolerances follow the format: JPEG is lossy and gets 6, the PNG and lossless WebP pictures
    // get 2, and the GIF gets 3. Alpha is held to 1 for all of them.
    struct Case {
        const char* file;
        int w, h;
        render::Picture::RGBA colour;
        int tolerance;
    } cases[] = {
        {"red.jpg", 400, 600, {254, 0, 0, 255}, 6},      {"green.png", 64, 48, {0, 255, 0, 255}, 2},
        {"blue-alpha.png", 32, 32, {0, 0, 255, 128}, 2}, {"yellow.webp", 120, 80, {255, 255, 0, 255}, 2},
        {"anim.gif", 16, 16, {255, 0, 0, 255}, 3},
    };
    for (auto& c : cases) {
        auto img = decode(fx.bytes(c.file));
        ASSERT_TRUE(img) << c.file;
        EXPECT_EQ(img->width, c.w) << c.file;
        EXPECT_EQ(img->height, c.h) << c.file;
        auto px = centre(*img->frames[0]);
        EXPECT_NEAR(px.r, c.colour.r, c.tolerance) << c.file;
        EXPECT_NEAR(px.g, c.colour.g, c.tolerance) << c.file;
        EXPECT_NEAR(px.b, c.colour.b, c.tolerance) << c.file;
        EXPECT_NEAR(px.a, c.colour.a, 1) << c.file;
    }
    // Alpha is premultiplied as Cairo draws it: blue 255 at alpha 128 is stored as 128.
    auto alpha = decode(fx.bytes("blue-alpha.png"));
    // Blue sits in the lowest byte of a 32-bit pixel.
    EXPECT_NEAR(static_cast<int>(alpha->frames[0]->pixels[0] & 0xFF), 128, 1);
}

TEST(ImageDecoder, AnimatedGifKeepsFramesAndTiming) {
    auto img = decode(Fixtures::get().bytes("anim.gif"));
    ASSERT_TRUE(img);
    ASSERT_EQ(img->frames.size(), 3u);
    // Three frames of 0.1 s. The times below fall in the middle of a frame, away from the
    // boundaries where rounding could pick the neighbour; 0.35 wraps to 0.05 and so shows the
    // first frame again.
    EXPECT_NEAR(img->duration(), 0.3, 1e-9);
    EXPECT_GT(centre(*img->frameAt(0.05)).r, 200);
    EXPECT_GT(centre(*img->frameAt(0.15)).g, 200);
    EXPECT_GT(centre(*img->frameAt(0.25)).b, 200);
    EXPECT_GT(centre(*img->frameAt(0.35)).r, 200);  // it loops
}

TEST(ImageDecoder, DownsamplesToTargetNeverUp) {
    auto bytes = Fixtures::get().bytes("red.jpg");
    // The picture is 400x600. Fill takes the larger ratio: 100/400 = 0.25 gives 100x150. Fit takes
    // the smaller: 100/600 gives 66.7, rounded to 67, by 100. For 1000x1000 the ratio would be
    // 2.5, so the size stays as it is. For 50x600 the width decides: 50/400 = 0.125 gives 50x75.
    struct Case {
        Size target;
        ContentMode mode;
        int w, h;
    } cases[] = {
        {{100, 100}, ContentMode::fill, 100, 150},
        {{100, 100}, ContentMode::fit, 67, 100},
        {{1000, 1000}, ContentMode::fill, 400, 600},
        {{50, 600}, ContentMode::fit, 50, 75},
    };
    for (auto& c : cases) {
        DecodeOptions o;
        o.targetPixelSize = c.target;
        o.contentMode = c.mode;
        auto img = decode(bytes, o);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
        EXPECT_GT(centre(*img->frames[0]).r, 240);
    }
}

TEST(ImageDecoder, RefusesDamagedAndHugeInput) {
    auto& fx = Fixtures::get();
    std::string jpg = fx.bytes("red.jpg"), png = fx.bytes("green.png");
    // The size fields start at byte 16, after the 8-byte signature, the 4-byte chunk length and
    // the 4-byte chunk type. 60000 is 0xEA60, written high byte first.
    std::string hugePng = png;
    // The IHDR width and height fields, set to 60000 x 60000 (the checksum is wrong too).
    hugePng.replace(16, 8, std::string("\x00\x00\xea\x60\x00\x00\xea\x60", 8));
    // The lengths are passed explicitly for the literals with zero bytes inside; without them the
    // string would end at the first zero. The PNG cut at 30 bytes still has its size fields but
    // breaks off inside the header's checksum.
    for (const std::string& bad : {std::string("not a picture"), jpg.substr(0, 40), png.substr(0, 30), hugePng,
                                   std::string("GIF89a"), std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)}) {
        auto r = decodeImage(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size());
        EXPECT_FALSE(r.image);
        EXPECT_TRUE(r.error);
    }
}

TEST(MemoryCacheLimits, DropsLeastRecentByCountAndCost) {
    // One row of w pixels at 4 bytes each, so img(10) costs 40 bytes, img(80) 320 and img(200)
    // 800.
    auto img = [](int w) {
        auto i = std::make_shared<DecodedImage>();
        auto b = std::make_shared<render::Bitmap>();
        b->width = w, b->height = 1;
        b->pixels.resize(static_cast<std::size_t>(w));
        i->frames.push_back(b);
        i->width = w, i->height = 1;
        return i;
    };
    MemoryCache c(400, 3);  // bytes, images
    c.put("a", img(10));
    c.put("b", img(10));
    c.put("c", img(10));
    ASSERT_TRUE(c.get("a"));  // a is now the most recent
    c.put("d", img(10));      // count: b goes
    EXPECT_FALSE(c.get("b"));
    EXPECT_TRUE(c.get("a"));
    // Before this the cache holds c, d and a, 120 bytes in all, with a the most recent because of
    // the get above. Adding 320 makes 440 bytes and four pictures; dropping c brings it to exactly
    // 400 and three, which is within both limits.
    c.put("e", img(80));  // 320 bytes: cost pushes out the oldest until it fits
    EXPECT_LE(c.totalCost(), 400u);
    EXPECT_TRUE(c.get("e"));
    c.put("huge", img(200));  // dearer than the whole cache: not kept, nothing evicted for it
    EXPECT_FALSE(c.get("huge"));
    EXPECT_TRUE(c.get("e"));
}

class Pipeline : public ::testing::Test {
protected:
    // Makes the test's own thread the main one, so completions run here, while the test pumps the
    // executor, and can write to plain local variables.
    void SetUp() override {
        dispatch::mainExecutor().makeCurrentThreadMain();
        server.setResponse("/red.jpg", image("red.jpg", "image/jpeg"));
        server.setResponse("/green.png", image("green.png", "image/png"));
    }
    static network::testing::HTTPTestResponse image(const std::string& file, const std::string& type) {
        auto r = network::testing::HTTPTestResponse::text(Fixtures::get().bytes(file), 200, type);
        return r;
    }
    // Turns a load into a blocking call by pumping the main executor until the completion has run.
    // The handle load() returns is dropped, which does not cancel it. After 20 s without an answer
    // the test is marked failed and a default result, whose outcome is failure, comes back.
    ImageLoadResult loadNow(ImagePipeline& p, ImageRequest r) {
        std::optional<ImageLoadResult> out;
        p.load(std::move(r), [&](const ImageLoadResult& x) { out = x; });
        EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return out.has_value(); }, std::chrono::seconds(20)));
        return out.value_or(ImageLoadResult{});
    }
    network::testing::HTTPTestServer server;
};

TEST_F(Pipeline, FetchesDecodesScalesAndCaches) {
    auto p = ImagePipeline::create({});
    // 400x600 filled into 100x100 scales by 0.25 to 100x150. The cache type is none because the
    // bytes came through the fetcher.
    auto r = loadNow(*p, {server.url("/red.jpg"), Size{100, 100}, ContentMode::fill});
    ASSERT_EQ(r.outcome, ImageLoadResult::Outcome::success);
    EXPECT_EQ(r.image->width, 100);
    EXPECT_EQ(r.image->height, 150);
    EXPECT_EQ(r.cacheType, CacheType::none);
    // The same again comes from memory; another size is made from the original kept beside it.
    auto again = loadNow(*p, {server.url("/red.jpg"), Size{100, 100}, ContentMode::fill});
    EXPECT_EQ(again.cacheType, CacheType::memory);
    // Made on the spot from the 400x600 original: fitting it into 40x40 gives 27x40. No executor
    // needs pumping, as cachedImage answers directly.
    auto other = p->cachedImage({server.url("/red.jpg"), Size{40, 40}, ContentMode::fit});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->height, 40);
    EXPECT_EQ(p->cachedImage({server.url("/red.jpg"), std::nullopt})->width, 400);
    // One is the pipeline's own count of fetches started, the other what the server saw; the three
    // later lookups must leave both at one.
    EXPECT_EQ(p->fetchCount(), 1u);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(Pipeline, ConcurrentLoadsShareOneFetch) {
    auto p = ImagePipeline::create({});
    int done = 0;
    // The loads are made in a row without waiting, so the later ones find the first one's round
    // open and join it. The completions stay queued until runUntil below pumps them.
    for (int i = 0; i < 5; ++i)
        p->load({server.url("/green.png")}, [&](const ImageLoadResult& r) {
            EXPECT_EQ(r.outcome, ImageLoadResult::Outcome::success);
            ++done;
        });
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return done == 5; }, std::chrono::seconds(20)));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(Pipeline, FailuresAreClearAndCancelIsNotAFailure) {
    // The cap has to lie between two fixtures: red.jpg must exceed it for the first case, and
    // green.png must fit under it for the slow load at the end.
    auto p = ImagePipeline::create({.maxBodyBytes = 1000});
    server.setResponse("/missing", network::testing::HTTPTestResponse::text("no", 404));
    server.setResponse("/text", network::testing::HTTPTestResponse::text("hello"));
    // Each case has its own address, so a failure remembered from one cannot answer another. The
    // last one is malformed because a data address needs a comma before its payload.
    struct Case {
        foundation::URL url;
        int code;
    } cases[] = {
        {server.url("/red.jpg"), foundation::URLError::dataLengthExceedsMaximum},  // over the cap
        {server.url("/missing"), foundation::URLError::badServerResponse},
        {server.url("/text"), foundation::URLError::cannotDecodeContentData},
        {*foundation::URL::fromString("ftp://127.0.0.1/x.png"), foundation::URLError::unsupportedURL},
        {*foundation::URL::fromString("file:///etc/passwd"), foundation::URLError::unsupportedURL},
        {*foundation::URL::fromString("data:image/png;base64"), foundation::URLError::badURL},
    };
    for (auto& c : cases) {
        auto r = loadNow(*p, {c.url});
        EXPECT_EQ(r.outcome, ImageLoadResult::Outcome::failure) << c.url.string();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code(), c.code) << c.url.string();
    }

    // A slow answer cancelled: the callback says cancelled, and the picture is not remembered as
    // failed (the next load fetches).
    auto slow = network::testing::HTTPTestResponse::text(Fixtures::get().bytes("green.png"), 200, "image/png");
    slow.delayBeforeHead = std::chrono::milliseconds(300);
    server.setResponse("/slow.png", slow);
    std::optional<ImageLoadResult> got;
    auto load = p->load({server.url("/slow.png")}, [&](const ImageLoadResult& r) { got = r; });
    // Cancelling calls the completion before it returns, which is why got is checked without
    // pumping the executor. The server's 300 ms delay keeps the real answer from arriving first.
    load->cancel();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->isCancelled());
    EXPECT_EQ(got->error->code(), foundation::URLError::cancelled);
    // The same key opens a new round with a new generation, so anything still coming from the
    // cancelled one cannot reach this load.
    auto next = loadNow(*p, {server.url("/slow.png")});
    EXPECT_EQ(next.outcome, ImageLoadResult::Outcome::success) << (next.error ? next.error->what() : "");
}

TEST_F(Pipeline, DataAddressesLoadWithoutTheNetwork) {
    auto p = ImagePipeline::create({});
    std::string png = Fixtures::get().bytes("green.png");
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string enc;
    // Base64 by hand: each group of three bytes becomes a 24-bit number, cut into four 6-bit
    // indexes. A short last group is padded with '=': the bytes "Ma" give "TWE=", and "M" alone
    // gives "TQ==".
    for (std::size_t i = 0; i < png.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(png[i]) << 16;
        if (i + 1 < png.size()) v |= static_cast<unsigned char>(png[i + 1]) << 8;
        if (i + 2 < png.size()) v |= static_cast<unsigned char>(png[i + 2]);
        enc += b64[(v >> 18) & 63];
        enc += b64[(v >> 12) & 63];
        enc += i + 1 < png.size() ? b64[(v >> 6) & 63] : '=';
        enc += i + 2 < png.size() ? b64[v & 63] : '=';
    }
    auto r = loadNow(*p, {*foundation::URL::fromString("data:image/png;base64," + enc)});
    ASSERT_EQ(r.outcome, ImageLoadResult::Outcome::success);
    EXPECT_EQ(r.image->width, 64);
    // The address still passes through the pipeline's fetcher; it is the server that must not be
    // asked.
    EXPECT_EQ(server.requestCount(), 0u);
}

// One transient error does not hide a picture for the whole run: the failure is remembered for
// its lifetime on the dispatch clock, then the next load tries again.
TEST_F(Pipeline, FailuresExpire) {
    // Time stands still until advance() is called, so the remembered failure cannot expire between
    // the first two loads however slowly the test runs.
    dispatch::ScopedVirtualClock clock;
    auto p = ImagePipeline::create({.failureLifetime = std::chrono::seconds(30)});
    server.setResponse("/logo.png", network::testing::HTTPTestResponse::text("busy", 503));
    EXPECT_EQ(loadNow(*p, {server.url("/logo.png")}).outcome, ImageLoadResult::Outcome::failure);
    server.setResponse("/logo.png", image("green.png", "image/png"));
    // The server would answer correctly by now, yet the load fails from the remembered error, and
    // the request count stays at one.
    EXPECT_EQ(loadNow(*p, {server.url("/logo.png")}).outcome, ImageLoadResult::Outcome::failure);
    EXPECT_EQ(server.requestCount(), 1u);
    // The failure expires 30 s after it was recorded, so 31 s is past it.
    clock.advance(std::chrono::seconds(31));
    EXPECT_EQ(loadNow(*p, {server.url("/logo.png")}).outcome, ImageLoadResult::Outcome::success);
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(Pipeline, DiskCacheServesANewPipeline) {
    // Lies inside the fixtures' folder and is removed with it.
    fs::path dir = Fixtures::get().dir / "disk";
    {
        // The first pipeline dies with this block and takes its memory cache along, so the second
        // can only find what is on disk. Both files are written before the completion is queued,
        // so they are there once loadNow returns.
        auto p = ImagePipeline::create({.diskDirectory = dir});
        EXPECT_EQ(loadNow(*p, {server.url("/red.jpg"), Size{50, 50}}).outcome, ImageLoadResult::Outcome::success);
    }
    auto fresh = ImagePipeline::create({.diskDirectory = dir});
    auto r = loadNow(*fresh, {server.url("/red.jpg"), Size{50, 50}});
    ASSERT_EQ(r.outcome, ImageLoadResult::Outcome::success);
    EXPECT_EQ(r.cacheType, CacheType::disk);
    EXPECT_EQ(r.image->width, 50);
    // Another size comes from the original bytes on disk.
    auto other = loadNow(*fresh, {server.url("/red.jpg"), Size{20, 20}, ContentMode::fit});
    // Reading the 50x50 copy did not bring the original into memory, so this size is decoded from
    // the original's file and counts as a disk hit. Fitting 400x600 into 20x20 gives 13x20.
    EXPECT_EQ(other.cacheType, CacheType::disk);
    EXPECT_EQ(other.image->height, 20);
    EXPECT_EQ(server.requestCount(), 1u);
}

// AsyncImage through the real provider: a placeholder while loading, the picture after (in a
// fade-in transaction), and a placeholder again after a failure.
TEST_F(Pipeline, AsyncImageShowsThePictureWithAFadeIn) {
    auto p = ImagePipeline::create({});
    auto provider = PipelineImageProvider::install(p);
    // The label tells the phases apart by text, so the test can search for "loading" and "failed";
    // a picture shows neither.
    auto view = [&](const std::string& path) {
        return AsyncImage(server.url(path), [](const AsyncImagePhase& phase) -> AnyView {
            if (phase.image) return phase.image->resizable().frame(60, 60);
            return Text(phase.kind == AsyncImagePhase::Kind::failure ? "failed" : "loading").frame(60, 60);
        });
    };
    HeadlessHost host(HStack({view("/green.png"), view("/missing.png")}),
                      HeadlessHost::Options{{200, 100}, EdgeInsets{}});
    host.drain();
    EXPECT_TRUE(host.find("loading"));
    // Each pass also drains the host, so that state changed by a completion reaches the view tree
    // before it is searched. Both images must have settled: one failed, and none loading.
    ASSERT_TRUE(dispatch::mainExecutor().runUntil(
        [&] {
            host.drain();
            return host.find("failed") && !host.find("loading");
        },
        std::chrono::seconds(20)));
    // The fade is looked for in the recorded changes rather than in pixels: one change made with
    // an ease-in animation is enough.
    bool faded = false;
    for (auto& c : host.changes())
        if (c.transaction.animation && c.transaction.animation->curve == Animation::Curve::easeIn) faded = true;
    EXPECT_TRUE(faded);
    render::Picture pic = render::renderPicture(host);
    Rect f = host.findView("Image").frame();
    EXPECT_GT(pic.at(static_cast<int>(f.midX()), static_cast<int>(f.midY())).g, 240);
    // The provider and the bitmap source are global; clearing them keeps this test's pipeline out
    // of the next one.
    setImageProvider(nullptr);
    render::setBitmapSource(nullptr);
}

// RemoteImage: a placeholder until the picture is there and after a failure, the picture
// filling its frame after, callbacks for success and failure, none for a cancelled load.
TEST_F(Pipeline, RemoteImagePlaceholdersCallbacksAndCancel) {
    auto p = ImagePipeline::create({});
    auto provider = PipelineImageProvider::install(p);
    // The view describes three images side by side. The call list is held through a shared pointer
    // because the host and the callbacks work on copies of the screen, and the test has to see
    // what they add.
    struct Screen {
        std::shared_ptr<ImagePipeline> pipeline;
        foundation::URL good, bad, slow;
        std::shared_ptr<std::vector<std::string>> calls;
        State<bool> showSlow{true};
        AnyView body() const {
            auto opts = [&](std::string name) {
                RemoteImageOptions o;
                // Blue, which appears in neither the green picture nor the background of the
                // checks, so one pixel tells placeholder from picture.
                o.placeholder = ColorView(Color::rgb(0, 0, 1));
                o.onSuccess = [c = calls, name](const ImageLoadResult&) { c->push_back(name + " ok"); };
                o.onFailure = [c = calls, name](const ImageLoadResult&) { c->push_back(name + " failed"); };
                return o;
            };
            // Three 60-point frames without spacing have their centres at x = 30, 90 and 150, the
            // points sampled below. The button lies over the top left 10x10 corner, nearly
            // invisible and clear of those points.
            return ZStack(Alignment::topLeading(),
                          {HStack(HStackOptions{VerticalAlignment::center, 0.0},
                                  {RemoteImage(pipeline, good, opts("good")).frame(60, 30),
                                   RemoteImage(pipeline, bad, opts("bad")).frame(60, 30),
                                   If(*showSlow, RemoteImage(pipeline, slow, opts("slow")).frame(60, 30))}),
                           Button("Hide", [this] { showSlow = false; }).opacity(0.01).frame(10, 10)});
        }
    };
    auto slowAnswer = image("green.png", "image/png");
    slowAnswer.delayBeforeHead = std::chrono::milliseconds(400);
    server.setResponse("/slow.png", slowAnswer);
    auto calls = std::make_shared<std::vector<std::string>>();
    Screen screen{p, server.url("/green.png"), server.url("/nothing.png"), server.url("/slow.png"), calls};
    HeadlessHost host(AnyView(screen), HeadlessHost::Options{{180, 30}, EdgeInsets{}});
    host.drain();
    render::Picture before = render::renderPicture(host);
    EXPECT_GT(before.at(150, 15).b, 240);  // placeholder while loading (the slow one's answer waits 400 ms)
    // Waits for two calls, the good and the bad image. The slow one is held back 400 ms by the
    // server so that it is still loading when it is hidden.
    ASSERT_TRUE(dispatch::mainExecutor().runUntil(
        [&] {
            host.drain();
            return calls->size() >= 2;
        },
        std::chrono::seconds(20)));
    // The two answers may come in either order, so they are sorted before comparing.
    std::sort(calls->begin(), calls->end());
    EXPECT_EQ(*calls, (std::vector<std::string>{"bad failed", "good ok"}));
    render::Picture after = render::renderPicture(host);
    // Filling 60x30 from 64x48 scales by 60/64 to 60x45, and the excess height is cut off, so the
    // centre is green with no placeholder left around it.
    EXPECT_GT(after.at(30, 15).g, 240);  // the picture, filling (64x48 into 60x30)
    EXPECT_LT(after.at(30, 15).b, 20);
    EXPECT_GT(after.at(90, 15).b, 240);  // the failed one keeps its placeholder
    // The slow one goes away before it loads: its load is cancelled and calls back nothing,
    // while a later load of the same picture still works.
    host.tap(host.get("Hide"));
    // This load waits for a delayed answer itself, which gives a stray callback of the cancelled
    // one time to show up before the calls are counted again.
    EXPECT_EQ(loadNow(*p, {server.url("/slow.png")}).outcome, ImageLoadResult::Outcome::success);
    host.drain();
    EXPECT_EQ(calls->size(), 2u);
    setImageProvider(nullptr);
    render::setBitmapSource(nullptr);
}

// An animated GIF shows the frame due on the dispatch clock, and keeps the canvas drawing.
TEST_F(Pipeline, AnimatedGifPlaysOnTheClock) {
    // Must be in place before the provider is installed, since the animation's time is measured on
    // this clock from then on.
    dispatch::ScopedVirtualClock clock;
    server.setResponse("/anim.gif", image("anim.gif", "image/gif"));
    auto p = ImagePipeline::create({});
    auto provider = PipelineImageProvider::install(p);
    HeadlessHost host(AsyncImage(server.url("/anim.gif"),
                                 [](const AsyncImagePhase& phase) -> AnyView {
                                     if (phase.image) return phase.image->resizable().frame(40, 40);
                                     return Text("loading");
                                 }),
                      HeadlessHost::Options{{40, 40}, EdgeInsets{}});
    host.drain();
    ASSERT_TRUE(dispatch::mainExecutor().runUntil(
        [&] {
            host.drain();
            return !host.find("loading");
        },
        std::chrono::seconds(20)));
    render::Canvas canvas({40, 40});
    // The animation's time starts with the provider (virtual time has not moved since): step into
    // the middle of the first frame.
    clock.advance(std::chrono::milliseconds(50));
    canvas.draw(host.core());
    EXPECT_TRUE(canvas.isAnimating());
    // Draws again before sampling, because the frame is chosen at drawing time. A '?' in the
    // result means that no channel was bright enough to name a colour.
    auto colourNow = [&] {
        canvas.draw(host.core());
        auto px = canvas.picture().at(20, 20);
        return px.r > 200 ? 'r' : px.g > 200 ? 'g' : px.b > 200 ? 'b' : '?';
    };
    std::string seen;
    // Samples at 50, 150 and 250 ms, the middle of each 100 ms frame, which gives red, green and
    // blue in turn.
    for (int i = 0; i < 3; ++i) {
        seen += colourNow();
        clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(seen, "rgb");
    setImageProvider(nullptr);
    render::setBitmapSource(nullptr);
}

// The scriptable fake: screen tests decide what each address answers and when.
TEST(FakeImages, ScriptedAnswers) {
    auto fake = FakeImageProvider::install();
    fake->succeed("https://img.example/a.png", {30, 20}, Color::rgb(1, 0, 0));
    // A held address gives no answer until it is released, which lets a test look at the loading
    // state for as long as it needs.
    fake->hold("https://img.example/b.png");
    std::vector<std::string> seen;
    // A size in the answer means success and an empty one means failure, so each answer leaves one
    // line such as "a ok".
    auto remember = [&](std::string name) {
        return [&seen, name](std::optional<Size> s) { seen.push_back(name + (s ? " ok" : " failed")); };
    };
    imageProvider().load(*foundation::URL::fromString("https://img.example/a.png"), remember("a"));
    imageProvider().load(*foundation::URL::fromString("https://img.example/b.png"), remember("b"));
    // Answers come through the main executor. Draining it delivers the one for a, while b stays
    // silent.
    dispatch::mainExecutor().drain();
    EXPECT_EQ(seen, std::vector<std::string>{"a ok"});
    // Sets what b will answer, then lets the waiting load go; the failure arrives with the next
    // drain.
    fake->fail("https://img.example/b.png");
    fake->release("https://img.example/b.png");
    dispatch::mainExecutor().drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"a ok", "b failed"}));
    EXPECT_EQ(fake->requests().size(), 2u);
    // The fake also supplies bitmaps for drawing, so a view under test gets a picture of the
    // scripted 30x20 size without any decoding.
    auto bm = render::bitmapSource()->bitmap({ImageSource::Kind::url, "https://img.example/a.png"}, {30, 20});
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->width, 30);
    setImageProvider(nullptr);
    render::setBitmapSource(nullptr);
}

}  // namespace
}  // namespace ui::images
