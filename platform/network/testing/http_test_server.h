#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/url.h"
#include "platform/network/testing/http_test_response.h"

namespace network::testing {

// A small HTTP/1.1 server for tests, on a loopback address and a port the system picks. It serves
// fixtures (path -> response), or asks a handler first; it records every request it read. Keep-alive
// connections are served until the client closes them. One thread accepts, one thread serves each
// connection; the destructor closes everything and joins them.
//
//     HTTPTestServer server;
//     server.setResponse("/hello", HTTPTestResponse::text("hi"));
//     auto url = server.url("/hello");   // http://127.0.0.1:<port>/hello
class HTTPTestServer {
public:
    // Serve HTTPS with this identity (PEM files: the certificate chain, leaf first, and its key).
    struct TLSIdentity {
        std::string certificateChainFile;
        std::string privateKeyFile;
    };
    struct Options {
        std::string bindAddress = "127.0.0.1";  // or "127.0.0.2" for clients that refuse 127.0.0.1
        std::uint16_t port = 0;
        std::optional<TLSIdentity> tls;
    };
    using Handler = std::function<std::optional<HTTPTestResponse>(const HTTPTestRequest&)>;

    HTTPTestServer();
    explicit HTTPTestServer(Options options);
    ~HTTPTestServer();
    HTTPTestServer(const HTTPTestServer&) = delete;
    HTTPTestServer& operator=(const HTTPTestServer&) = delete;

    std::uint16_t port() const;
    const std::string& host() const;
    // "http://<host>:<port>" ("https://" with TLS)
    std::string baseURL() const;
    // The base URL with `pathAndQuery` ("/a/b?c=d") appended.
    foundation::URL url(std::string_view pathAndQuery) const;

    // The answer for requests whose path (without query) is `path`. Replaces an earlier one.
    void setResponse(std::string path, HTTPTestResponse response);
    void removeResponse(const std::string& path);
    // An HTTPS server presents this identity from the next connection on (an impostor taking over
    // the address, say).
    void setTLSIdentity(const TLSIdentity& identity);
    // Asked first for every request; nullopt falls back to the fixtures, then to 404.
    void setHandler(Handler handler);

    std::vector<HTTPTestRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();
    // Connections accepted so far.
    std::size_t connectionCount() const;
    // Connections the server is done with (the client closed it, or the answer ended it).
    std::size_t finishedConnectionCount() const;
    // Waits (for real, up to `timeout`) until at least `count` connections are done: shows that a
    // client went away from an answer that would never end by itself.
    bool waitForFinishedConnections(std::size_t count,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Body bytes written to clients so far (shows how much of a generated body a client took).
    std::uint64_t bodyBytesSent() const;
    // TLS connections whose handshake failed (the client refused the certificate, say).
    std::size_t failedHandshakeCount() const;
    // Waits (for real, up to `timeout`) until at least `count` requests have been read. For tests
    // that must act while the server is in the middle of an answer.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Closes the listening socket and every connection; joins the threads. Idempotent.
    void stop();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace network::testing
