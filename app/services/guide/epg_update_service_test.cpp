/*
 * Runs the update service end to end against a local HTTP server and a database in a temporary
 * directory, then checks what was stored, reported or thrown. guide() writes the XMLTV text, a
 * test serves it under a path, and source() turns that path into a source configuration. Rows are
 * read back through the database, so the counts the service returns can be held against what was
 * stored. The last test needs none of this and checks error texts alone.
 */
#include "app/services/guide/epg_update_service.h"

#include <gtest/gtest.h>

#include "app/services/guide/guide_test_support.h"
#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"

namespace orvane {
namespace {

using namespace orvane::testing;
using dispatch::syncWait;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// Builds four half-hour programmes for one good channel, with odd cases around them: the
// programmes spell the channel "NEWS" though it is listed as "News", a second channel has an empty
// id, and "ghost" is never listed. "Late" is listed only on request, and then after its programme,
// so a reader that resolved channels strictly in file order would miss it.
std::string guide(const std::string& title, std::int64_t shift = 0, bool lateChannel = false) {
    auto stamp = [](std::int64_t unix) {
        // Compact XMLTV times from Unix seconds (UTC), computed the same way python's
        // time.strftime('%Y%m%d%H%M%S', time.gmtime(t)) does.
        std::time_t t = static_cast<std::time_t>(unix);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S +0000", &tm);
        return std::string(buf);
    };
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>"
        "<channel id=\"News\"><display-name>News</display-name></channel>"
        "<channel id=\"\"><display-name>broken</display-name></channel>";
    for (int i = -1; i < 3; ++i) {
        // With shift 0 the starts are t0-1800, t0, t0+1800 and t0+3600, numbered -1 to 2 after the
        // title. With shift 600 the programme on air at t0 is number -1, which runs from t0-1200
        // to t0+600.
        std::int64_t s = t0 + shift + i * 1800;
        xml += "<programme channel=\"NEWS\" start=\"" + stamp(s) + "\" stop=\"" + stamp(s + 1800) + "\"><title>" +
               title + std::to_string(i) + "</title></programme>";
    }
    xml += "<programme channel=\"ghost\" start=\"" + stamp(t0) + "\"><title>x</title></programme>";
    xml += "<programme channel=\"Late\" start=\"" + stamp(t0) + "\"><title>late</title></programme>";
    if (lateChannel) xml += "<channel id=\"Late\"/>";
    return xml + "</tv>";
}

// Members are built in the order written and destroyed in reverse, so keep that order: the
// directory comes before the file root and the database that use it, and the service goes before
// them.
class EPGUpdateServiceTest : public ::testing::Test {
protected:
    dispatch::ScopedVirtualClock clock;
    TempDir dir;
    foundation::ScopedFileRoot root{dir.path()};
    std::shared_ptr<EPGDatabase> db = std::make_shared<EPGDatabase>(dir / "epg.sqlite");
    EPGUpdateService service{db};
    HTTPTestServer server;

    void SetUp() override {
        syncWait(db->openDatabase());
        // Retries follow at once, so a download that uses up its attempts costs no waiting.
        service.baseRetryDelay = 0;
    }
    EPGSourceConfig source(const std::string& path) {
        EPGSourceConfig s;
        s.url = server.url(path);
        // The id follows from the URL: the same path gives the same source, whose next import
        // replaces its rows.
        s.id = stableSourceID(s.url.absoluteString());
        s.name = "Test";
        return s;
    }
    std::string titleNow(const std::string& channel = "news") {
        auto r = syncWait(db->currentAndNextPrograms({channel}));
        // Pass the channel in lower case, since that is how the results are keyed. An empty string
        // means nothing is on air.
        return r[channel].first ? r[channel].first->title : "";
    }
    std::int64_t programs() { return syncWait(db->readSync(&EPGDatabase::programCount)); }
    std::size_t tempFiles() {
        std::size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(foundation::FileLocations::temporaryDirectory()))
            n += e.is_regular_file();
        return n;
    }
};

TEST_F(EPGUpdateServiceTest, ImportsPlainAndGzipGuidesOverHTTP) {
    server.setResponse("/plain.xml", HTTPTestResponse::text(guide("plain"), 200, "application/xml"));
    server.setResponse("/file.xml.gz",
                       HTTPTestResponse::text(network::testing::gzipCompress(guide("gz")), 200, "application/gzip"));
    auto encoded = HTTPTestResponse::text(guide("enc"), 200, "application/xml");
    // Here the server is asked to gzip the body, whereas the body of /file.xml.gz is a gzip file
    // already.
    encoded.gzipBody = true;
    server.setResponse("/encoded.xml", encoded);
    struct Case {
        std::string path, title;
    };
    for (const auto& c : {Case{"/plain.xml", "plain0"}, Case{"/file.xml.gz", "gz0"}, Case{"/encoded.xml", "enc0"}}) {
        auto s = source(c.path);
        s.id = stableSourceID("one source");  // each import replaces the one before
        auto [channels, stored] = syncWait(service.importSource(s));
        // The channel with the empty id is not counted.
        EXPECT_EQ(channels, 1) << c.path;
        EXPECT_EQ(stored, 4) << c.path;  // "ghost" and "Late" name no channel
        EXPECT_EQ(titleNow(), c.title) << c.path;
    }
    // The programmes were stored under the channel's own letter case.
    auto r = syncWait(db->programsInRange({"News"}, at(t0 - 3600), at(t0 + 7200)));
    EXPECT_EQ(r["news"].at(0).channelId, "News");
    EXPECT_EQ(tempFiles(), 0u);
    // source() sets no user agent, so this is the default one.
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), "orvane");
}

TEST_F(EPGUpdateServiceTest, ReimportReplacesTheSourcesRowsAndAFailedOneKeepsThem) {
    server.setResponse("/g.xml", HTTPTestResponse::text(guide("first")));
    auto s = source("/g.xml");
    syncWait(service.importSource(s));
    EXPECT_EQ(programs(), 4);
    // Rescheduled by ten minutes: the earlier rows do not pile up.
    server.setResponse("/g.xml", HTTPTestResponse::text(guide("second", 600, true)));
    auto [channels, stored] = syncWait(service.importSource(s));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(stored, 5);  // the late-listed channel's programme now has its channel
    // The new starts differ from the old by 600 seconds, so replacing only rows with equal starts
    // would leave 4 + 5 = 9.
    EXPECT_EQ(programs(), 5);
    // A broken guide (cut off mid-stream) changes nothing.
    std::string cut = network::testing::gzipCompress(guide("third"));
    // Cutting 30 bytes takes the 8-byte gzip trailer and the end of the compressed data. The
    // response itself is complete, so the failure comes from reading the file, not from the
    // download.
    server.setResponse("/g.xml", HTTPTestResponse::text(cut.substr(0, cut.size() - 30)));
    EXPECT_ANY_THROW(syncWait(service.importSource(s)));
    EXPECT_EQ(programs(), 5);
    EXPECT_EQ(titleNow(), "second-1");
    EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(EPGUpdateServiceTest, DownloadFailures) {
    server.setResponse("/missing", HTTPTestResponse::text("{\"detail\":\"no such guide\"}", 404, "application/json"));
    server.setResponse("/busy", HTTPTestResponse::text("busy", 503));
    server.setResponse("/html", HTTPTestResponse::text("<!DOCTYPE html><html>login</html>", 200, "text/html"));
    server.setResponse("/empty", HTTPTestResponse::text("", 200));
    struct Case {
        std::string path;
        std::string description;
        std::size_t requests;
    };
    // The number is the count of requests expected with maxRetryAttempts at 3: a 404 is final
    // after one, while a 503, an HTML page and an empty body are tried until the attempts run out.
    // A JSON body yields its "detail" field; the plain body "busy" is quoted as it stands.
    const Case cases[] = {
        {"/missing", "HTTP 404: no such guide", 1},
        {"/busy", "HTTP 503: busy", 3},
        {"/html",
         "EPG download failed: Server returned an HTML page instead of EPG data. The EPG provider may be "
         "redirecting to a download page that requires a browser.",
         3},
        {"/empty", "Empty response received", 3},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        try {
            syncWait(service.downloadGuideFile(server.url(c.path), false, std::nullopt));
            ADD_FAILURE() << c.path;
        } catch (const EPGUpdateError& e) {
            EXPECT_EQ(e.localizedDescription(), c.description);
        }
        EXPECT_EQ(server.requestCount(), c.requests) << c.path;
    }
    EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(EPGUpdateServiceTest, FullUpdateRecordsSourcesAndCleansUp) {
    server.setResponse("/ok.xml", HTTPTestResponse::text(guide("ok")));
    server.setResponse("/gone.xml", HTTPTestResponse::text("", 404));
    std::vector<UpdateProgress> reports;
    std::mutex m;
    auto ok = source("/ok.xml"), gone = source("/gone.xml"), off = source("/off.xml");
    off.isEnabled = false;
    auto result = syncWait(service.performFullUpdate({ok, gone, off}, [&](const UpdateProgress& p) {
        // Reports can come from more than one thread, so each push takes the lock. The vector is
        // read only after syncWait has returned.
        std::lock_guard lock(m);
        reports.push_back(p);
    }));
    EXPECT_TRUE(result.success);
    // The failed source counts as processed and the disabled one does not. One source that
    // succeeds is enough for the run to succeed.
    EXPECT_EQ(result.sourcesProcessed, 2);
    ASSERT_EQ(result.sourceErrors.size(), 1u);
    EXPECT_EQ(result.sourceErrors.at(gone.id), "HTTP error: 404");
    EXPECT_EQ(reports.back().currentStep, UpdateStep::cleanup);
    EXPECT_TRUE(syncWait(db->readSync(&EPGDatabase::latestSourceUpdate)).has_value());
    EXPECT_FALSE(service.isUpdating());
    // Only the failing source: its own error is the run's.
    try {
        syncWait(service.performFullUpdate({gone}, nullptr));
        FAIL();
    } catch (const EPGUpdateError& e) {
        EXPECT_EQ(e.kind(), EPGUpdateError::Case::httpError);
    }
    EXPECT_THROW(syncWait(service.performFullUpdate({off}, nullptr)), EPGUpdateError);
    // A run that ends by throwing still leaves a result behind.
    EXPECT_FALSE(service.lastUpdateResult()->success);
}

// The body of an HTTP error becomes part of the error's description, so judging corruption by
// searching that text would let a server's words wipe the guide. The four rows stored beforehand
// must survive.
TEST_F(EPGUpdateServiceTest, AServerBodyThatSaysCorruptionDoesNotResetTheStore) {
    server.setResponse("/ok.xml", HTTPTestResponse::text(guide("ok")));
    syncWait(service.importSource(source("/ok.xml")));
    server.setResponse("/bad",
                       HTTPTestResponse::text("database disk image is malformed; SQLITE_CORRUPT corruption", 500));
    EXPECT_THROW(syncWait(service.performFullUpdate({source("/bad")}, nullptr)), EPGUpdateError);
    EXPECT_EQ(programs(), 4);
}

// A detail that is present but empty gives the short HTTP form, and a wrapped error keeps its own
// text after the prefix.
TEST(EPGUpdateValues, Descriptions) {
    EXPECT_EQ(EPGUpdateError::httpError(404, "gone").localizedDescription(), "HTTP 404: gone");
    EXPECT_EQ(EPGUpdateError::httpError(404, "").localizedDescription(), "HTTP error: 404");
    EXPECT_EQ(EPGUpdateError::databaseError(
                  std::make_exception_ptr(EPGDatabaseError(EPGDatabaseError::Case::queryFailed, "x")))
                  .localizedDescription(),
              "Database error: Database query failed: x");
    EXPECT_EQ(EPGUpdateError::emptyResponse().recoverySuggestion(),
              "Check your internet connection and EPG source URLs");
    EXPECT_EQ(EPGUpdateError::updateInProgress().localizedDescription(), "An EPG update is already in progress");
}

}  // namespace
}  // namespace orvane
