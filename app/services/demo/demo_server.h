#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/demo/demo_media.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/url.h"
#include "platform/oslog/logger.h"

namespace network {
class Listener;
class Connection;
struct NWState;
}  // namespace network

namespace orvane::demo {

// Serves the demo source on 127.0.0.1 at a port the system picks:
//   /demo.m3u                 the playlist          /guide.xml          the XMLTV guide (made for now)
//   /logos/<id>.png           channel logos         /hls/<id>/live.m3u8 a live HLS window
//   /hls/<id>/<n>.ts          its segments          /ts/<id>.ts         an endless TS stream, paced
// Paths name channels of the table only; nothing else on disk can be reached. All state lives on
// the executor it was made with; the clock is the dispatch clock, so tests step the live window.
class DemoServer : public std::enable_shared_from_this<DemoServer> {
public:
    static constexpr std::size_t maximumHeadLength = 16 * 1024;
    static constexpr std::size_t maximumConnections = 64;

    static std::shared_ptr<DemoServer> make(DemoMedia media, dispatch::Executor& executor = dispatch::mainExecutor());
    DemoServer(DemoMedia media, dispatch::Executor& executor);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // Listens and returns once the port is known. Fails with the listener's error.
    dispatch::Task<void> start();
    void stop();

    bool isRunning() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base() const;
    foundation::URL playlistURL() const;
    foundation::URL guideURL() const;
    std::size_t connectionCount() const { return clients_.size(); }

    // The answer to a GET of `path` as status, content type and body; the endless TS streams are
    // answered by the connection code instead. Public so tests can read routes without sockets.
    struct Answer {
        int status = 404;
        std::string contentType = "text/plain";
        std::string body;
    };
    Answer answer(std::string_view path) const;

private:
    struct Client;

    void handleListenerState(const network::NWState& state);
    void accept(std::shared_ptr<network::Connection> connection);
    void receive(const std::shared_ptr<Client>& client);
    void handleHead(const std::shared_ptr<Client>& client);
    void send(const std::shared_ptr<Client>& client, const Answer& answer, bool headOnly);
    void startStream(const std::shared_ptr<Client>& client, const DemoChannel& channel, bool headOnly);
    void sendNextChunk(const std::shared_ptr<Client>& client);
    void drop(const std::shared_ptr<Client>& client);
    void resumeStarters(std::optional<std::exception_ptr> error);

    DemoMedia media_;
    dispatch::Executor& executor_;
    oslog::Logger logger_;
    std::unique_ptr<network::Listener> listener_;
    std::vector<std::shared_ptr<Client>> clients_;
    std::vector<dispatch::ThrowingContinuation<void>> starters_;
    std::uint16_t port_ = 0;
    dispatch::Instant startedAt_;
};

}  // namespace orvane::demo
