/*
 * Exercises the playlist server from outside, over real loopback sockets, and compares whole
 * answers byte for byte. The server's handlers run on the main executor, so they make progress
 * only while the test thread runs it; blocking socket reads and the player process therefore go on
 * a second thread that reports back through an atomic flag. Log capture is used both as an
 * assertion and as a signal of how far the server has got. The idle timeout is checked on a
 * virtual clock, and the last test lets ffprobe play a generated stream through a wrapper
 * playlist.
 */
#include "app/services/foundation/local_http_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_value.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

// Runs the main executor on the calling thread until the predicate holds or the limit passes, and
// returns whether it held. Sleeping or joining in its place would stall the server, whose handlers
// need this loop.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return dispatch::mainExecutor().runUntil(done, limit);
}

// Returns a connected loopback socket that the caller must close, or -1 when the connection is
// refused.
int connectTo(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Turning off Nagle's algorithm sends small writes at once, which matters to tests that
    // deliver a head in pieces.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take fewer bytes than offered, so the loop drops what was sent and offers the rest. The
// server may refuse and close while a long head is still being written; MSG_NOSIGNAL turns that
// into an error return, where a SIGPIPE would end the test process. On an error the remaining
// bytes are dropped without a report, and the answer read afterwards decides the test.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The end of an answer is the server closing the connection, not a count taken from
// Content-Length, so bytes sent beyond the declared length would show up in the comparison. This
// blocks until that close; on an error it returns what had arrived.
std::string readToEnd(int fd) {
    std::string out;
    char buffer[4096];
    while (true) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

class LocalHTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = LocalHTTPServer::make();
        // start() completes only through the main loop, so the loop is run until the task is done;
        // the wait() below then has nothing left to block on.
        auto started = dispatch::spawn(dispatch::mainExecutor(), server->start());
        ASSERT_TRUE(runUntil([&] { return started.isDone(); }));
        started.wait();
        ASSERT_TRUE(server->isRunning());
        ASSERT_NE(server->boundPort(), 0);
    }

    // Sends `request` over a raw socket (in the given pieces, one write each) and returns every
    // byte the server sent back before closing, while the test thread runs the main loop.
    std::string exchange(std::vector<std::string> pieces, bool closeWriteSide = false) {
        // Read here, before the client thread exists, because server state belongs to the
        // executor's thread.
        std::uint16_t port = server->boundPort();
        std::atomic<bool> done = false;
        std::string response;
        // The client needs its own thread: a blocking recv on the test thread would keep the loop
        // from ever producing the answer. The flag is set last, after the response is stored, and
        // also when connecting fails, so that case ends at once with an empty response.
        std::thread client([&] {
            int fd = connectTo(port);
            if (fd < 0) {
                done = true;
                return;
            }
            for (const auto& p : pieces) writeAll(fd, p);
            // Closes only the sending half: the server sees the end of the input while the client
            // can still read the answer.
            if (closeWriteSide) ::shutdown(fd, SHUT_WR);
            response = readToEnd(fd);
            ::close(fd);
            done = true;
        });
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value, and the join below must be reached: destroying a joinable thread ends
        // the process.
        EXPECT_TRUE(runUntil([&] { return done.load(); }));
        client.join();
        // let the server see its connection close
        runUntil([&] { return server->connectionCount() == 0; }, std::chrono::seconds(5));
        return response;
    }
    std::string get(const std::string& request) { return exchange({request}); }

    // Declared before the server so that it is destroyed after it and still captures what the
    // server logs while being torn down.
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true}};
    std::shared_ptr<LocalHTTPServer> server;
};

// The exact text wrapperPlaylist must give for this address, with no line end after the last tag.
// The single entry claims 86400 seconds, a full day, and the target duration matches it.
constexpr const char* kPlaylist =
    "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:86400\n#EXT-X-MEDIA-SEQUENCE:0\n"
    "#EXTINF:86400.0,\nhttp://example.com/live/1.ts\n#EXT-X-ENDLIST";

std::string playlistAnswer(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\n" +
           std::string(body);
}

// The answer for a path that does not have the playlist form. The next constant is for a path that
// has the form but names an unknown identifier; the tests rely on the two bodies, 9 and 18 bytes,
// to tell the cases apart.
const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
    "Connection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\nNot Found";
const std::string kPlaylistNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 18\r\n"
    "Connection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\nPlaylist Not Found";
const std::string kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 11\r\n"
    "Connection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\nBad Request";

// responseText appends the charset to the given content type itself, and a status such as 500 gets
// the reason "Unknown". An empty body still carries Content-Length: 0.
TEST(LocalHTTPServerTextTest, WrapperPlaylistAndResponseBytes) {
    EXPECT_EQ(LocalHTTPServer::wrapperPlaylist("http://example.com/live/1.ts"), kPlaylist);
    EXPECT_EQ(LocalHTTPServer::responseText(404, "text/plain", "Not Found"), kNotFound);
    EXPECT_EQ(LocalHTTPServer::responseText(500, "text/plain", ""),
              "HTTP/1.1 500 Unknown\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n"
              "Connection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\n");
}

TEST_F(LocalHTTPServerTest, AnswersByteExactly) {
    auto url = server->registerPlaylist(kPlaylist);
    ASSERT_TRUE(url);
    std::string path = url->percentEncodedPath();
    EXPECT_EQ(url->absoluteString(), "http://127.0.0.1:" + std::to_string(server->boundPort()) + path);
    EXPECT_TRUE(path.starts_with("/playlist/") && path.ends_with(".m3u8"));
    // 10 characters of prefix, 36 of identifier and 5 of extension make 51. The 36 are a UUID in
    // text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(path.size(), std::string("/playlist/").size() + 36 + 5);

    struct Row {
        std::string request;
        std::string answer;
    };
    // Well formed but never registered, so the request gets as far as the lookup and fails there.
    const std::string unknown = "/playlist/3F2504E0-4F89-11D3-9A0C-0305E82C3301.m3u8";
    // GET, HEAD and POST get the same answer, body included. A query string stays part of the
    // compared path, so a registered address followed by "?token=1" gets the general 404, not the
    // playlist one. A request line without a path is a 400.
    const Row rows[] = {
        {"GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", playlistAnswer(kPlaylist)},
        {"HEAD " + path + " HTTP/1.1\r\n\r\n", playlistAnswer(kPlaylist)},
        {"POST " + path + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n", playlistAnswer(kPlaylist)},
        {"GET " + path + "?token=1 HTTP/1.1\r\n\r\n", kNotFound},
        {"GET " + unknown + " HTTP/1.1\r\n\r\n", kPlaylistNotFound},
        {"GET / HTTP/1.1\r\n\r\n", kNotFound},
        {"GET /playlist/ HTTP/1.1\r\n\r\n", kNotFound},
        {"GET\r\n\r\n", kBadRequest},
        {"\r\n\r\n", kBadRequest},
        // heads whose lines end with a bare LF, or mix both line ends
        {"GET " + path + " HTTP/1.1\nHost: 127.0.0.1\n\n", playlistAnswer(kPlaylist)},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\n\r\n", kNotFound},
        {"GET " + path + " HTTP/1.1\n\n", playlistAnswer(kPlaylist)},
        {"\n\n", kBadRequest},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        // Each row opens a connection of its own, since the server closes after one answer.
        EXPECT_EQ(get(row.request), row.answer);
    }
    EXPECT_TRUE(capture.contains("🔍 HEAD " + path));
    EXPECT_TRUE(capture.contains("⚠️ Playlist not found: 3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_TRUE(capture.contains("📤 Response sent: 400"));
}

TEST_F(LocalHTTPServerTest, ContentLengthCountsBytes) {
    // The text has 39 characters but 44 bytes in UTF-8: both é and the ü take two bytes each and ✓
    // takes three. A length counted in characters would make a player cut the body short.
    std::string body = "#EXTM3U\n#EXTINF:-1,Télé ✓\nhttp://h/ü.ts";
    auto url = server->registerPlaylist(body);
    std::string answer = get("GET " + url->percentEncodedPath() + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer, playlistAnswer(body));
    // 44: the UTF-8 byte count, computed with python3
    EXPECT_NE(answer.find("Content-Length: 44\r\n"), std::string::npos);
}

// The cut falls inside the identifier: 12 characters of the path are "/playlist/" plus two of the
// identifier. Answering on the first piece would give a wrong 404 or 400.
TEST_F(LocalHTTPServerTest, RequestSplitOverTwoWritesIsAnsweredWhole) {
    auto url = server->registerPlaylist(kPlaylist);
    std::string path = url->percentEncodedPath();
    // Holds back the second write until the log shows that the server has handled the first.
    // Without it both pieces could arrive in one read and the waiting path would go untested.
    std::promise<void> firstPartSeen;
    std::atomic<bool> done = false;
    std::string response;
    std::uint16_t port = server->boundPort();
    std::thread client([&, future = firstPartSeen.get_future()]() mutable {
        int fd = connectTo(port);
        writeAll(fd, "GET " + path.substr(0, 12));
        future.wait();
        writeAll(fd, path.substr(12) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        response = readToEnd(fd);
        ::close(fd);
        done = true;
    });
    // The first piece alone gets no answer: the server waits for the rest of the head.
    ASSERT_TRUE(runUntil([&] {
        for (const auto& t : capture.texts())
            if (t.starts_with("📨 Waiting for the rest of the request head")) return true;
        return false;
    }));
    // Lets the client send the rest, now that the server is known to be waiting for it.
    firstPartSeen.set_value();
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    client.join();
    EXPECT_EQ(response, playlistAnswer(kPlaylist));
}

TEST_F(LocalHTTPServerTest, HeadWithoutBlankLineIsAnsweredWhenThePeerStopsSending) {
    // With no blank line, only the closed sending half marks the end of the head. "GET" has no
    // path and is a 400; the next request has a whole request line and is judged by its path.
    EXPECT_EQ(exchange({"GET"}, true), kBadRequest);
    EXPECT_EQ(exchange({"GET /nothing HTTP/1.1\r\n"}, true), kNotFound);
}

TEST_F(LocalHTTPServerTest, OversizedHeadIsRefused) {
    // 65551 bytes with no blank line, and the client keeps its sending half open. The server has
    // to refuse on length alone; waiting for the end of the head would leave both sides waiting.
    std::string huge = "GET /" + std::string(LocalHTTPServer::maximumHeadLength + 10, 'a');
    EXPECT_EQ(exchange({huge}), kBadRequest);
    // A whole head past the limit is refused too, wherever its blank line falls.
    auto url = server->registerPlaylist(kPlaylist);
    const std::string line = "GET " + url->percentEncodedPath() + " HTTP/1.1\r\n";
    const std::string blank = "\r\n\r\n";
    // One byte over the limit, then 70000 and 130000, so that the blank line arrives at different
    // distances past the limit.
    for (std::size_t total : {LocalHTTPServer::maximumHeadLength + 1, std::size_t{70000}, std::size_t{130000}}) {
        SCOPED_TRACE(total);
        // The padding fills the head to exactly the wanted total. The 7 is the length of "X-Pad:
        // ", and the 4 bytes of the blank part end that field and add the empty line. With a
        // 66-byte request line and a total of 65537, the padding is 65537 - 66 - 7 - 4 = 65460.
        // The empty line thus counts towards the limit.
        std::string head = line + "X-Pad: " + std::string(total - line.size() - 7 - blank.size(), 'a') + blank;
        ASSERT_EQ(head.size(), total);
        EXPECT_EQ(exchange({head}), kBadRequest);
    }
    // One at the limit is served.
    std::string atLimit =
        line + "X-Pad: " + std::string(LocalHTTPServer::maximumHeadLength - line.size() - 7 - blank.size(), 'a') +
        blank;
    EXPECT_EQ(exchange({atLimit}), playlistAnswer(kPlaylist));
}

// A peer that connects and stays silent, or sends part of a head, loses its socket after the idle
// timeout; one past the connection cap is answered 503 and closed at once.
TEST_F(LocalHTTPServerTest, SilentPeersTimeOutAndConnectionsAreCapped) {
    // Installed before the first connection so that the idle deadlines are measured on it; ten
    // seconds then pass by calling advance.
    dispatch::ScopedVirtualClock clock;
    const std::uint16_t port = server->boundPort();
    std::vector<int> silent;
    // These connects succeed although the loop is not running, because the kernel completes the
    // handshake for a listening socket before the server accepts.
    for (std::size_t i = 0; i < LocalHTTPServer::maximumConnections; ++i) {
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        if (i % 2) writeAll(fd, "GET /playlist/");  // half of a head
        silent.push_back(fd);
    }
    // The server must have taken in all 16 before the next peer arrives, so that the extra one is
    // certainly the one over the cap.
    ASSERT_TRUE(runUntil([&] { return server->connectionCount() == LocalHTTPServer::maximumConnections; }));

    // One more: refused at once, before it sends anything.
    std::atomic<bool> done = false;
    std::string refused;
    std::thread extra([&] {
        int fd = connectTo(port);
        refused = readToEnd(fd);
        ::close(fd);
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    extra.join();
    EXPECT_EQ(refused,
              "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 19\r\n"
              "Connection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\nService Unavailable");
    // Refusing the seventeenth peer must not cost one of the sixteen its place.
    ASSERT_TRUE(runUntil([&] { return server->connectionCount() == LocalHTTPServer::maximumConnections; }));

    // Just before the timeout every silent peer is still connected; at the timeout all are closed
    // without an answer.
    clock.advance(LocalHTTPServer::idleTimeout - std::chrono::milliseconds(1));
    // Runs whatever is due at 9.999 seconds, so a timeout firing too early would show in the count
    // below.
    dispatch::mainExecutor().drain();
    EXPECT_EQ(server->connectionCount(), LocalHTTPServer::maximumConnections);
    // Brings the clock to exactly 10 seconds: the deadline itself counts as expired.
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(runUntil([&] { return server->connectionCount() == 0; }));
    for (int fd : silent) {
        EXPECT_EQ(readToEnd(fd), "");
        ::close(fd);
    }
    EXPECT_TRUE(capture.contains("⚠️ Connection idle for 10 seconds: closing it"));

    // The server serves again once they are gone.
    auto url = server->registerPlaylist(kPlaylist);
    // Works only if the closed connections gave back their places under the cap.
    EXPECT_EQ(get("GET " + url->percentEncodedPath() + " HTTP/1.1\r\n\r\n"), playlistAnswer(kPlaylist));
}

// Registering the same text twice gives two addresses with separate lives: after the first is
// removed, also a second time, one playlist remains.
TEST_F(LocalHTTPServerTest, UnregisteredPlaylistIsGoneAndRegistrationsAreDistinct) {
    auto first = server->registerPlaylist(kPlaylist);
    auto second = server->registerPlaylist(kPlaylist);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    std::string request = "GET " + first->percentEncodedPath() + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(get(request), playlistAnswer(kPlaylist));
    server->unregisterPlaylist(*first);
    EXPECT_EQ(get(request), kPlaylistNotFound);
    server->unregisterPlaylist(*first);  // unknown now: ignored
    EXPECT_EQ(server->playlistCount(), 1u);
}

TEST_F(LocalHTTPServerTest, SecondStartAfterReadyChangesNothing) {
    std::uint16_t port = server->boundPort();
    // Drops the messages of the start in SetUp, so the check below sees only those of the second
    // call.
    capture.clear();
    auto again = dispatch::spawn(dispatch::mainExecutor(), server->start());
    ASSERT_TRUE(runUntil([&] { return again.isDone(); }));
    again.wait();
    EXPECT_EQ(server->boundPort(), port);
    EXPECT_TRUE(capture.contains("Server already running"));
}

// All three starters are queued before the loop runs. The first creates the listener and the other
// two find a start in progress, yet each must resume with the same non-zero port and be able to
// register at once.
TEST(LocalHTTPServerStartTest, ConcurrentStartersAllSeeTheReadyPort) {
    oslog::CaptureScope capture;
    auto server = LocalHTTPServer::make();
    std::vector<std::uint16_t> portsSeen;
    std::vector<std::optional<foundation::URL>> urls;
    std::vector<dispatch::TaskHandle<void>> starters;
    for (int i = 0; i < 3; ++i)
        starters.push_back(dispatch::spawn(dispatch::mainExecutor(), [&]() -> dispatch::Task<void> {
            co_await server->start();
            // The starters share these vectors without a lock because they all run on the main
            // executor. Nothing suspends between the two pushes, so when three ports are present,
            // three addresses are too.
            portsSeen.push_back(server->boundPort());
            urls.push_back(server->registerPlaylist(kPlaylist));
        }));
    ASSERT_TRUE(runUntil([&] { return portsSeen.size() == 3; }));
    for (auto& s : starters) s.wait();
    ASSERT_NE(portsSeen[0], 0);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(portsSeen[i], portsSeen[0]);
        ASSERT_TRUE(urls[i]);
        EXPECT_EQ(urls[i]->port(), portsSeen[0]);
    }
    // the second and third caller came while the first was still waiting for the listener
    int waited = 0;
    // The comparison adds 1 for each matching message and 0 otherwise; three starters less the one
    // that did the work gives 2.
    for (const auto& t : capture.texts()) waited += t == "Server is starting; waiting until it is ready";
    EXPECT_EQ(waited, 2);
    EXPECT_TRUE(capture.contains("🚀 Starting HTTP server"));
    EXPECT_TRUE(capture.contains("✅ HTTP Server listening on port " + std::to_string(portsSeen[0])));
}

TEST(LocalHTTPServerStartTest, RegistrationBeforeStartGivesNoAddress) {
    oslog::CaptureScope capture;
    auto server = LocalHTTPServer::make();
    // The refused text must not be kept either, as the caller has no address with which to remove
    // it later.
    EXPECT_FALSE(server->registerPlaylist(kPlaylist));
    EXPECT_EQ(server->playlistCount(), 0u);
}

// ---- a real player through the wrapper ----

std::string runCommand(const std::string& command, int* status) {
    // Collects the output until the command closes its end of the pipe, and only then calls
    // pclose, which waits for the exit. The status is in the form of wait: 0 means a normal exit
    // with code 0.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *status = ::pclose(pipe);
    return out;
}

// Two servers take part: the player fetches the playlist from the server under test, and the entry
// in it sends the player on to the origin server for the stream.
TEST_F(LocalHTTPServerTest, FFprobeReadsTheStreamThroughTheWrapperPlaylist) {
    foundation::TemporaryDirectory dir;
    std::string ts = (dir.path() / "out.ts").string();
    int status = 0;
    // Makes two seconds of 320x240 test video at 25 frames a second, H.264 in MPEG-TS. The size
    // and codec are what the probe must report at the end. No server is needed yet, so blocking
    // the test thread does no harm.
    runCommand(
        "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=d=2:s=320x240:r=25 -c:v libx264 "
        "-preset ultrafast -pix_fmt yuv420p -f mpegts -y '" +
            ts + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << "ffmpeg could not make the test stream";
    std::ifstream in(ts, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();

    network::testing::HTTPTestServer origin;
    auto segment = network::testing::HTTPTestResponse::text(bytes.str(), 200, "video/mp2t");
    origin.setResponse("/live/alice/secret/1.ts", segment);

    auto url = server->registerPlaylist(
        LocalHTTPServer::wrapperPlaylist(origin.url("/live/alice/secret/1.ts").absoluteString()));
    ASSERT_TRUE(url);

    std::atomic<bool> done = false;
    std::string output;
    // Starts as a failure, so the check below passes only when a real exit status of 0 was stored.
    int probeStatus = -1;
    // ffprobe blocks until its requests are answered, so it runs beside the loop that answers
    // them. Its error output is merged into the result, where a failed assertion prints it.
    std::thread probe([&] {
        output = runCommand("ffprobe -hide_banner -loglevel error -show_streams -show_format -of json '" +
                                url->absoluteString() + "' 2>&1",
                            &probeStatus);
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }, std::chrono::seconds(60)));
    probe.join();
    ASSERT_EQ(probeStatus, 0) << output;
    auto json = foundation::JSONValue::parse(output);
    const auto& streams = json["streams"];
    ASSERT_EQ(streams.size(), 1u) << output;
    EXPECT_EQ(*streams[0]["codec_name"].stringValue(), "h264");
    EXPECT_EQ(streams[0]["width"].int64Value(), 320);
    EXPECT_EQ(streams[0]["height"].int64Value(), 240);
    // "hls" shows that the probe came in through the playlist; opening the segment directly would
    // report a transport stream.
    EXPECT_EQ(*json["format"]["format_name"].stringValue(), "hls");
    // At least one, since a player may fetch the same segment more than once.
    EXPECT_GE(origin.requestCount(), 1u);
}

}  // namespace
}  // namespace orvane
