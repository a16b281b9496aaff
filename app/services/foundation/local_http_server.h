#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/combine/published.h"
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

namespace orvane {

// A minimal HTTP/1.1 server on 127.0.0.1 that serves registered playlist texts at
// "/playlist/<id>.m3u8" to the system player (a one-entry HLS wrapper for a stream that is no HLS
// playlist). All state lives on its executor (the main run loop in the app); once started it runs
// for the rest of the process.
class LocalHTTPServer : public combine::ObservableObject, public std::enable_shared_from_this<LocalHTTPServer> {
public:
    // The request head (request line and header fields) may not be longer than this.
    static constexpr std::size_t maximumHeadLength = 65536;
    // Connections served at once; one more is answered 503 and closed, so a local process cannot
    // use up the app's descriptors.
    static constexpr std::size_t maximumConnections = 16;
    // A connection is closed when it has not been answered and closed this long after it arrived
    // (on the dispatch clock): a silent or slow peer does not hold its socket.
    static constexpr std::chrono::seconds idleTimeout{10};

    static LocalHTTPServer& shared();
    // A server whose state and handlers live on `executor` (tests use their own instances).
    static std::shared_ptr<LocalHTTPServer> make(dispatch::Executor& executor = dispatch::mainExecutor());
    ~LocalHTTPServer() override;

    // Returns once the listener is ready (at once when it already is). A call made while a start is
    // still waiting for the listener waits for the same ready state, so its caller always sees the
    // port. Fails with the error of creating the listener, or with the listener's error when it fails
    // before becoming ready.
    dispatch::Task<void> start();

    // Stores the text under a new identifier and returns
    // "http://127.0.0.1:<port>/playlist/<identifier>.m3u8"; nothing while the server is not running
    // (an address with no port would lead the player nowhere).
    std::optional<foundation::URL> registerPlaylist(std::string playlist);
    // Forgets the playlist of an address registerPlaylist returned; unknown addresses are ignored.
    void unregisterPlaylist(const foundation::URL& url);

    bool isRunning() const { return isRunning_; }
    bool hasStarted() const { return hasStarted_; }
    std::uint16_t boundPort() const { return boundPort_; }
    std::size_t connectionCount() const { return connections_.size(); }
    std::size_t playlistCount() const { return playlists_.size(); }

    // The one-entry HLS playlist that wraps a stream address for the system player.
    static std::string wrapperPlaylist(std::string_view streamURL);

    // The bytes of an answer, exactly as sent.
    static std::string responseText(int statusCode, std::string_view contentType, std::string_view body);

    explicit LocalHTTPServer(dispatch::Executor& executor);

private:
    struct ConnectionEntry;

    dispatch::Task<void> waitForReady();
    void handleListenerState(const network::NWState& state);
    void accept(std::shared_ptr<network::Connection> connection);
    void handleConnectionState(const std::shared_ptr<ConnectionEntry>& entry, const network::NWState& state);
    void receiveMore(const std::shared_ptr<ConnectionEntry>& entry);
    void handleRequest(const std::shared_ptr<ConnectionEntry>& entry, const std::string& text);
    void respond(const std::shared_ptr<ConnectionEntry>& entry, int statusCode, std::string_view contentType,
                 std::string_view body);
    void removeConnection(const std::shared_ptr<ConnectionEntry>& entry);
    void closeIdleConnection(const std::shared_ptr<ConnectionEntry>& entry);
    void resumeStarters(const std::optional<std::exception_ptr>& error);

    dispatch::Executor& executor_;
    oslog::Logger logger_;
    std::unique_ptr<network::Listener> listener_;
    std::vector<std::shared_ptr<ConnectionEntry>> connections_;
    bool isRunning_ = false;
    bool hasStarted_ = false;
    bool starting_ = false;
    std::unordered_map<std::string, std::string> playlists_;
    std::uint16_t boundPort_ = 0;
    std::vector<dispatch::ThrowingContinuation<void>> startWaiters_;
};

}  // namespace orvane
