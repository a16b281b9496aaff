/*
 * Serves the demo playlist, guide, logos and streams over HTTP on the local machine. A connection
 * goes from accept() through receive(), which gathers the request head, to handleHead(), which
 * either sends one whole answer or starts an endless TS stream paced by a timer. The listener,
 * connections and timers all use one executor, and their callbacks hold the server weakly, so a
 * late one does nothing once the server is gone. Every connection carries a single request and
 * ends in drop() or stop().
 */
#include "app/services/demo/demo_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include "app/services/demo/demo_texts.h"
#include "platform/foundation/error.h"
#include "platform/network/connection.h"
#include "platform/network/listener.h"

namespace orvane::demo {
namespace fs = std::filesystem;

namespace {

// The TS streams are sent in slices this far apart, at the rate the loop plays.
constexpr auto kStreamSlice = std::chrono::milliseconds(100);
// How far ahead of real time a stream starts, so a player's first read fills its buffer quickly.
constexpr int kStreamHeadStartSlices = 20;

// Missing and empty files both give an empty string, which the callers turn into a 404.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string_view reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// Without a length the body has no stated size, and the closing of the connection marks its end.
// The endless streams use this.
std::string headText(int status, std::string_view contentType, std::optional<std::size_t> length) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) +
                       "\r\nContent-Type: " + std::string(contentType) + "\r\n";
    if (length) text += "Content-Length: " + std::to_string(*length) + "\r\n";
    text += "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
    return text;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "<prefix><id><suffix>" -> id, when the id names a channel.
const DemoChannel* channelOf(std::string_view path, std::string_view prefix, std::string_view suffix) {
    // The length test keeps prefix and suffix from overlapping. For "/ts/news.ts" they take 4 and
    // 3 of the 11 characters, leaving "news". As the id must be in the table, request text never
    // becomes part of a file path.
    if (!startsWith(path, prefix) || path.size() < prefix.size() + suffix.size()) return nullptr;
    if (path.substr(path.size() - suffix.size()) != suffix) return nullptr;
    return findDemoChannel(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
}

// Accepts plain digits followed by ".ts": "17.ts" gives 17, while "-1.ts" and ".ts" give nothing.
std::optional<long long> segmentNumber(std::string_view name) {
    if (name.size() < 4 || name.substr(name.size() - 3) != ".ts") return std::nullopt;
    name.remove_suffix(3);
    // Twelve digits at most, so the sum below cannot overflow a long long.
    if (name.empty() || name.size() > 12) return std::nullopt;
    long long n = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

// What the server keeps for one connection. The list of clients and the callbacks in progress
// share ownership, so it stays alive until the last of them lets go.
struct DemoServer::Client {
    std::shared_ptr<network::Connection> connection;
    std::string head;
    // Set once a reply begins, so that a read finishing later is ignored.
    bool answered = false;
    // An endless stream: the loop's bytes, where the next slice starts, and its pacing timer.
    std::shared_ptr<const std::string> loop;
    std::size_t offset = 0;
    std::size_t sliceBytes = 0;
    dispatch::TimerHandle timer;
};

std::shared_ptr<DemoServer> DemoServer::make(DemoMedia media, dispatch::Executor& executor) {
    return std::make_shared<DemoServer>(std::move(media), executor);
}

DemoServer::DemoServer(DemoMedia media, dispatch::Executor& executor)
    : media_(std::move(media)), executor_(executor), logger_("com.Orvane.iptv", "Demo") {}

DemoServer::~DemoServer() { stop(); }

// The port is 0 until the listener is ready, so addresses are usable only after start() has
// finished.
std::string DemoServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

foundation::URL DemoServer::playlistURL() const { return *foundation::URL::fromString(base() + "/demo.m3u"); }

foundation::URL DemoServer::guideURL() const { return *foundation::URL::fromString(base() + "/guide.xml"); }

// Finishes when the listener is ready and throws when it fails or stop() comes first. The server
// must be owned by a shared pointer, as make() does, because the handlers take a weak pointer to
// it.
dispatch::Task<void> DemoServer::start() {
    co_await dispatch::hop(executor_);
    if (port_ != 0) co_return;
    // A listener without a port is still starting, so a second caller skips the set-up and waits
    // with the first.
    if (!listener_) {
        network::Listener::Parameters parameters;
        parameters.host = "127.0.0.1";
        listener_ = std::make_unique<network::Listener>(parameters);
        // The server owns the listener, so a strong pointer in its handlers would keep both alive
        // forever.
        std::weak_ptr<DemoServer> weak = weak_from_this();
        listener_->setStateUpdateHandler([weak](const network::NWState& state) {
            if (auto self = weak.lock()) self->handleListenerState(state);
        });
        listener_->setNewConnectionHandler([weak](std::shared_ptr<network::Connection> connection) {
            if (auto self = weak.lock())
                self->accept(std::move(connection));
            else
                connection->cancel();
        });
        listener_->start(executor_);
    }
    co_await dispatch::withCheckedThrowingContinuation<void>(
        [this](dispatch::ThrowingContinuation<void> c) { starters_.push_back(std::move(c)); });
}

// Leaves no listener and port 0, so start() can be called again afterwards. Callers still waiting
// in start() get ECANCELED instead of hanging.
void DemoServer::stop() {
    if (listener_) listener_->cancel();
    listener_.reset();
    for (auto& client : clients_) {
        client->timer.cancel();
        client->connection->cancel();
    }
    clients_.clear();
    port_ = 0;
    resumeStarters(std::make_exception_ptr(foundation::makePOSIXError(ECANCELED)));
}

void DemoServer::resumeStarters(std::optional<std::exception_ptr> error) {
    // The list is moved out first, so a resumed caller that starts the server again joins a new
    // list and not the one being walked.
    auto waiting = std::move(starters_);
    starters_.clear();
    for (auto& c : waiting) {
        if (error)
            c.resumeThrowing(*error);
        else
            c.resume();
    }
}

void DemoServer::handleListenerState(const network::NWState& state) {
    using Kind = network::NWState::Kind;
    if (state.kind == Kind::ready) {
        // The system picks the port, so it is known only now.
        port_ = listener_ ? listener_->port().value_or(0) : 0;
        // Time zero of the live playlists: how far they have moved on is measured from here.
        startedAt_ = dispatch::clock().now();
        logger_.info("Demo source serving on 127.0.0.1:%hu", port_);
        resumeStarters(std::nullopt);
    } else if (state.kind == Kind::failed) {
        foundation::Error error = state.error.value_or(foundation::makePOSIXError(EIO));
        logger_.error("Demo source could not listen: %s", error.localizedDescription());
        // Clearing the failed listener lets a later start() make a new one.
        listener_.reset();
        resumeStarters(std::make_exception_ptr(error));
    }
}

void DemoServer::accept(std::shared_ptr<network::Connection> connection) {
    auto client = std::make_shared<Client>();
    client->connection = std::move(connection);
    std::weak_ptr<DemoServer> weak = weak_from_this();
    std::weak_ptr<Client> weakClient = client;
    // The client owns the connection, which keeps this handler, so a strong client pointer here
    // would form a cycle.
    client->connection->setStateUpdateHandler([weak, weakClient](const network::NWState& state) {
        auto self = weak.lock();
        auto c = weakClient.lock();
        if (!self || !c) return;
        if (state.kind == network::NWState::Kind::failed || state.kind == network::NWState::Kind::cancelled)
            self->drop(c);
    });
    client->connection->start(executor_);
    // A client over the limit gets a 503 and is not added to the list; the callback of the send
    // keeps it alive until the answer is out.
    if (clients_.size() >= maximumConnections) {
        send(client, {503, "text/plain", "busy\n"}, false);
        return;
    }
    clients_.push_back(client);
    receive(client);
}

// Reads up to 4096 bytes at a time and calls itself until the blank line after the head has
// arrived. The callback holds the client, so it lives through the read.
void DemoServer::receive(const std::shared_ptr<Client>& client) {
    std::weak_ptr<DemoServer> weak = weak_from_this();
    client->connection->receive(
        1, 4096,
        [weak, client](std::optional<foundation::Data> content, bool isComplete,
                       std::optional<foundation::Error> error) {
            auto self = weak.lock();
            if (!self || client->answered) return;
            if (error) {
                self->drop(client);
                return;
            }
            if (content) client->head.append(reinterpret_cast<const char*>(content->data()), content->size());
            // The whole head is searched each time, since the blank line may be split between two
            // reads. Bare newlines are accepted as well.
            bool ended =
                client->head.find("\r\n\r\n") != std::string::npos || client->head.find("\n\n") != std::string::npos;
            if (ended) {
                // Tested before the length, so a head that ends in this read is answered even if
                // it is over the limit.
                self->handleHead(client);
            } else if (client->head.size() > maximumHeadLength) {
                self->send(client, {400, "text/plain", "request head too long\n"}, false);
            } else if (isComplete) {
                // The peer closed before finishing its request, so there is nothing to answer.
                self->drop(client);
            } else {
                self->receive(client);
            }
        });
}

// Splits the request line at its first two spaces: "GET /demo.m3u?x=1 HTTP/1.1" gives the method
// "GET" and the target "/demo.m3u".
void DemoServer::handleHead(const std::shared_ptr<Client>& client) {
    std::string_view head = client->head;
    std::string_view line = head.substr(0, head.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t firstSpace = line.find(' ');
    // A line with one space, such as "GET /demo.m3u", has no version part and gets a 400.
    std::size_t secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) {
        send(client, {400, "text/plain", "bad request\n"}, false);
        return;
    }
    std::string_view method = line.substr(0, firstSpace);
    std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // The query is cut off before matching; without a "?" the target stays whole.
    target = target.substr(0, target.find('?'));
    const bool headOnly = method == "HEAD";
    if (method != "GET" && !headOnly) {
        send(client, {405, "text/plain", "only GET and HEAD\n"}, false);
        return;
    }
    // Asking for an HLS channel under "/ts/" does not match here and ends as a 404 in answer().
    if (const DemoChannel* c = channelOf(target, "/ts/", ".ts"); c && c->delivery == DemoChannel::Delivery::ts) {
        startStream(client, *c, headOnly);
        return;
    }
    send(client, answer(target), headOnly);
}

DemoServer::Answer DemoServer::answer(std::string_view path) const {
    if (path == "/demo.m3u") return {200, "audio/x-mpegurl", demoPlaylistText(base())};
    // Built anew for each request from the current time, so the guide moves on with the clock.
    if (path == "/guide.xml")
        return {200, "application/xml", demoGuideText(dispatch::clock().wallSecondsSinceReferenceDate(), base())};
    if (const DemoChannel* c = channelOf(path, "/logos/", ".png")) {
        std::string bytes = readFile(media_.logo(*c));
        if (!bytes.empty()) return {200, "image/png", std::move(bytes)};
        return {404, "text/plain", "no logo\n"};
    }
    if (startsWith(path, "/hls/")) {
        // Skips the 5 characters of "/hls/". From "/hls/news/live.m3u8" that leaves
        // "news/live.m3u8", split at index 4 into the channel and the file name.
        std::string_view rest = path.substr(5);
        std::size_t slash = rest.find('/');
        const DemoChannel* c = slash == std::string_view::npos ? nullptr : findDemoChannel(rest.substr(0, slash));
        if (c && c->delivery == DemoChannel::Delivery::hls) {
            std::string_view name = rest.substr(slash + 1);
            if (name == "live.m3u8") {
                // Measured from the server's start and not from the request, so all players see
                // the same point of the stream.
                double elapsed = std::chrono::duration<double>(dispatch::clock().now() - startedAt_).count();
                return {200, "application/vnd.apple.mpegurl", demoLivePlaylist(elapsed)};
            }
            if (auto n = segmentNumber(name)) {
                // Segment numbers may grow without end while the files repeat: 17 % 5 is 2, so
                // number 17 is served from seg2.ts.
                std::string bytes = readFile(media_.segment(*c, static_cast<int>(*n % DemoMedia::segmentCount)));
                if (!bytes.empty()) return {200, "video/mp2t", std::move(bytes)};
            }
        }
    }
    return {404, "text/plain", "not found\n"};
}

// Sends head and body together and drops the client when the send finishes, with or without an
// error. For a HEAD request the stated length is still that of the body left out.
void DemoServer::send(const std::shared_ptr<Client>& client, const Answer& a, bool headOnly) {
    client->answered = true;
    std::string text = headText(a.status, a.contentType, a.body.size());
    if (!headOnly) text += a.body;
    std::weak_ptr<DemoServer> weak = weak_from_this();
    client->connection->send(
        foundation::Data(std::move(text)),
        [weak, client](std::optional<foundation::Error>) {
            if (auto self = weak.lock()) self->drop(client);
        },
        true);
}

void DemoServer::startStream(const std::shared_ptr<Client>& client, const DemoChannel& channel, bool headOnly) {
    auto loop = std::make_shared<const std::string>(readFile(media_.loopFile(channel)));
    // An empty loop must not go further, because the offsets below are taken modulo its size.
    if (loop->empty()) {
        send(client, {404, "text/plain", "stream not made\n"}, headOnly);
        return;
    }
    client->answered = true;
    if (headOnly) {
        send(client, {200, "video/mp2t", {}}, true);
        return;
    }
    client->loop = loop;
    const double slicesPerLoop = DemoMedia::loopSeconds * (1000.0 / kStreamSlice.count());
    // A 10 second loop has 100 slices of 100 ms. Each is rounded down to whole TS packets of 188
    // bytes, so that slices begin and end on packet borders: 1,900,000 bytes give 19,000 a slice,
    // or 101 packets, 18,988 bytes. One packet is the least, or a tiny loop would send nothing.
    client->sliceBytes = std::max<std::size_t>(188, static_cast<std::size_t>(loop->size() / slicesPerLoop) / 188 * 188);
    std::string first = headText(200, "video/mp2t", std::nullopt);
    // Twenty slices of 100 ms put about 2 seconds of the stream in the first send.
    for (int i = 0; i < kStreamHeadStartSlices; ++i) {
        // The last slice of the loop is shortened to what is left, and the modulo then takes the
        // offset back to 0.
        std::size_t n = std::min(client->sliceBytes, loop->size() - client->offset);
        first.append(*loop, client->offset, n);
        client->offset = (client->offset + n) % loop->size();
    }
    std::weak_ptr<DemoServer> weak = weak_from_this();
    client->connection->send(foundation::Data(std::move(first)),
                             [weak, client](std::optional<foundation::Error> error) {
                                 auto self = weak.lock();
                                 if (!self) return;
                                 if (error) {
                                     self->drop(client);
                                     return;
                                 }
                                 // Pacing starts only after the first send has finished, so slices
                                 // stay in order.
                                 self->sendNextChunk(client);
                             });
}

// Waits one slice of time, sends, and sets the next timer only when that send is done. A slow
// reader thus slows the stream down instead of piling up slices in memory.
void DemoServer::sendNextChunk(const std::shared_ptr<Client>& client) {
    std::weak_ptr<DemoServer> weak = weak_from_this();
    // The client owns the timer, so the timer's callback must not own the client.
    std::weak_ptr<Client> weakClient = client;
    client->timer = dispatch::clock().scheduleAfter(kStreamSlice, executor_, [weak, weakClient] {
        auto self = weak.lock();
        auto c = weakClient.lock();
        // drop() clears the loop, so a timer that fires after it sends nothing and is not set
        // again.
        if (!self || !c || !c->loop) return;
        std::size_t n = std::min(c->sliceBytes, c->loop->size() - c->offset);
        std::string slice = c->loop->substr(c->offset, n);
        c->offset = (c->offset + n) % c->loop->size();
        c->connection->send(foundation::Data(std::move(slice)), [weak, c](std::optional<foundation::Error> error) {
            auto s = weak.lock();
            if (!s) return;
            if (error)
                s->drop(c);
            else
                s->sendNextChunk(c);
        });
    });
}

// Can run more than once for a client, for example after a send and again when the connection
// reports that it was cancelled; the erase then finds nothing. It also suits a refused client,
// which was never in the list.
void DemoServer::drop(const std::shared_ptr<Client>& client) {
    client->timer.cancel();
    client->loop.reset();
    client->connection->cancel();
    std::erase(clients_, client);
}

}  // namespace orvane::demo
