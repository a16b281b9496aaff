// Requests to the loopback playlist server, sent over a real connection on 127.0.0.1 the way the
// system player sends them. The first byte sets how the request is cut into writes; "{id}" in
// the request stands for the identifier of a playlist registered at start-up.
//
// Every request gets one well-formed answer (200, 400 or 404, with a Content-Length that matches
// its body) or, when nothing was sent, a closed connection; a 200 carries the registered text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/services/foundation/local_http_server.h"
#include "fuzz/fuzz_support.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/oslog/log_capture.h"

namespace {

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_local_http_server", what); }

constexpr std::string_view kPlaylist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:-1,\nhttp://stream.test/live.ts\n";

struct Server {
    std::shared_ptr<orvane::LocalHTTPServer> server;
    std::string identifier;
};

Server& server() {
    static Server s = [] {
        Server out;
        out.server = orvane::LocalHTTPServer::make();
        auto started = dispatch::spawn(dispatch::mainExecutor(), out.server->start());
        dispatch::mainExecutor().runUntil([&] { return started.isDone(); }, std::chrono::seconds(20));
        started.wait();
        check(out.server->isRunning() && out.server->boundPort() != 0, "the server did not start");
        auto url = out.server->registerPlaylist(std::string(kPlaylist));
        check(url.has_value(), "registering a playlist failed");
        out.identifier = url->lastPathComponent();
        out.identifier.resize(out.identifier.size() - std::string_view(".m3u8").size());
        return out;
    }();
    return s;
}

// Connects, writes `request` in pieces of `piece` bytes, closes the sending side and reads the
// answer to its end.
std::string exchange(std::uint16_t port, std::string_view request, std::size_t piece) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    check(fd >= 0, "no socket");
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "cannot connect");
    while (!request.empty()) {
        std::size_t n = std::min(piece, request.size());
        ssize_t sent = ::send(fd, request.data(), n, MSG_NOSIGNAL);
        if (sent <= 0) break;  // the server may answer and close before reading everything
        request.remove_prefix(static_cast<std::size_t>(sent));
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    while (true) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

void checkAnswer(const std::string& answer, bool sentAnything) {
    if (answer.empty()) {
        check(!sentAnything, "a request got no answer");
        return;
    }
    check(answer.rfind("HTTP/1.1 ", 0) == 0, "an answer without a status line");
    int status = std::stoi(answer.substr(9, 3));
    check(status == 200 || status == 400 || status == 404, "an unexpected status");
    auto headEnd = answer.find("\r\n\r\n");
    check(headEnd != std::string::npos, "an answer without the end of its head");
    auto length = answer.find("Content-Length: ");
    check(length != std::string::npos && length < headEnd, "an answer without Content-Length");
    std::size_t declared = std::stoul(answer.substr(length + 16));
    std::string body = answer.substr(headEnd + 4);
    check(body.size() == declared, "Content-Length does not match the body");
    if (status == 200) check(body == kPlaylist, "a 200 without the registered playlist");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    oslog::CaptureScope quiet;
    Server& s = server();
    fuzz::Input in(data, size);
    std::size_t piece = 1 + in.byte() % 64 * 97;
    std::string request(in.rest());
    for (auto at = request.find("{id}"); at != std::string::npos; at = request.find("{id}", at + s.identifier.size()))
        request.replace(at, 4, s.identifier);

    std::string answer;
    std::atomic<bool> done{false};
    std::thread client([&] {
        answer = exchange(s.server->boundPort(), request, piece);
        done = true;
        dispatch::mainExecutor().enqueue([] {});  // wakes the loop to see it
    });
    bool finished = dispatch::mainExecutor().runUntil([&] { return done.load(); }, std::chrono::seconds(20));
    client.join();
    check(finished, "the exchange did not end");
    checkAnswer(answer, !request.empty());
    // Let the server drop the closed connection before the next input.
    dispatch::mainExecutor().runUntil([&] { return s.server->connectionCount() == 0; }, std::chrono::seconds(5));
    return 0;
}
