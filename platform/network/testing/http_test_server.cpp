/*
 * Runs an HTTP/1.1 server on real sockets so that client code can be tested against scripted
 * answers and faults. The constructor opens the listening socket and a wake pipe, then starts
 * acceptLoop, which gives each accepted descriptor to a new thread running serve. That thread
 * reads a request, records it, takes the response from the handler, the fixtures or a 404, writes
 * it, and loops while the connection may stay open. The threads share State under its mutex, and
 * `changed` announces new requests, finished connections and stopping. stop() has to wake blocked
 * threads before joining them, and closes the shared descriptors last.
 */
#include "platform/network/testing/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace network::testing {

// The threads hold plain pointers to this object, so it must outlive them; the destructor ensures
// that by calling stop(), which joins them.
struct HTTPTestServer::State {
    Options options;
    std::uint16_t port = 0;
    int listenFd = -1;
    // Index 0 is the read end polled by acceptLoop, index 1 the write end used by stop().
    int wakePipe[2] = {-1, -1};

    // Guards the state that changes while threads run. The options, port and descriptors above are
    // filled in before the accept thread starts.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    // Held by shared pointer to const, so a connection can go on sending a response after
    // setResponse or removeResponse has dropped it from the map.
    std::map<std::string, std::shared_ptr<const HTTPTestResponse>> fixtures;
    Handler handler;
    std::vector<HTTPTestRequest> requests;
    std::size_t connections = 0;
    std::size_t finishedConnections = 0;
    // A descriptor is listed here exactly as long as it is open and served. Removing and closing
    // happen under one lock, so stop() cannot shut down a number the system has already reused.
    std::vector<int> openFds;
    std::vector<std::thread> connectionThreads;
    std::thread acceptThread;
    SSL_CTX* tlsContext = nullptr;
    std::size_t failedHandshakes = 0;
    // Atomic because connection threads add to it, and bodyBytesSent() reads it, without taking
    // the mutex.
    std::atomic<std::uint64_t> bodyBytesSent{0};

    // Sleeps up to `d`, returning false early when the server stops.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so the result is true only when the whole time
        // passed without a stop. Other notifications on `changed` merely recheck the predicate.
        return !changed.wait_for(lock, d, [&] { return stopping; });
    }
    bool isStopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void acceptLoop();
    void serve(int fd, std::size_t number);
};

namespace {

// One connection's byte stream: the socket, or TLS over it.
struct Stream {
    int fd = -1;
    SSL* ssl = nullptr;

    ssize_t read(char* buffer, std::size_t size) {
        if (ssl) {
            int n = SSL_read(ssl, buffer, static_cast<int>(size));
            // A TLS close notification becomes 0, like end of file on a plain socket; other
            // failures become -1.
            return n > 0 ? n : (SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        }
        for (;;) {
            ssize_t n = ::recv(fd, buffer, size, 0);
            // A signal that interrupts the call is not an end of stream, so the read is tried
            // again.
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }
    bool sendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            // The cap keeps the length within the int that SSL_write takes. For example, 600 KiB
            // is offered as pieces of 256, 256 and 88 KiB if each write completes.
            std::size_t piece = std::min<std::size_t>(bytes.size(), 256 * 1024);
            ssize_t n;
            if (ssl) {
                n = SSL_write(ssl, bytes.data(), static_cast<int>(piece));
            } else {
                n = ::send(fd, bytes.data(), piece, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
            }
            if (n <= 0) return false;
            // A write may take less than was offered, so only the accepted bytes are dropped and
            // the rest goes out on the next turn.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Reads into `buffer` until it holds `needle`; returns its position or npos on EOF/error.
std::size_t readUntil(Stream& stream, std::string& buffer, std::string_view needle) {
    for (;;) {
        // Searches the whole buffer after each read, so a needle split between two reads is still
        // found. Bytes after it stay in the buffer for the caller: they may be the body or the
        // next request.
        std::size_t pos = buffer.find(needle);
        if (pos != std::string::npos) return pos;
        char chunk[16384];
        ssize_t n = stream.read(chunk, sizeof chunk);
        if (n <= 0) return std::string::npos;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// The buffer may end up longer than `count`, so callers take the first `count` bytes and erase
// just those.
bool readExactly(Stream& stream, std::string& buffer, std::size_t count) {
    while (buffer.size() < count) {
        char chunk[16384];
        ssize_t n = stream.read(chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

// Parses "bytes=a-b", "bytes=a-", "bytes=-n" against a body of `size` bytes.
std::optional<std::pair<std::size_t, std::size_t>> parseRange(std::string_view header, std::size_t size) {
    // serve answers 416 when this returns nullopt, so an unusable header does not fall back to the
    // full body.
    header = trim(header);
    if (header.substr(0, 6) != "bytes=") return std::nullopt;
    header.remove_prefix(6);
    auto dash = header.find('-');
    // A comma means several ranges, which are not supported here.
    if (dash == std::string_view::npos || header.find(',') != std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view t) -> std::optional<std::size_t> {
        std::size_t v = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // The digits must fill the whole text: "5x" stops early and is refused, as are an empty
        // text and a number too large for size_t.
        if (ec != std::errc() || p != t.data() + t.size() || t.empty()) return std::nullopt;
        return v;
    };
    std::string_view a = header.substr(0, dash), b = header.substr(dash + 1);
    if (a.empty()) {
        auto n = number(b);
        if (!n || *n == 0 || size == 0) return std::nullopt;
        // A suffix longer than the body means all of it: "bytes=-500" gives 500-999 for 1000
        // bytes, but 0-199 for 200 bytes.
        std::size_t len = std::min(*n, size);
        return std::pair{size - len, size - 1};
    }
    auto first = number(a);
    if (!first || *first >= size) return std::nullopt;
    std::size_t last = size - 1;
    if (!b.empty()) {
        auto l = number(b);
        if (!l || *l < *first) return std::nullopt;
        // An end beyond the body is cut back: "bytes=900-5000" on 1000 bytes gives 900-999. Both
        // ends of the returned pair are inclusive.
        last = std::min(*l, size - 1);
    }
    return std::pair{*first, last};
}

}  // namespace

void HTTPTestServer::State::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        // The wake pipe is looked at before the listening socket, so a stop wins over a connection
        // that is already waiting.
        if (rc < 0 || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Held from the check of `stopping` until the thread is stored. Either stop() finds both
        // the descriptor and the thread in the lists, or this loop sees `stopping` and closes the
        // descriptor itself.
        std::lock_guard lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        // Numbers start at 1, and requests on the same connection carry the same one, so tests can
        // tell whether a client reused a connection.
        std::size_t number = ++connections;
        openFds.push_back(fd);
        // A thread stays in the list after its connection has ended, until stop() joins it.
        connectionThreads.emplace_back([this, fd, number] { serve(fd, number); });
    }
}

void HTTPTestServer::State::serve(int fd, std::size_t number) {
    // OpenSSL writes with write(2), not send(MSG_NOSIGNAL): a peer that hung up must not raise
    // SIGPIPE here, so the signal is blocked for this thread (the write then fails with EPIPE).
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::string buffer;
    Stream stream{fd, nullptr};
    // Takes the descriptor off the list and closes it as one step, so the mutex must not be held
    // by the caller.
    auto closeFd = [&] {
        std::lock_guard lock(mutex);
        auto it = std::find(openFds.begin(), openFds.end(), fd);
        if (it != openFds.end()) {
            openFds.erase(it);
            ::close(fd);
        }
    };
    SSL_CTX* context;
    {
        std::lock_guard lock(mutex);
        context = tlsContext;
        // The extra reference is taken under the lock because setTLSIdentity may release the
        // stored context as soon as the lock is free.
        if (context) SSL_CTX_up_ref(context);
    }
    if (context) {
        stream.ssl = SSL_new(context);
        SSL_CTX_free(context);  // the connection holds its own reference
        SSL_set_fd(stream.ssl, fd);
        // A failed handshake is counted and the connection ends without a recorded request. It
        // still counts as a finished connection.
        if (SSL_accept(stream.ssl) != 1) {
            {
                std::lock_guard lock(mutex);
                ++failedHandshakes;
            }
            changed.notify_all();
            goto done;
        }
    }
    for (;;) {
        std::size_t headEnd = readUntil(stream, buffer, "\r\n\r\n");
        // This is also the ordinary end of a kept-alive connection: the client closed it instead
        // of sending another request.
        if (headEnd == std::string::npos) break;
        std::string head = buffer.substr(0, headEnd);
        // Drops the head and its four-byte terminator; what was read beyond them stays for the
        // body or the next request.
        buffer.erase(0, headEnd + 4);

        HTTPTestRequest request;
        request.connectionNumber = number;
        std::string_view rest = head;
        auto lineEnd = rest.find("\r\n");
        std::string_view requestLine = rest.substr(0, lineEnd);
        rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 2);
        auto s1 = requestLine.find(' ');
        // The target is what lies between the first and the last space. "GET /a?b=1 HTTP/1.1"
        // gives method "GET", target "/a?b=1" and version "HTTP/1.1". A line with fewer than two
        // spaces closes the connection without an answer or a record.
        auto s2 = requestLine.rfind(' ');
        if (s1 == std::string_view::npos || s2 == s1) break;
        request.method = std::string(requestLine.substr(0, s1));
        request.target = std::string(requestLine.substr(s1 + 1, s2 - s1 - 1));
        request.version = std::string(requestLine.substr(s2 + 1));
        auto q = request.target.find('?');
        // Without a '?' the position is npos and substr copies the whole target, so the path
        // equals the target.
        request.path = request.target.substr(0, q);
        if (q != std::string::npos) request.query = request.target.substr(q + 1);
        while (!rest.empty()) {
            auto e = rest.find("\r\n");
            std::string_view line = rest.substr(0, e);
            rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
            auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            request.headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
        // Chunked encoding is tested first, so a Content-Length sent along with it is ignored.
        if (auto te = request.header("Transfer-Encoding"); te && lower(*te).find("chunked") != std::string::npos) {
            for (;;) {
                std::size_t e = readUntil(stream, buffer, "\r\n");
                if (e == std::string::npos) goto done;
                // Parsing stops at the first character that is not a hex digit, so an extension
                // after the size is skipped: "1a;x=y" gives 26.
                std::size_t size = std::strtoul(buffer.substr(0, e).c_str(), nullptr, 16);
                buffer.erase(0, e + 2);
                // The two extra bytes are the CRLF after the chunk data. The last chunk, of size
                // 0, takes its CRLF the same way before the loop ends.
                if (!readExactly(stream, buffer, size + 2)) goto done;
                request.body.append(buffer, 0, size);
                buffer.erase(0, size + 2);
                if (size == 0) break;
            }
        } else if (auto cl = request.header("Content-Length")) {
            std::size_t length = std::strtoull(cl->c_str(), nullptr, 10);
            if (!readExactly(stream, buffer, length)) break;
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
        }

        Handler handler;
        std::shared_ptr<const HTTPTestResponse> response;
        {
            std::lock_guard lock(mutex);
            // Recorded once the body is complete and before an answer is chosen, so a request is
            // visible to tests even when its response is a fault or a hang.
            requests.push_back(request);
            // Copied so that it can run without the lock. The handler may therefore call methods
            // such as setResponse without deadlock, but it can run on several connection threads
            // at once and must allow for that.
            handler = this->handler;
        }
        changed.notify_all();
        if (handler) {
            if (auto r = handler(request)) response = std::make_shared<const HTTPTestResponse>(std::move(*r));
        }
        // Reached with no response when there is no handler or it returned nullopt.
        if (!response) {
            std::lock_guard lock(mutex);
            auto it = fixtures.find(request.path);
            if (it != fixtures.end()) response = it->second;
        }
        if (!response) response = std::make_shared<const HTTPTestResponse>(HTTPTestResponse::text("not found", 404));
        const HTTPTestResponse& r = *response;

        if (r.delayBeforeHead.count() > 0 && !pause(r.delayBeforeHead)) break;
        // Raw bytes replace the entire answer, status line and headers included, and take
        // precedence over the faults below. Closing the connection marks their end.
        if (r.raw) {
            stream.sendAll(*r.raw);
            break;
        }
        using Fault = HTTPTestResponse::Fault;
        if (r.fault == Fault::noResponse) break;
        if (r.fault == Fault::hang) {
            std::unique_lock lock(mutex);
            // The connection stays open and silent until the server stops, and is counted as
            // finished only then.
            changed.wait(lock, [&] { return stopping; });
            break;
        }
        if (r.fault == Fault::garbageHead) {
            stream.sendAll("\x01\x02 this is not http at all\r\n\r\n");
            break;
        }

        int status = r.status;
        std::string encodedStorage;
        const std::string* body = &r.body;
        HTTPHeaderFields headers = r.headers;
        if (r.gzipBody || r.deflateBody) {
            // Encoding comes before the range is applied, so offsets and Content-Length refer to
            // the compressed bytes. `encodedStorage` is declared outside this block because `body`
            // points to it until sending is done.
            encodedStorage = r.gzipBody ? gzipCompress(r.body) : deflateCompress(r.body);
            body = &encodedStorage;
            headers.set("Content-Encoding", r.gzipBody ? "gzip" : "deflate");
        }
        std::size_t from = 0, to = body->size();  // [from, to)
        if (r.supportsRanges) {
            headers.set("Accept-Ranges", "bytes");
            if (auto range = request.header("Range")) {
                auto parsed = parseRange(*range, body->size());
                if (!parsed) {
                    status = 416;
                    headers.set("Content-Range", "bytes */" + std::to_string(body->size()));
                    from = to = 0;
                } else {
                    status = 206;
                    from = parsed->first;
                    // parseRange returns an inclusive end, while `to` is one past it. "bytes=2-4"
                    // on 10 bytes gives from 2, to 5, length 3 and the header "bytes 2-4/10".
                    to = parsed->second + 1;
                    headers.set("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to - 1) + "/" +
                                                     std::to_string(body->size()));
                }
            }
        }
        std::size_t length = to - from;
        bool chunked = r.chunked;
        // Without a length the client can recognise the end of the body only by the close. A body
        // cut short leaves the connection unusable for another request, and a generated body ends
        // its connection too.
        bool closeAfter =
            r.closeConnection || r.omitContentLength || r.fault == Fault::closeMidBody || r.generatedBodyBytes > 0;
        // Has to come before the general case below, which would announce the length of the
        // pattern in r.body instead of the generated total.
        if (r.generatedBodyBytes > 0 && !chunked && !headers.contains("Content-Length"))
            headers.set("Content-Length", std::to_string(r.generatedBodyBytes));
        if (auto c = request.header("Connection"); c && lower(*c) == "close") closeAfter = true;
        if (chunked) {
            headers.set("Transfer-Encoding", "chunked");
        } else if (!r.omitContentLength && !headers.contains("Content-Length")) {
            // A Content-Length set by the fixture is left alone, so a test can announce a length
            // that differs from the body.
            headers.set("Content-Length", std::to_string(length));
        }
        if (closeAfter) headers.set("Connection", "close");

        std::string out = "HTTP/1.1 " + std::to_string(status) + " " +
                          (r.reason.empty() ? HTTPTestResponse::standardReason(status) : r.reason) + "\r\n";
        for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
        out += "\r\n";
        if (!stream.sendAll(out)) break;

        // The headers have already gone out as for a full answer; for these cases just the body is
        // left out.
        bool headOnly = request.method == "HEAD" || status == 204 || status == 304;
        if (!headOnly && r.generatedBodyBytes > 0) {
            // The fallback keeps the filling loop finite, since appending an empty pattern would
            // never reach 64 KiB.
            std::string pattern = r.body.empty() ? std::string("x") : r.body;
            std::string piece;
            while (piece.size() < 64 * 1024) piece += pattern;
            std::uint64_t left = r.generatedBodyBytes;
            bool ok = true;
            // The body is produced piece by piece from one buffer, so its total size costs no
            // memory. Checking for a stop on each turn lets even a huge body end early.
            while (ok && left > 0 && !isStopping()) {
                // The last piece is shortened to fit: 100000 bytes from the pattern "x" go out as
                // 65536 and then 34464.
                std::string_view part(piece.data(),
                                      static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size())));
                if (chunked) {
                    char size[32];
                    // Chunk sizes are written in hexadecimal, so a piece of 65536 bytes is
                    // announced as "10000".
                    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                    ok = stream.sendAll(size) && stream.sendAll(part) && stream.sendAll("\r\n");
                } else {
                    ok = stream.sendAll(part);
                }
                // Counts body bytes without the chunk framing, and only after the write succeeded.
                // Success means the system took the bytes, not that the client has read them.
                if (ok) bodyBytesSent += part.size();
                left -= part.size();
            }
            if (ok && chunked) stream.sendAll("0\r\n\r\n");
            break;
        }
        if (!headOnly) {
            // The headers have already promised the full length, so stopping at
            // closeAfterBodyBytes is what the client notices as a truncated body.
            std::size_t limit = r.fault == Fault::closeMidBody ? std::min(r.closeAfterBodyBytes, length) : length;
            std::size_t piece = r.trickleBytes > 0 ? r.trickleBytes : limit;
            std::string_view remaining(body->data() + from, limit);
            bool ok = true;
            while (ok && !remaining.empty()) {
                // The wait comes before each piece, the first included. A body of 10 bytes with
                // trickleBytes 4 is sent as 4, 4 and 2 after three waits.
                if (r.trickleBytes > 0 && r.trickleInterval.count() > 0 && !pause(r.trickleInterval)) {
                    ok = false;
                    break;
                }
                std::string_view part = remaining.substr(0, std::max<std::size_t>(1, piece));
                if (chunked) {
                    char size[32];
                    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                    ok = stream.sendAll(size) && stream.sendAll(part) && stream.sendAll("\r\n");
                } else {
                    ok = stream.sendAll(part);
                }
                if (ok) bodyBytesSent += part.size();
                remaining.remove_prefix(part.size());
            }
            if (!ok) break;
            // Leaves before the final chunk is written, so a chunked body is also seen as
            // incomplete.
            if (r.fault == Fault::closeMidBody) break;
            if (chunked && !stream.sendAll("0\r\n\r\n")) break;
        }
        // Otherwise the loop reads the next request, starting with bytes already in `buffer`.
        if (closeAfter) break;
    }
done:
    // SSL_set_fd does not hand over ownership of the descriptor, so freeing the SSL object leaves
    // it open for closeFd.
    if (stream.ssl) SSL_free(stream.ssl);
    ::shutdown(fd, SHUT_RDWR);
    closeFd();
    {
        std::lock_guard lock(mutex);
        // Counted after the descriptor is closed, so a test woken by waitForFinishedConnections
        // knows that the server's side is gone.
        ++finishedConnections;
    }
    changed.notify_all();
}

HTTPTestServer::HTTPTestServer() : HTTPTestServer(Options{}) {}

namespace {

// The caller owns the returned context. The certificate is loaded first because OpenSSL checks the
// key against the certificate it already has. On failure the context is freed before the exception
// is thrown.
SSL_CTX* makeTLSContext(const HTTPTestServer::TLSIdentity& identity) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, identity.certificateChainFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, identity.privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (context) SSL_CTX_free(context);
        throw std::runtime_error("HTTPTestServer: cannot load the TLS certificate or key");
    }
    return context;
}

}  // namespace

HTTPTestServer::HTTPTestServer(Options options) : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.options = std::move(options);
    // Loaded before a socket is opened, so a bad certificate throws with no descriptor to close.
    if (s.options.tls) s.tlsContext = makeTLSContext(*s.options.tls);
    s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listenFd < 0) throw std::runtime_error("HTTPTestServer: socket failed");
    int one = 1;
    ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(s.options.port);
    if (::inet_pton(AF_INET, s.options.bindAddress.c_str(), &addr.sin_addr) != 1) {
        ::close(s.listenFd);
        throw std::runtime_error("HTTPTestServer: bad bind address " + s.options.bindAddress);
    }
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.listenFd, 128) != 0) {
        // Saved first because close() may overwrite errno.
        int e = errno;
        ::close(s.listenFd);
        throw std::runtime_error(std::string("HTTPTestServer: cannot listen: ") + std::strerror(e));
    }
    // With port 0 the system chooses the port at bind, so the real number has to be read back from
    // the socket.
    socklen_t len = sizeof addr;
    ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    s.port = ntohs(addr.sin_port);
    if (::pipe2(s.wakePipe, O_CLOEXEC) != 0) throw std::runtime_error("HTTPTestServer: pipe failed");
    // Started last, because acceptLoop reads the listening socket and the pipe without a lock.
    s.acceptThread = std::thread([st = state_.get()] { st->acceptLoop(); });
}

HTTPTestServer::~HTTPTestServer() { stop(); }

void HTTPTestServer::stop() {
    State& s = *state_;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(s.mutex);
        // A later call returns here, so the destructor can follow an explicit stop() without
        // closing descriptors twice.
        if (s.stopping) return;
        s.stopping = true;
        // Shutting down wakes a thread blocked in a read or write but leaves the descriptor open;
        // its own serve call closes it.
        for (int fd : s.openFds) ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes threads that sleep in pause() or in the hang fault; the byte written next wakes the
    // accept thread from poll.
    s.changed.notify_all();
    char byte = 1;
    (void)!::write(s.wakePipe[1], &byte, 1);
    // Joined before the connection threads are collected, so no new thread can be added to the
    // list afterwards.
    if (s.acceptThread.joinable()) s.acceptThread.join();
    {
        std::lock_guard lock(s.mutex);
        // Connections accepted just before stopping: wake them too.
        for (int fd : s.openFds) ::shutdown(fd, SHUT_RDWR);
        // Moved out so that the joins run without the lock: serve needs the mutex to close its
        // descriptor and count itself as finished.
        threads.swap(s.connectionThreads);
    }
    for (auto& t : threads) t.join();
    ::close(s.listenFd);
    ::close(s.wakePipe[0]);
    ::close(s.wakePipe[1]);
    if (s.tlsContext) SSL_CTX_free(s.tlsContext);
}

std::uint16_t HTTPTestServer::port() const { return state_->port; }
const std::string& HTTPTestServer::host() const { return state_->options.bindAddress; }
std::string HTTPTestServer::baseURL() const {
    return std::string(state_->tlsContext ? "https://" : "http://") + host() + ":" + std::to_string(port());
}

std::size_t HTTPTestServer::failedHandshakeCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->failedHandshakes;
}

foundation::URL HTTPTestServer::url(std::string_view pathAndQuery) const {
    std::string text = baseURL();
    // A missing leading slash is added, so "a/b" and "/a/b" give the same URL and an empty text
    // gives the root.
    if (pathAndQuery.empty() || pathAndQuery.front() != '/') text += "/";
    text += pathAndQuery;
    auto u = foundation::URL::fromString(text);
    if (!u) throw std::invalid_argument("HTTPTestServer::url: not a URL: " + text);
    return *u;
}

void HTTPTestServer::setResponse(std::string path, HTTPTestResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->fixtures[std::move(path)] = std::make_shared<const HTTPTestResponse>(std::move(response));
}

void HTTPTestServer::removeResponse(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->fixtures.erase(path);
}

void HTTPTestServer::setTLSIdentity(const TLSIdentity& identity) {
    // Loaded before the lock is taken, so files that cannot be read throw here and leave the
    // current identity in place.
    SSL_CTX* context = makeTLSContext(identity);
    std::lock_guard lock(state_->mutex);
    if (!state_->tlsContext) {
        SSL_CTX_free(context);
        throw std::logic_error("HTTPTestServer: not an HTTPS server");
    }
    // Drops just the server's reference. Connections that took their own go on with the old
    // identity.
    SSL_CTX_free(state_->tlsContext);
    state_->tlsContext = context;
}

void HTTPTestServer::setHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

// Returns a copy, so the caller can go through it while further requests arrive.
std::vector<HTTPTestRequest> HTTPTestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t HTTPTestServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

void HTTPTestServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

std::uint64_t HTTPTestServer::bodyBytesSent() const { return state_->bodyBytesSent.load(); }

std::size_t HTTPTestServer::connectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

std::size_t HTTPTestServer::finishedConnectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->finishedConnections;
}

bool HTTPTestServer::waitForFinishedConnections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The count runs from the start of the server and is not reset. False means the timeout passed
    // first.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->finishedConnections >= count; });
}

bool HTTPTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // Compares the number of requests now recorded, so after clearRequests the count starts again
    // from zero.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

}  // namespace network::testing
