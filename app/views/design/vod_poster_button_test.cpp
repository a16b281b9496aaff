/*
 * Runs the poster tile in a headless host against scripted network, library, TMDB and
 * watch-progress fakes, and checks which artwork address or placeholder it ends up with. A test
 * scripts the fakes and then calls show(); the image pipeline asks the fetcher, and a dead or
 * missing poster sends the tile on to the library or TMDB fakes, which record the calls the test
 * compares. Image answers come from other threads through settle(), while waits and delays run on
 * a virtual clock moved by advanceSeconds(). The last tests need no screen for the size table,
 * runtime text and duplicate removal, and one writes a picture of two tiles.
 */
#include "app/views/design/vod_poster_button.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/services/foundation/iptv_logger.h"
#include "app/views/design/layout_modifiers.h"
#include "app/views/design/shared_views_pictures_test_support.h"
#include "platform/combine/published.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/foundation/data.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/images/fake_image_provider.h"
#include "platform/ui/images/image_fetcher.h"
#include "platform/ui/images/image_pipeline.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using foundation::URL;

// Throws on text that does not parse, so a mistyped address ends the test at once instead of
// travelling on as an empty optional.
URL url(const std::string& s) {
    auto parsed = URL::fromString(s);
    if (!parsed) throw std::invalid_argument("not a URL: " + s);
    return *parsed;
}

// A 2 x 3 PNG, made with python3's zlib for these tests.
constexpr const char* kPNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEElEQVR4nGNocFAAIgYUCgA5dQVB6juf/wAAAABJRU5ErkJggg==";

// Answers addresses as scripted: those in `live` with a picture, every other with a 404.
class ScriptedFetcher final : public ui::images::ImageFetcher {
public:
    // The outcome is settled when the request comes in: makeLive() called between the request and
    // its queued answer changes later requests, not this one.
    std::shared_ptr<ui::images::FetchHandle> fetch(const URL& u, std::size_t, Completion done) override {
        bool ok;
        {
            // The pipeline calls from its own threads while the test reads on the main one. The
            // inner block releases the lock before the answer is queued.
            std::lock_guard lock(mutex);
            requests.push_back(u.string());
            ok = live.count(u.string()) > 0;
        }
        // Answered from the main executor's next turn, as a real fetch answers later.
        dispatch::mainExecutor().enqueue([ok, u, done] {
            // The task owns copies of the address, outcome and completion, because it runs after
            // fetch() has returned.
            if (ok)
                done(foundation::Data::fromBase64(kPNG), std::nullopt);
            else
                done(std::nullopt, ui::images::imageURLError(-1011, u, "not found"));
        });
        return std::make_shared<NoCancel>();
    }
    // Cancelling does nothing here, so an answer that is already queued still reaches its
    // completion.
    struct NoCancel final : ui::images::FetchHandle {
        void cancel() override {}
    };
    // True once the address was asked for, whether it was answered with a picture or a 404.
    bool requested(const std::string& u) const {
        std::lock_guard lock(mutex);
        return std::find(requests.begin(), requests.end(), u) != requests.end();
    }
    // Addresses stay live for the rest of the test, and adding one twice changes nothing, which
    // lets loops over cases repeat the call.
    void makeLive(const std::string& u) {
        std::lock_guard lock(mutex);
        live.insert(u);
    }
    mutable std::mutex mutex;
    std::set<std::string> live;
    std::vector<std::string> requests;
};

// Stands for the library. A call is recorded before the delay, so a test can wait for the lookup
// to start and act while its answer is still outstanding.
class FakeVODManager final : public VODMetadataFetching {
public:
    dispatch::Task<VODMetadata> fetchMetadata(VODContent content) override {
        calls.push_back(content.title);
        // A delay of 2 becomes a sleep of 2000 ms; zero skips the suspension altogether. The
        // failure flag and the answers are read after the sleep, so they count as they stand at
        // that moment.
        if (delaySeconds > 0) co_await dispatch::sleep(std::chrono::milliseconds(int(delaySeconds * 1000)));
        if (fail) throw std::runtime_error("portal unreachable");
        // An id without a scripted answer gets a default-made record from the map, which plays the
        // part of a library that knows no poster.
        co_return answers[content.id];
    }
    std::map<foundation::UUID, VODMetadata> answers;
    std::vector<std::string> calls;
    double delaySeconds = 0;
    bool fail = false;
};

class FakeTMDB final : public TMDBPosterLookup {
public:
    // A given id is parsed, "603" to 603, and text that does not start with a number makes stoi
    // throw. Without an id every title resolves to 77.
    dispatch::Task<std::optional<int>> resolveTMDBID(std::optional<std::string> tmdbId, std::optional<std::string>,
                                                     std::string, std::optional<int>, bool) override {
        if (tmdbId) co_return std::stoi(*tmdbId);
        co_return 77;
    }
    // Keeps the last path segment: "/movie/603" is cut to "/603" and gives "/poster/603.jpg".
    // "/tv/603" gives the same poster, so the recorded paths are what tells a film lookup from a
    // series lookup.
    dispatch::Task<std::optional<TMDBDetails>> fetchDetails(std::string path,
                                                            std::vector<std::pair<std::string, std::string>>) override {
        paths.push_back(path);
        co_return TMDBDetails{"/poster" + path.substr(path.rfind('/')) + ".jpg"};
    }
    // Joins size and path without a separator, as the path brings its own slash: "w342" and
    // "/poster/603.jpg" become "w342/poster/603.jpg". An absent or empty path gives no address.
    std::optional<URL> imageURL(std::optional<std::string> path, std::string size) const override {
        if (!path || path->empty()) return std::nullopt;
        return url("https://image.tmdb.test/t/p/" + size + *path);
    }
    std::vector<std::string> paths;
};

class RecordingWatchProgress final : public WatchProgressPosterBackfilling {
public:
    // Title and address go into one string, so comparing the whole list checks who got which
    // poster and how many times.
    void backfillPosterURL(const URL& u, const VODContent& content) override {
        backfilled.push_back(content.title + " " + u.string());
    }
    std::vector<std::string> backfilled;
};

// The random id makes each call a separate title even under an equal name; the fakes and the tile
// tell titles apart by id. Copy the result to change a title while keeping its identity.
VODContent title(std::string name, std::optional<std::string> poster = std::nullopt) {
    VODContent c;
    c.id = foundation::UUID::random();
    c.title = std::move(name);
    if (poster) c.posterURL = url(*poster);
    return c;
}

// The tile's screen: the content can be swapped, as a row reusing a tile does.
class TileModel final : public combine::ObservableObject {
public:
    // Assigning this while a screen is up swaps the title inside the existing tile, unlike show(),
    // which builds a new host.
    combine::Published<VODContent> content{this, VODContent{}};
    combine::Published<bool> shown{this, true};
    // Not published: a change announces nothing to the screen, so set it before show().
    std::optional<URL> overrideURL;
};

// Builds the tile from the model whenever the body runs. The focus id is fixed and no view id
// depends on the title, so new content lands in the same tile and meets the state left by the
// previous title.
struct TileScreen {
    ui::ObservedObject<TileModel> model;
    ui::AnyView body() const {
        // Dropping the tile from the tree is how a test scrolls it off the screen.
        if (!model->shown.get()) return ui::EmptyView();
        VODPosterButton tile;
        tile.content = model->content.get();
        tile.uniqueFocusId = "tile";
        tile.width = 160;
        tile.height = 240;
        tile.imageURLOverride = model->overrideURL;
        return ui::AnyView(tile);
    }
};

class PosterTileTest : public ::testing::Test {
protected:
    // The current thread becomes the main one first, since the view code and its services belong
    // to the main executor. The Plex rule passes addresses through unchanged unless a test
    // replaces it.
    PosterTileTest() {
        dispatch::mainExecutor().makeCurrentThreadMain();
        services->images = ui::images::ImagePipeline::create({}, fetcher);
        services->vodManager = vod;
        services->tmdb = tmdb;
        services->watchProgress = watch;
        services->logger = &logger;
        services->plexAuthenticatedArtworkURL = [](const std::optional<URL>& u,
                                                   const std::optional<foundation::UUID>&) { return u; };
    }

    // Script the fakes before calling this, as the drain already starts the tile's first work. The
    // old host goes before the model changes, so the previous screen does not react to the new
    // title and the new tile starts with fresh state.
    void show(VODContent content) {
        host.reset();  // one screen at a time, as the app has
        model->content = std::move(content);
        host = std::make_unique<ui::HeadlessHost>(ui::AnyView(TileScreen{model}).environmentObject(services),
                                                  ui::HeadlessHost::Options{ui::Size{400, 400}, ui::EdgeInsets{}});
        host->drain();
    }

    // The pipeline fetches and decodes on its own threads and answers on the main executor: run
    // the main executor until the screen shows what is expected.
    bool settle(const std::function<bool()>& done) {
        // False means the condition did not come true within ten seconds, so callers assert the
        // result. The closing drain runs either way.
        bool ok = dispatch::mainExecutor().runUntil(
            [&] {
                // Brings the tree up to date before the condition is tested, because most
                // conditions read the dump.
                host->update();
                return done();
            },
            std::chrono::seconds(10));
        host->drain();
        return ok;
    }
    // Whether the artwork is loading or showing this address (the image view is keyed by it).
    bool shows(const std::string& address) { return host->dump().find("id \"" + address + "\"") != std::string::npos; }
    // Needs both signs: no image view left, and the film symbol present. An empty screen fails the
    // second.
    bool showsPlaceholderOnly() {
        auto d = host->dump();
        return d.find("RemoteImageView") == std::string::npos && d.find("systemName: \"film\"") != std::string::npos;
    }

    // Declared first, so virtual time is in place before the other members are built and outlasts
    // them when they are destroyed in reverse order.
    dispatch::ScopedVirtualClock clock;
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true}};
    // The services keep a plain pointer to this logger, so it is declared before them and
    // destroyed after the fixture lets go of them.
    IPTVLogger logger{true};
    std::shared_ptr<ScriptedFetcher> fetcher = std::make_shared<ScriptedFetcher>();
    std::shared_ptr<FakeVODManager> vod = std::make_shared<FakeVODManager>();
    std::shared_ptr<FakeTMDB> tmdb = std::make_shared<FakeTMDB>();
    std::shared_ptr<RecordingWatchProgress> watch = std::make_shared<RecordingWatchProgress>();
    std::shared_ptr<PosterArtworkServices> services = std::make_shared<PosterArtworkServices>();
    std::shared_ptr<TileModel> model = std::make_shared<TileModel>();
    // Declared last and so destroyed first, while the model, services and fakes it draws from
    // still exist.
    std::unique_ptr<ui::HeadlessHost> host;
};

TEST_F(PosterTileTest, DeadPosterWithTMDBIdShowsTheTMDBPosterAndHandsItOn) {
    struct Case {
        const char* name;
        VODType type;
        const char* path;
    };
    const Case cases[] = {
        {"movie", VODType::movie, "/movie/603"},
        {"series", VODType::series, "/tv/603"},
        {"an episode is looked up as a movie", VODType::episode, "/movie/603"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes live through the whole loop, and the checks below compare complete lists, so
        // each case starts with empty ones.
        tmdb->paths.clear();
        watch->backfilled.clear();
        auto content =
            title(std::string("Matrix ") + c.name, "https://dead.test/" + std::string(toRaw(c.type)) + ".jpg");
        content.type = c.type;
        content.metadata.tmdbId = "603";
        fetcher->makeLive("https://image.tmdb.test/t/p/w342/poster/603.jpg");
        show(content);
        ASSERT_TRUE(settle([&] { return shows("https://image.tmdb.test/t/p/w342/poster/603.jpg"); }));
        EXPECT_EQ(tmdb->paths, std::vector<std::string>{c.path});
        EXPECT_EQ(watch->backfilled,
                  std::vector<std::string>{content.title + " https://image.tmdb.test/t/p/w342/poster/603.jpg"});
        // With a TMDB id at hand the library is not asked.
        EXPECT_TRUE(vod->calls.empty());
    }
}

// Steps to both sides of the 300 ms limit: at 0.29 s nothing has been asked, at 0.31 s the library
// has been asked once.
TEST_F(PosterTileTest, MissingPosterIsLookedUpOnlyAfterTheTileStaysFor300ms) {
    auto a = title("No Poster");
    vod->answers[a.id].posterURL = url("https://portal.test/np.jpg");
    fetcher->makeLive("https://portal.test/np.jpg");
    show(a);
    host->advanceSeconds(0.29);
    EXPECT_TRUE(vod->calls.empty());
    host->advanceSeconds(0.02);
    EXPECT_EQ(vod->calls, std::vector<std::string>{"No Poster"});
    // No settle() is needed: the image view carries the address as its id as soon as it starts
    // loading.
    EXPECT_TRUE(shows("https://portal.test/np.jpg"));
    EXPECT_EQ(watch->backfilled, std::vector<std::string>{"No Poster https://portal.test/np.jpg"});
    EXPECT_TRUE(
        capture.contains("🔍 [metadataposter] VODPosterButton: 'No Poster' has no tmdbId — falling back to "
                         "Xtream metadata fetch."));

    // Scrolled past within 300 ms: no lookup at all.
    vod->calls.clear();
    show(title("Scrolled Past"));
    host->advanceSeconds(0.1);
    // The tile leaves after 0.1 s. The further second would carry a wait that was still running
    // well past its limit, so an empty call list shows that it ended with the tile.
    model->shown = false;
    host->drain();
    host->advanceSeconds(1);
    EXPECT_TRUE(vod->calls.empty());
}

// Three ways for the library to be no help; each must end in the placeholder after a single call.
TEST_F(PosterTileTest, LibraryMissesLeaveThePlaceholder) {
    struct Case {
        const char* name;
        std::optional<std::string> tmdb, imdb;
        bool sameURL;
        bool fails;
    };
    const Case cases[] = {
        {"library returns the same dead poster", std::nullopt, std::nullopt, true, false},
        {"empty identifiers count as absent", "", "", true, false},
        {"library fetch fails", std::nullopt, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetcher->requests.clear();
        vod->calls.clear();
        vod->fail = c.fails;
        auto content = title(c.name, "https://dead.test/same.jpg");
        content.metadata.tmdbId = c.tmdb;
        content.metadata.imdbId = c.imdb;
        // The answer repeats the address that has just failed. Taking it as a replacement would
        // only fail again.
        if (c.sameURL) vod->answers[content.id].posterURL = content.posterURL;
        show(content);
        // The call is recorded before its answer is handled, so the extra second lets the answer
        // arrive and would expose a repeated lookup.
        ASSERT_TRUE(settle([&] { return vod->calls.size() == 1; }));
        host->advanceSeconds(1);
        EXPECT_EQ(vod->calls.size(), 1u);
        EXPECT_TRUE(showsPlaceholderOnly()) << host->dump();
        // No details were requested, although the fake would have resolved even a title without
        // ids to 77.
        EXPECT_TRUE(tmdb->paths.empty());
    }
    EXPECT_TRUE(
        capture.contains("🔍 [metadataposter] VODPosterButton: 'library fetch fails' metadata fetch FAILED: "
                         "portal unreachable"));
}

TEST_F(PosterTileTest, OverrideIsNeverReplacedAndAFailedReplacementStartsNoSecondLookup) {
    model->overrideURL = url("https://dead.test/override.jpg");
    auto a = title("Chosen Art");
    // The id makes a TMDB lookup possible, so the empty path list below shows that the override is
    // what holds it back.
    a.metadata.tmdbId = "1";
    show(a);
    ASSERT_TRUE(settle([&] { return showsPlaceholderOnly(); }));
    host->advanceSeconds(1);
    EXPECT_TRUE(tmdb->paths.empty());
    EXPECT_TRUE(showsPlaceholderOnly());

    // The replacement is dead too: the placeholder stays and nothing is looked up again.
    model->overrideURL.reset();
    auto b = title("Twice Dead", "https://dead.test/b.jpg");
    b.metadata.tmdbId = "2";
    show(b);
    // The placeholder alone proves little, since it can also stand there between the first failure
    // and the replacement. Waiting for the request too makes sure the replacement was tried.
    ASSERT_TRUE(settle(
        [&] { return fetcher->requested("https://image.tmdb.test/t/p/w342/poster/2.jpg") && showsPlaceholderOnly(); }));
    host->advanceSeconds(5);
    EXPECT_EQ(tmdb->paths, std::vector<std::string>{"/movie/2"});
    EXPECT_TRUE(showsPlaceholderOnly());
}

TEST_F(PosterTileTest, AReusedTileNeverShowsThePreviousTitlesReplacement) {
    // A dead poster starts a lookup that is not tied to the tile and runs to its end.
    auto a = title("First Title", "https://dead.test/first.jpg");
    vod->answers[a.id].posterURL = url("https://portal.test/first.jpg");
    vod->delaySeconds = 2;
    fetcher->makeLive("https://portal.test/first.jpg");
    show(a);
    // Stops once the first lookup has begun; its answer is still two virtual seconds away.
    ASSERT_TRUE(settle([&] { return vod->calls.size() == 1; }));

    auto b = title("Second Title");
    model->content = b;
    host->drain();
    // The first answer is due at about 2 s. The second title has no poster, so its own lookup
    // starts after 0.3 s and ends near 2.3 s without one. Three seconds cover both.
    host->advanceSeconds(3);  // the first title's answer arrives now
    EXPECT_FALSE(shows("https://portal.test/first.jpg")) << "the second title's tile shows the first title's poster";
    EXPECT_TRUE(showsPlaceholderOnly());
    EXPECT_EQ(vod->calls, (std::vector<std::string>{"First Title", "Second Title"}));
    // The poster still belongs to the first title's watch entries.
    EXPECT_EQ(watch->backfilled, std::vector<std::string>{"First Title https://portal.test/first.jpg"});
}

// The title keeps its id and only its poster address changes, so the remembered failure must give
// way to a new address as well as to a new title.
TEST_F(PosterTileTest, NewPosterAfterAFailureIsTriedAgain) {
    auto a = title("Moving Poster", "https://dead.test/old.jpg");
    show(a);
    ASSERT_TRUE(settle([&] { return showsPlaceholderOnly(); }));
    fetcher->makeLive("https://cdn.test/new.jpg");
    a.posterURL = url("https://cdn.test/new.jpg");
    model->content = a;
    host->drain();
    EXPECT_TRUE(shows("https://cdn.test/new.jpg"));
}

TEST_F(PosterTileTest, ArtworkAddressesGoThroughThePlexRule) {
    // Set before show(), so the first address the tile asks for has already gone through it.
    services->plexAuthenticatedArtworkURL = [](const std::optional<URL>& u, const std::optional<foundation::UUID>&) {
        return std::optional<URL>(url(u->string() + "?X-Plex-Token=t"));
    };
    fetcher->makeLive("https://plex.home.test/art.jpg?X-Plex-Token=t");
    show(title("Plex Movie", "https://plex.home.test/art.jpg"));
    // The match includes the closing quote of the id, so the address without the token would not
    // pass.
    EXPECT_TRUE(shows("https://plex.home.test/art.jpg?X-Plex-Token=t")) << host->dump();
}

struct BadgeCase {
    const char* name;
    std::optional<double> progress;
    std::optional<double> durationOverride;
    std::optional<double> rating;
    // The expected texts in tree order: runtime, rating, then title. A progress value adds no
    // text.
    std::vector<std::string> texts;
};

// Builds tiles without the model or a focus binding. A runtime of 45 seconds is under a minute and
// gives no badge, while 2700 gives "45m".
TEST_F(PosterTileTest, BadgesAndTextFollowTheirInputs) {
    const BadgeCase cases[] = {
        {"short runtime gives no badge, rating 0 none", std::nullopt, 45, 0, {"Title"}},
        {"1h30m", std::nullopt, 5400, std::nullopt, {"1h30m", "Title"}},
        {"45m and a rating with one decimal", 0.5, 2700, 8.0, {"45m", "8.0", "Title"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VODPosterButton tile;
        tile.content = title("Title");
        tile.content.metadata.imdbRating = c.rating;
        tile.durationSecondsOverride = c.durationOverride;
        tile.progress = c.progress;
        ui::HeadlessHost h(ui::AnyView(tile).environmentObject(services), {ui::Size{400, 400}, ui::EdgeInsets{}});
        h.drain();
        EXPECT_EQ(ui::textsIn(h.root()), c.texts);
        auto button = h.findView("Button");
        EXPECT_NEAR(button.frame().width(), 160, 0.01);
        // The button is 68 points taller than its 240-point artwork, 308 in all, and badges must
        // not change that or tiles in a row would differ in height.
        EXPECT_NEAR(button.frame().height(), 240 + 68, 0.01);
    }
}

// Calls subtitleLine() directly, without a host. An empty subtitle counts as absent, and two
// spaces separate marker and subtitle when both are there.
TEST_F(PosterTileTest, SubtitleLineJoinsMarkerAndSubtitle) {
    struct Case {
        std::optional<std::string> marker, subtitle;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {std::nullopt, "", std::nullopt},
        {"S1 E2", std::nullopt, "S1 E2"},
        {std::nullopt, "2019", "2019"},
        {"NEW", "2019", "NEW  2019"},
    };
    for (const auto& c : cases) {
        VODPosterButton tile;
        tile.subtitleMarker = c.marker;
        tile.subtitle = c.subtitle;
        auto line = tile.subtitleLine();
        // Keeps "no line" apart from an empty line by comparing optionals.
        EXPECT_EQ(line ? std::optional<std::string>(line->string()) : std::nullopt, c.line);
    }
}

TEST(VODPosterSizeTest, RawValuesMetricsAndStoredChoice) {
    using vod_poster_size::metrics;
    EXPECT_EQ(metrics(VODPosterSize::smallest), (PosterLayoutMetrics{90, 135, 14, 8}));
    EXPECT_EQ(metrics(VODPosterSize::large), (PosterLayoutMetrics{160, 240, 28, 4}));
    EXPECT_EQ(metrics(VODPosterSize::largest), (PosterLayoutMetrics{190, 285, 32, 3}));
    for (auto size : vod_poster_size::allCases()) {
        // Posters keep a 2:3 shape at each size, for example 160 by 240.
        EXPECT_DOUBLE_EQ(metrics(size).height, metrics(size).width * 1.5);
        EXPECT_EQ(fromRaw<VODPosterSize>(toRaw(size)), size);
    }
    EXPECT_EQ(fromRaw<VODPosterSize>("Large"), std::nullopt);
    EXPECT_EQ(fromRaw<VODPosterSize>(""), std::nullopt);
    // "Large" does not match the raw value, as the check above shows, and yields large through the
    // fallback. The "small" case is the one that proves a stored value is read.
    EXPECT_EQ(vod_poster_size::fromStored("Large"), VODPosterSize::large);
    EXPECT_EQ(vod_poster_size::fromStored(std::nullopt), VODPosterSize::large);
    EXPECT_EQ(vod_poster_size::fromStored("small"), VODPosterSize::small);
    EXPECT_EQ(vod_poster_size::displayName(VODPosterSize::medium), "Medium");
}

// Covers the limits at one minute and one hour. For 36061.7 the fraction is dropped, 36061 / 3600
// gives 10 hours, and 601 minutes modulo 60 leaves 1.
TEST(FormatShortDurationTest, Table) {
    const std::pair<std::optional<double>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {0, std::nullopt},
        {-5, std::nullopt},
        {59.9, std::nullopt},
        {60, "1m"},
        {2700, "45m"},
        {3599, "59m"},
        {3600, "1h0m"},
        {5400, "1h30m"},
        {36061.7, "10h1m"},
    };
    // An unset input is printed as -1 in a failure message.
    for (const auto& [in, out] : cases) EXPECT_EQ(formatShortDuration(in), out) << in.value_or(-1);
}

// A repeated title is dropped at its later place: a, b, a, c, b comes out as a, b, c.
TEST(UniqueByIDTest, KeepsFirstOccurrencesInOrder) {
    auto a = title("A"), b = title("B"), c = title("C");
    EXPECT_TRUE(uniqueByID({}).empty());
    EXPECT_EQ(uniqueByID({a, b, c}), (std::vector<VODContent>{a, b, c}));
    EXPECT_EQ(uniqueByID({a, b, a, c, b}), (std::vector<VODContent>{a, b, c}));
}

TEST_F(PosterTileTest, WritesPicture) {
    ORVANE_SKIP_PICTURE_UNDER_TSAN();
    testing::ScopedPictureText text;
    auto bitmaps = ui::images::FakeImageProvider::install();
    fetcher->makeLive("https://portal.test/p.jpg");
    // The address is scripted twice: the fetcher answers the pipeline, and this provider supplies
    // the flat colour drawn in the picture, with the same 2 by 3 size as the PNG.
    bitmaps->succeed("https://portal.test/p.jpg", ui::Size{2, 3}, ui::Color::rgb(0.25, 0.42, 0.62));
    bitmaps->load(url("https://portal.test/p.jpg"), [](std::optional<ui::Size>) {});  // what the picture draws
    // The badge argument also decides whether the "NEW" marker appears. The runtime of 6120
    // seconds formats as "1h42m".
    auto make = [&](std::string name, std::optional<std::string> poster, std::optional<double> progress,
                    std::optional<std::string> badge, std::optional<double> rating, bool focused) {
        VODPosterButton tile;
        tile.content = title(std::move(name), poster);
        tile.content.metadata.imdbRating = rating;
        tile.content.metadata.duration = 6120;
        tile.subtitle = "2021 · Drama";
        tile.subtitleMarker = badge ? std::optional<std::string>("NEW") : std::nullopt;
        tile.episodeBadge = badge;
        tile.progress = progress;
        tile.playlistLabel = "My IPTV";
        tile.width = 130;
        tile.height = 195;
        tile.isFocused.set(focused);
        return ui::AnyView(tile);
    };
    auto row = ui::HStack(ui::HStackOptions{.alignment = ui::VerticalAlignment::top, .spacing = 22},
                          {make("The Long Journey Home Again", "https://portal.test/p.jpg", 0.4, "S1 E3", 7.6, false),
                           make("Placeholder Art", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false)})
                   .padding(24)
                   .frame(ui::FlexFrame{.maxWidth = ui::infinity, .maxHeight = ui::infinity})
                   .background(ui::ColorView(ui::Color::rgb(0.08, 0.09, 0.12)))
                   .environmentObject(services);
    // Two tiles of 130, the gap of 22 and 24 of padding on both sides take 330 of the 380 points
    // in width.
    host = std::make_unique<ui::HeadlessHost>(row, ui::HeadlessHost::Options{ui::Size{380, 330}, ui::EdgeInsets{}});
    host->drain();
    // Looks for the image's url entry, because the id that shows() finds is present while the
    // picture is still loading.
    ASSERT_TRUE(settle([&] { return host->dump().find("url: \"https://portal.test/p.jpg\"") != std::string::npos; }));
    ASSERT_TRUE(testing::writeSharedViewPicture(*host, "poster_tile.png"));
}

}  // namespace
}  // namespace orvane
