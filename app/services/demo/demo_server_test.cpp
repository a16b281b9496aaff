/*
 * Tests the demo server end to end, with real loopback sockets on one side and the main executor
 * on the other. The media is prepared once and shared by the suite, while each test gets a fresh
 * server that already knows its port. The server runs on the test's own thread, so a blocking
 * client needs a second thread while the main loop turns, and it reports back through a task
 * queued on that loop. Time is virtual: the live window and the paced stream move when a test
 * advances the clock.
 */
#include "app/services/demo/demo_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/dispatch/clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/oslog/log_capture.h"

namespace orvane::demo {
namespace {

namespace fs = std::filesystem;

struct Reply {
    std::string head;
    std::string body;
    // In "HTTP/1.1 200 OK" the code is the three digits at offset 9. An empty or cut-off head
    // gives 0, so a failed connection shows up as a wrong status.
    int status() const { return head.size() > 12 ? std::stoi(head.substr(9, 3)) : 0; }
};

// A plain blocking client: sends `request`, reads until the server closes or `limit` body bytes came.
Reply fetch(std::uint16_t port, const std::string& request, std::size_t limit = std::string::npos) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Reply reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
        std::size_t end = all.find("\r\n\r\n");
        // The limit counts body bytes, so the four bytes of the blank line are taken off. The last
        // read is kept whole and may run past the limit.
        if (end != std::string::npos && limit != std::string::npos && all.size() - end - 4 >= limit) break;
    }
    ::close(fd);
    std::size_t end = all.find("\r\n\r\n");
    // Without a blank line everything counts as head, which leaves the status readable and the
    // body empty.
    if (end == std::string::npos) return {all, {}};
    return {all.substr(0, end + 2), all.substr(end + 4)};
}

Reply get(std::uint16_t port, const std::string& path, std::size_t limit = std::string::npos) {
    // With no limit this returns when the server closes the connection, so an endless stream needs
    // one.
    return fetch(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", limit);
}

std::string probe(const fs::path& file, const std::string& entries) {
    std::string command = "ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + file.string() + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

class DemoServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new foundation::TemporaryDirectory();
        DemoMedia(folder_->path() / "media").prepare();
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // Runs a blocking client on a thread while the main loop serves it.
    template <class F>
    auto whileServing(F client) {
        decltype(client()) result{};
        bool done = false;
        std::thread t([&] {
            result = client();
            // Set through the executor, so the flag is written and read on the main thread alone.
            // The result is complete before this task is queued.
            dispatch::mainExecutor().enqueue([&] { done = true; });
        });
        EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return done; }));
        t.join();
        return result;
    }

    void SetUp() override {
        server = DemoServer::make(media());
        bool started = false;
        // The lambda object is gone after this statement while the coroutine may still be
        // suspended. The server and the flag are therefore parameters, which the coroutine frame
        // keeps, and not captures.
        dispatch::spawn(dispatch::mainExecutor(),
                        [](std::shared_ptr<DemoServer> s, bool& flag) -> dispatch::Task<void> {
                            co_await s->start();
                            flag = true;
                        }(server, started));
        ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return started; }));
    }
    void TearDown() override {
        server->stop();
        dispatch::mainExecutor().drain();
    }

    static DemoMedia media() { return DemoMedia(folder_->path() / "media"); }

    static foundation::TemporaryDirectory* folder_;
    oslog::CaptureScope quiet;
    // Declared before the server, so it is in place when SetUp() makes one and outlasts this
    // fixture's pointer to it.
    dispatch::ScopedVirtualClock clock;
    std::shared_ptr<DemoServer> server;
};

foundation::TemporaryDirectory* DemoServerTest::folder_ = nullptr;

TEST_F(DemoServerTest, MediaIsMadeOnceAsTwoSecondH264AacSegmentsLoopsAndLogos) {
    DemoMedia m = media();
    EXPECT_TRUE(m.isPrepared());
    const DemoChannel& news = *findDemoChannel("news");
    const DemoChannel& movies = *findDemoChannel("movies");
    EXPECT_EQ(probe(m.segment(news, 0), "stream=codec_name").substr(0, 9), "h264\naac\n");
    double seconds = std::stod(probe(m.segment(news, 1), "format=duration"));
    EXPECT_NEAR(seconds, 2.0, 0.1);
    EXPECT_NEAR(std::stod(probe(m.loopFile(movies), "format=duration")), 10.0, 0.2);
    EXPECT_EQ(probe(m.logo(news), "stream=codec_name,width,height"), "png,256,256\n");

    // An unchanged write time shows that the second prepare() left the file alone.
    auto before = fs::last_write_time(m.segment(news, 0));
    m.prepare();  // nothing to do
    EXPECT_EQ(fs::last_write_time(m.segment(news, 0)), before);
}

TEST_F(DemoServerTest, ServesPlaylistGuideLogosAndTheLiveWindow) {
    const std::uint16_t port = server->port();
    const std::string base = server->base();
    auto playlist = whileServing([&] { return get(port, "/demo.m3u"); });
    EXPECT_EQ(playlist.status(), 200);
    EXPECT_NE(playlist.body.find(base + "/hls/news/live.m3u8"), std::string::npos);

    auto guide = whileServing([&] { return get(port, "/guide.xml"); });
    EXPECT_EQ(guide.status(), 200);
    EXPECT_NE(guide.body.find("<programme start=\"20240101000000 +0000\""), std::string::npos);

    auto logo = whileServing([&] { return get(port, "/logos/kids.png"); });
    EXPECT_EQ(logo.status(), 200);
    EXPECT_EQ(logo.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // Eleven seconds in, the newest segment is 11 / 2 = 5 and the window of four starts at 2.
    clock.advance(std::chrono::seconds(11));
    auto live = whileServing([&] { return get(port, "/hls/sports/live.m3u8"); });
    EXPECT_EQ(live.status(), 200);
    EXPECT_NE(live.body.find("#EXT-X-MEDIA-SEQUENCE:2\n"), std::string::npos);
    // Segment 7 is ahead of the newest one listed, 5, and is still answered. A loop holds five
    // segments, so it maps to index 7 % 5 = 2.
    auto segment = whileServing([&] { return get(port, "/hls/sports/7.ts"); });
    EXPECT_EQ(segment.status(), 200);
    std::string expected;
    {
        std::FILE* f = std::fopen(media().segment(*findDemoChannel("sports"), 2).c_str(), "rb");
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) expected.append(buffer, n);
        std::fclose(f);
    }
    EXPECT_EQ(segment.body, expected) << "segment 7 is the loop's third";
}

TEST_F(DemoServerTest, TsChannelsStreamTheLoopInPacketsWithoutEnd) {
    const std::uint16_t port = server->port();
    const std::size_t want = 188 * 4000;
    // A transport stream packet is 188 bytes and starts with the sync byte 0x47. The check below
    // looks at whole packets only, as the last read may end inside one.
    auto reply = whileServing([&] { return get(port, "/ts/movies.ts", 188 * 50); });
    EXPECT_EQ(reply.status(), 200);
    EXPECT_EQ(reply.head.find("Content-Length"), std::string::npos);
    ASSERT_GE(reply.body.size(), 188u * 50);
    for (std::size_t at = 0; at + 188 <= reply.body.size(); at += 188) ASSERT_EQ(reply.body[at], 0x47) << at;

    // Time moving on sends more than the head start, wrapping around the loop.
    bool done = false;
    std::string more;
    // whileServing() would leave the clock still, so this client gets its own thread and the loop
    // below moves time along.
    std::thread client([&] {
        more = get(port, "/ts/kids.ts", want).body;
        dispatch::mainExecutor().enqueue([&] { done = true; });
    });
    // Each round gives the main loop up to 2 ms of real time, then adds 100 ms of virtual time.
    // 2000 rounds allow 200 virtual seconds for the 752000 bytes.
    for (int i = 0; i < 2000 && !done; ++i) {
        dispatch::mainExecutor().runUntil([&] { return done; }, std::chrono::milliseconds(2));
        clock.advance(std::chrono::milliseconds(100));
    }
    client.join();
    EXPECT_GE(more.size(), want);
    // Runs what is still queued while the locals it may refer to are alive.
    dispatch::mainExecutor().drain();
}

TEST_F(DemoServerTest, RefusesWhatItDoesNotServe) {
    const std::uint16_t port = server->port();
    struct Case {
        std::string request;
        int status;
    };
    // The last request never ends its head: its 20000 bytes pass the server's limit of 16384, and
    // the answer is 400 instead of a wait for more.
    const Case cases[] = {
        {"GET /../../etc/passwd HTTP/1.1\r\n\r\n", 404},
        {"GET /logos/../../x.png HTTP/1.1\r\n\r\n", 404},
        {"GET /hls/movies/live.m3u8 HTTP/1.1\r\n\r\n", 404},  // a TS channel has no HLS window
        {"GET /hls/news/x1.ts HTTP/1.1\r\n\r\n", 404},
        {"GET /ts/news.ts HTTP/1.1\r\n\r\n", 404},  // an HLS channel has no TS stream
        {"POST /demo.m3u HTTP/1.1\r\n\r\n", 405},
        {"nonsense\n\n", 400},
        {"GET /demo.m3u HTTP/1.1\n\n", 200},  // bare line feeds end a head too
        {"GET /demo.m3u HTTP/1.1\r\nX: " + std::string(20000, 'a'), 400},
    };
    for (const auto& c : cases) {
        auto reply = whileServing([&] { return fetch(port, c.request); });
        EXPECT_EQ(reply.status(), c.status) << c.request.substr(0, 40);
    }
    // A client can see the close before the server has let go of the connection, so the count is
    // waited for.
    EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return server->connectionCount() == 0; }));
}

}  // namespace
}  // namespace orvane::demo
