/*
 * Serves playlist texts held in memory over HTTP on the loopback interface. start() opens a
 * listener and suspends its callers until handleListenerState learns the port; from then on
 * registerPlaylist can store a text and return its URL. A connection goes through accept,
 * receiveMore until its head is whole, handleRequest and respond, and is then cancelled, which
 * takes it out of connections_. It therefore carries one request. Listener, connections and timers
 * all run on executor_, where the shared state is used, and their callbacks hold the server
 * weakly.
 */
#include "app/services/foundation/local_http_server.h"

#include <algorithm>
#include <cerrno>

#include "platform/dispatch/clock.h"
#include "platform/foundation/error.h"
#include "platform/foundation/text.h"
#include "platform/foundation/uuid.h"
#include "platform/network/listener.h"

namespace orvane {
namespace {

// registerPlaylist builds paths from these two, and handleRequest and identifierOfPath take them
// apart again, so both sides have to change together.
constexpr std::string_view kPlaylistPrefix = "/playlist/";
constexpr std::string_view kPlaylistSuffix = ".m3u8";

// Goes on searching at the place of the last removal, so neighbouring copies are all removed.
// `what` must not be empty: it would be found again at the same place without end.
std::string removingAll(std::string text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

// Turns "/playlist/ABC.m3u8" into "ABC". It does not check the form of the path; a path without
// prefix and suffix comes back unchanged.
std::string identifierOfPath(std::string_view path) {
    return removingAll(removingAll(std::string(path), kPlaylistPrefix), kPlaylistSuffix);
}

// Keeps empty pieces: "GET /a HTTP/1.1" gives three, but two spaces after GET give "GET", "", "/a"
// and so on, which makes the path empty. Text without a separator gives one piece, so the result
// is never empty.
std::vector<std::string> splitting(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// Knows the codes this server sends; a new status code needs its phrase here or it goes out as
// "Unknown".
std::string_view reasonPhrase(int statusCode) {
    switch (statusCode) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 400:
            return "Bad Request";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

std::string describe(const foundation::Error& error) { return error.localizedDescription(); }

// Where the blank line that ends a head ends (one past its last byte), or npos. Lines end with
// CR LF or, as many clients send, a bare LF. `from` skips what an earlier search already saw.
std::size_t headEnd(std::string_view head, std::size_t from) {
    // Looks at what follows each LF: another LF, or CR LF, closes the head. In "A\r\n\r\n" the
    // first LF is at 2, the CR at 3 and the second LF at 4, so the result is 5.
    for (std::size_t at = head.find('\n', from); at != std::string_view::npos; at = head.find('\n', at + 1)) {
        std::size_t next = at + 1;
        if (next < head.size() && head[next] == '\r') ++next;
        if (next < head.size() && head[next] == '\n') return next + 1;
    }
    return std::string_view::npos;
}

// The first line of a head, without its line end.
std::string_view requestLineOf(std::string_view head) {
    // Without an LF, find gives npos and substr takes the whole text, so a request line that was
    // never ended still works.
    std::string_view line = head.substr(0, head.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

struct LocalHTTPServer::ConnectionEntry {
    std::shared_ptr<network::Connection> connection;
    std::string head;  // what arrived so far, until the blank line that ends the head
    // Set once a response is under way or the connection is being closed; the receive callback
    // then ignores whatever still arrives.
    bool answered = false;
    bool refused = false;  // over the connection cap: answered 503 once ready
    dispatch::TimerHandle idleTimer;
};

// Built at the first call and kept until the program ends, so the reference stays valid for
// callers.
LocalHTTPServer& LocalHTTPServer::shared() {
    static std::shared_ptr<LocalHTTPServer> server = make(dispatch::mainExecutor());
    return *server;
}

// The server has to be owned by a shared_ptr: its callbacks come from weak_from_this(), which
// would be empty otherwise, and every event would be dropped.
std::shared_ptr<LocalHTTPServer> LocalHTTPServer::make(dispatch::Executor& executor) {
    return std::make_shared<LocalHTTPServer>(executor);
}

LocalHTTPServer::LocalHTTPServer(dispatch::Executor& executor)
    : executor_(executor), logger_("com.Orvane.server", "LocalHTTPServer") {}

LocalHTTPServer::~LocalHTTPServer() {
    if (listener_) listener_->cancel();
    // No callback can change connections_ during this loop: by now the weak references to the
    // server no longer lock, so a cancelled event does not reach removeConnection.
    for (auto& entry : connections_) {
        entry->idleTimer.cancel();
        entry->connection->cancel();
    }
}

// Wraps one stream address as the single segment of a finished playlist. The target duration may
// not be lower than the segment's length, so the two 86400 values belong together.
std::string LocalHTTPServer::wrapperPlaylist(std::string_view streamURL) {
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:86400\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:86400.0,\n" +
           std::string(streamURL) + "\n#EXT-X-ENDLIST";
}

std::string LocalHTTPServer::responseText(int statusCode, std::string_view contentType, std::string_view body) {
    std::string text = "HTTP/1.1 " + std::to_string(statusCode) + " " + std::string(reasonPhrase(statusCode));
    text += "\r\nContent-Type: " + std::string(contentType) + "; charset=utf-8\r\nContent-Length: ";
    // Content-Length counts bytes, which is what size() gives, so text outside ASCII is measured
    // correctly.
    text += std::to_string(body.size());
    text += "\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
    text += body;
    return text;
}

// ---- starting ----

dispatch::Task<void> LocalHTTPServer::start() {
    // Everything below reads and writes the start flags, so it first moves to the executor on
    // which the listener's events arrive.
    co_await dispatch::hop(executor_);
    if (isRunning_ || (hasStarted_ && !starting_)) {
        logger_.info("Server already running");
        co_return;
    }
    if (starting_) {
        // Another caller is waiting for the listener; wait for the same ready state.
        logger_.info("Server is starting; waiting until it is ready");
        co_await waitForReady();
        co_return;
    }

    // Set before the first wait below, so a second start() that comes in meanwhile joins the
    // waiters instead of opening another listener.
    hasStarted_ = true;
    starting_ = true;
    std::unique_ptr<network::Listener> listener;
    try {
        network::Listener::Parameters parameters;
        parameters.host = "127.0.0.1";
        // Port 0 lets the system choose a free port; the real one is known only when the listener
        // reports ready.
        parameters.port = 0;
        parameters.allowLocalEndpointReuse = true;
        listener = std::make_unique<network::Listener>(parameters);
    } catch (const foundation::Error& error) {
        logger_.error("Failed to create listener: %s", describe(error));
        // Both flags go back before the error leaves, so that a later start() tries again instead
        // of reporting a running server.
        hasStarted_ = false;
        starting_ = false;
        throw;
    }
    // A listener left over from a failed start is still held here and is cancelled before the new
    // one takes its place.
    if (listener_) listener_->cancel();
    listener_ = std::move(listener);
    std::weak_ptr<LocalHTTPServer> weak = weak_from_this();
    // Used only for comparison, never dereferenced. The handler cannot own the listener, since the
    // listener owns the handler.
    network::Listener* current = listener_.get();
    listener_->setStateUpdateHandler([weak, current](const network::NWState& state) {
        auto self = weak.lock();
        // A replaced listener's late events are not this server's state any more.
        if (self && self->listener_.get() == current) self->handleListenerState(state);
    });
    // A connection that comes in after the server is gone has no entry to clean it up, so it is
    // cancelled on the spot.
    listener_->setNewConnectionHandler([weak](std::shared_ptr<network::Connection> connection) {
        if (auto self = weak.lock())
            self->accept(std::move(connection));
        else
            connection->cancel();
    });
    logger_.info("🚀 Starting HTTP server");
    listener_->start(executor_);
    co_await waitForReady();
}

// Does not look at the state itself: call it only while starting_ is true, because a waiter added
// after the ready event would have nothing to resume it.
dispatch::Task<void> LocalHTTPServer::waitForReady() {
    co_await dispatch::withCheckedThrowingContinuation<void>(
        [this](dispatch::ThrowingContinuation<void> c) { startWaiters_.push_back(std::move(c)); });
}

void LocalHTTPServer::resumeStarters(const std::optional<std::exception_ptr>& error) {
    // The list is emptied before anyone is resumed, so a caller that fails and calls start() again
    // lands in a fresh list and not in the one being walked.
    auto waiters = std::move(startWaiters_);
    startWaiters_.clear();
    for (auto& w : waiters) {
        if (error)
            w.resumeThrowing(*error);
        else
            w.resume();
    }
}

void LocalHTTPServer::handleListenerState(const network::NWState& state) {
    using Kind = network::NWState::Kind;
    switch (state.kind) {
        case Kind::ready:
            // Port and isRunning_ are set before the waiters go on, because a caller may register
            // a playlist straight after start() and registerPlaylist refuses without both. An
            // unknown port is kept as 0, which it refuses too.
            boundPort_ = listener_ ? listener_->port().value_or(0) : 0;
            logger_.info("✅ HTTP Server listening on port %hu", boundPort_);
            isRunning_ = true;
            starting_ = false;
            resumeStarters(std::nullopt);
            break;
        case Kind::failed: {
            // A failed state may come without an error; EIO fills in so that the waiters have
            // something to throw.
            foundation::Error error = state.error.value_or(foundation::makePOSIXError(EIO));
            logger_.error("❌ Server failed: %s", describe(error));
            isRunning_ = false;
            // Clearing hasStarted_ lets the next start() open a new listener.
            hasStarted_ = false;
            starting_ = false;
            resumeStarters(std::make_exception_ptr(error));
            break;
        }
        case Kind::cancelled:
            logger_.info("Server cancelled");
            isRunning_ = false;
            // Callers still waiting for ready are given ECANCELED; left alone, they would stay
            // suspended, as no ready event follows.
            if (starting_) {
                starting_ = false;
                resumeStarters(std::make_exception_ptr(foundation::makePOSIXError(ECANCELED)));
            }
            break;
        default:
            break;
    }
}

// ---- connections ----

void LocalHTTPServer::accept(std::shared_ptr<network::Connection> connection) {
    auto entry = std::make_shared<ConnectionEntry>();
    entry->connection = std::move(connection);
    // Refused connections do not use up places, and the new one is not in the list yet. With a cap
    // of N, the connection that finds N served ones is the first to be refused.
    const auto served =
        std::count_if(connections_.begin(), connections_.end(), [](const auto& e) { return !e->refused; });
    entry->refused = static_cast<std::size_t>(served) >= maximumConnections;
    connections_.push_back(entry);
    std::weak_ptr<LocalHTTPServer> weak = weak_from_this();
    std::weak_ptr<ConnectionEntry> weakEntry = entry;
    // Armed once and not renewed when bytes arrive, so idleTimeout limits the whole life of a
    // connection, however slowly its request trickles in. The entry is held weakly because it owns
    // the timer handle.
    entry->idleTimer = dispatch::clock().scheduleAfter(idleTimeout, executor_, [weak, weakEntry] {
        auto self = weak.lock();
        auto idle = weakEntry.lock();
        if (self && idle) self->closeIdleConnection(idle);
    });
    entry->connection->setStateUpdateHandler([weak, entry](const network::NWState& state) {
        if (auto self = weak.lock()) self->handleConnectionState(entry, state);
    });
    entry->connection->start(executor_);
}

void LocalHTTPServer::handleConnectionState(const std::shared_ptr<ConnectionEntry>& entry,
                                            const network::NWState& state) {
    using Kind = network::NWState::Kind;
    switch (state.kind) {
        case Kind::ready:
            logger_.debug("📥 Connection ready");
            // The refusal waits for the ready state, since nothing can be sent earlier; this
            // connection is never read from.
            if (entry->refused) {
                logger_.error("⚠️ Too many connections (%ld): refusing one", static_cast<long>(maximumConnections));
                respond(entry, 503, "text/plain", "Service Unavailable");
                break;
            }
            receiveMore(entry);
            break;
        case Kind::failed:
            logger_.error("Connection failed: %s", state.error ? describe(*state.error) : std::string());
            removeConnection(entry);
            break;
        case Kind::cancelled:
            removeConnection(entry);
            break;
        default:
            break;
    }
}

// Reached from both the failed and the cancelled state; a second call for the same entry finds
// nothing to erase.
void LocalHTTPServer::removeConnection(const std::shared_ptr<ConnectionEntry>& entry) {
    entry->idleTimer.cancel();
    std::erase(connections_, entry);
}

void LocalHTTPServer::closeIdleConnection(const std::shared_ptr<ConnectionEntry>& entry) {
    // The timer may fire just as the connection ends; an entry no longer in the list has been
    // dealt with.
    if (std::find(connections_.begin(), connections_.end(), entry) == connections_.end()) return;
    logger_.error("⚠️ Connection idle for %ld seconds: closing it", static_cast<long>(idleTimeout.count()));
    // Marked before the cancel, so that a receive callback still to come does not try to answer.
    // The cancelled state then removes the entry.
    entry->answered = true;
    entry->connection->cancel();
}

// Reads one piece and calls itself again until one of four things happens: the head is whole, it
// is too long, the peer stops sending, or an error comes.
void LocalHTTPServer::receiveMore(const std::shared_ptr<ConnectionEntry>& entry) {
    std::weak_ptr<LocalHTTPServer> weak = weak_from_this();
    // Never more than one byte past the limit: an oversized head is refused as it arrives.
    const std::size_t room = maximumHeadLength + 1 - std::min(entry->head.size(), maximumHeadLength);
    entry->connection->receive(1, room,
                               [weak, entry](std::optional<foundation::Data> content, bool isComplete,
                                             std::optional<foundation::Error> error) {
                                   auto self = weak.lock();
                                   if (!self || entry->answered) return;
                                   const std::size_t seen = entry->head.size();
                                   if (content) entry->head.append(content->view());

                                   // A request may arrive in pieces: answer once its head is whole.
                                   const std::size_t end = headEnd(entry->head, seen >= 2 ? seen - 2 : 0);
                                   // Tested before isComplete and error, so a whole head is
                                   // answered even if its last piece came with either. Bytes after
                                   // the blank line, such as a body, are left out.
                                   if (end != std::string::npos && end <= maximumHeadLength) {
                                       self->handleRequest(entry, entry->head.substr(0, end));
                                       return;
                                   }
                                   // Covers two cases: a head that is whole but ends past the
                                   // limit, and one that has passed the limit with no blank line
                                   // yet.
                                   if (end != std::string::npos || entry->head.size() > maximumHeadLength) {
                                       self->logger_.error("Request head exceeds %ld bytes",
                                                           static_cast<long>(maximumHeadLength));
                                       self->respond(entry, 400, "text/plain", "Bad Request");
                                       return;
                                   }
                                   if (isComplete) {
                                       // The peer is done sending: what came is all the request there is.
                                       if (!entry->head.empty())
                                           self->handleRequest(entry, entry->head);
                                       else
                                           entry->connection->cancel();
                                       return;
                                   }
                                   if (error) return;  // the state handler cleans up
                                   self->logger_.debug("📨 Waiting for the rest of the request head (%ld bytes so far)",
                                                       static_cast<long>(entry->head.size()));
                                   self->receiveMore(entry);
                               });
}

void LocalHTTPServer::handleRequest(const std::shared_ptr<ConnectionEntry>& entry, const std::string& text) {
    // The check covers the whole head, not just the request line, because all of it is logged as
    // text below.
    if (!foundation::isValidUTF8(text)) {
        respond(entry, 400, "text/plain", "Bad Request");
        return;
    }
    logger_.debug("📨 Received request:\n%s", text);
    std::string requestLine(requestLineOf(text));
    std::vector<std::string> parts = splitting(requestLine, " ");
    // A method and a path are enough; the protocol version may be missing and is not looked at.
    if (parts.size() < 2) {
        respond(entry, 400, "text/plain", "Bad Request");
        return;
    }
    const std::string& method = parts[0];
    const std::string& path = parts[1];
    logger_.info("🔍 %s %s", method, path);

    // Every method gets the same answer, body included.
    if (path.starts_with(kPlaylistPrefix) && path.ends_with(kPlaylistSuffix)) {
        // The path is compared as it was sent, so one with a query after ".m3u8" does not end in
        // the suffix and gets the plain 404 below.
        std::string identifier = identifierOfPath(path);
        auto it = playlists_.find(identifier);
        if (it != playlists_.end()) {
            logger_.info("✅ Serving playlist %s", identifier);
            std::string body = it->second;
            respond(entry, 200, "application/vnd.apple.mpegurl", body);
        } else {
            logger_.error("⚠️ Playlist not found: %s", identifier);
            respond(entry, 404, "text/plain", "Playlist Not Found");
        }
        return;
    }
    respond(entry, 404, "text/plain", "Not Found");
}

void LocalHTTPServer::respond(const std::shared_ptr<ConnectionEntry>& entry, int statusCode,
                              std::string_view contentType, std::string_view body) {
    // Set before sending, so that pieces still arriving are ignored and the request is not
    // answered twice.
    entry->answered = true;
    std::string text = responseText(statusCode, contentType, body);
    std::weak_ptr<LocalHTTPServer> weak = weak_from_this();
    entry->connection->send(
        foundation::Data(text),
        [weak, entry, statusCode](std::optional<foundation::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            if (error)
                self->logger_.error("Send error: %s", describe(*error));
            else
                self->logger_.debug("📤 Response sent: %ld", static_cast<long>(statusCode));
            // Closes the connection after a failed send as well as a good one, as "Connection:
            // close" promises. The cancelled state that follows removes the entry and stops its
            // timer.
            self->executor_.enqueue([entry] { entry->connection->cancel(); });
        },
        true);
}

// ---- playlists ----

std::optional<foundation::URL> LocalHTTPServer::registerPlaylist(std::string playlist) {
    // The URL contains the bound port, so there is nothing useful to return before the listener is
    // ready.
    if (!isRunning_ || boundPort_ == 0) {
        logger_.error("⚠️ Cannot register playlist: server is not running");
        return std::nullopt;
    }
    // A fresh UUID for each call: registering the same text twice gives two URLs, and each has to
    // be unregistered by itself.
    std::string identifier = foundation::UUID().uuidString();
    playlists_[identifier] = std::move(playlist);
    std::string address = "http://127.0.0.1:" + std::to_string(boundPort_) + std::string(kPlaylistPrefix) + identifier +
                          std::string(kPlaylistSuffix);
    auto url = foundation::URL::fromString(address);
    if (!url) {
        // Without a URL nobody could ask for the text or unregister it, so it is taken out again.
        playlists_.erase(identifier);
        return std::nullopt;
    }
    logger_.info("📝 Registered playlist: %s", address);
    return url;
}

// Gets the identifier back from the URL's path by the same rule the requests use. An unknown
// identifier changes nothing, and later requests for a removed one get 404.
void LocalHTTPServer::unregisterPlaylist(const foundation::URL& url) {
    std::string identifier = identifierOfPath(url.path());
    playlists_.erase(identifier);
    logger_.debug("🗑️ Unregistered playlist: %s", identifier);
}

}  // namespace orvane
