/*
 * Runs TCP connections over non-blocking sockets, with the socket work done on the thread of one
 * shared socket loop. Connection's methods mostly post closures to that loop, so the descriptor
 * and the queues in ConnectionCore need no lock; the mutex guards the state and its handler.
 * Incoming bytes go from readAvailable into a buffer that satisfyReceives shares out among the
 * queued receives, while flushSends writes the queued sends. After each step updateInterest tells
 * epoll what to wait for next. Completions and state changes reach the caller through deliver, on
 * the executor given to start, and closeOnLoop ends everything once.
 */
#include "platform/network/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/network/connection_core.h"
#include "platform/network/socket_loop.h"

namespace network {

namespace detail {

namespace {
constexpr std::size_t kReadAheadLimit = 1 << 20;  // stop reading when this much waits unclaimed
}

// Parses only numeric text and never looks a name up, so it cannot block the loop thread.
// "localhost" becomes the IPv4 loopback address, and any other name gives nullopt.
std::optional<std::pair<sockaddr_storage, socklen_t>> socketAddress(const std::string& hostText, std::uint16_t port) {
    std::string host = hostText == "localhost" ? "127.0.0.1" : hostText;
    // inet_pton rejects brackets, so "[::1]" is cut to "::1" first.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return std::pair{storage, static_cast<socklen_t>(sizeof(sockaddr_in))};
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        return std::pair{storage, static_cast<socklen_t>(sizeof(sockaddr_in6))};
    }
    return std::nullopt;
}

// Expects an IPv4 or IPv6 address, since any family other than AF_INET is read as IPv6.
std::pair<std::string, std::uint16_t> describeAddress(const sockaddr_storage& addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return {text, ntohs(v4->sin_port)};
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return {text, ntohs(v6->sin6_port)};
}

// The handler is copied under the lock and queued after its release, so the executor is never
// entered with the mutex held. The copy also lets closeOnLoop drop stateHandler straight after the
// final state is queued.
void ConnectionCore::setState(NWState s) {
    std::function<void(const NWState&)> handler;
    {
        std::lock_guard lock(mutex);
        state = s;
        handler = stateHandler;
    }
    if (handler) deliver([handler, s, self = shared_from_this()] { handler(s); });
}

void ConnectionCore::startOnLoop() {
    // A second start does nothing, and neither does a start that comes after a cancel.
    if (started || closed) return;
    started = true;
    // The loop's callback holds the core weakly, so being registered for events does not by itself
    // keep a connection alive.
    std::weak_ptr<ConnectionCore> weak = weak_from_this();
    auto handler = [weak](std::uint32_t events) {
        if (auto self = weak.lock()) self->onEvents(events);
    };
    if (outbound) {
        auto addr = socketAddress(host, port);
        // No socket exists yet, so closeOnLoop has no descriptor to release and only reports
        // EINVAL.
        if (!addr) {
            closeOnLoop(NWState::failed(foundation::makePOSIXError(EINVAL)), foundation::makePOSIXError(EINVAL));
            return;
        }
        fd = ::socket(addr->first.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            auto e = foundation::makePOSIXError(errno);
            closeOnLoop(NWState::failed(e), e);
            return;
        }
        // Turns off the delay that gathers small writes, so short messages leave at once.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setState(NWState::preparing());
        int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr->first), addr->second);
        if (rc != 0 && errno != EINPROGRESS) {
            auto e = foundation::makePOSIXError(errno);
            closeOnLoop(NWState::failed(e), e);
            return;
        }
        // A non-zero result can only be EINPROGRESS here. The socket turns writable when the
        // attempt ends, hence EPOLLOUT until then.
        connecting = rc != 0;
        SocketLoop::shared().add(fd, connecting ? EPOLLOUT : EPOLLIN, handler);
        // The connection was made at once, so onEvents will not run finishConnect. The ready state
        // and any work queued before start are handled here instead.
        if (!connecting) {
            setState(NWState::ready());
            flushSends();
            satisfyReceives();
            updateInterest();
        }
        return;
    }
    // An accepted socket arrives already open. It must be non-blocking because the read and write
    // loops run until EAGAIN; a blocking call would stall the thread shared by all connections.
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    SocketLoop::shared().add(fd, EPOLLIN, handler);
    setState(NWState::preparing());
    setState(NWState::ready());
    updateInterest();
    flushSends();
    satisfyReceives();
}

// Writability only says that the attempt is over. SO_ERROR tells how it ended: 0 for success, or
// for example ECONNREFUSED.
void ConnectionCore::finishConnect() {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    connecting = false;
    if (err != 0) {
        auto e = foundation::makePOSIXError(err);
        closeOnLoop(NWState::failed(e), e);
        return;
    }
    setState(NWState::ready());
}

void ConnectionCore::onEvents(std::uint32_t events) {
    if (closed) return;
    if (connecting) {
        if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) finishConnect();
        // finishConnect closes the connection when the attempt failed.
        if (closed) return;
        flushSends();
        satisfyReceives();
        updateInterest();
        return;
    }
    // Hangups and errors also go to recv, which turns them into an end of stream or an errno value
    // after any bytes still waiting.
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) readAvailable();
    if (events & EPOLLOUT) flushSends();
    if (closed) return;
    satisfyReceives();
    updateInterest();
}

void ConnectionCore::readAvailable() {
    char buffer[65536];
    // The limit is tested before each recv, so the buffer can pass it by almost one read: with
    // 1,048,575 bytes waiting, up to 65,536 more may be added.
    while (!eof && inbound.size() < kReadAheadLimit) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            inbound.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            eof = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        // The error is kept, not reported at once, and reading stops as at the end of the stream.
        // Receives first get the bytes that came before it, then the error.
        readError = foundation::makePOSIXError(errno);
        eof = true;
        break;
    }
}

void ConnectionCore::satisfyReceives() {
    if (closed || connecting || !started) return;
    while (!receives.empty()) {
        auto& r = receives.front();
        // Zero is raised to one, so a receive never completes with empty content while the stream
        // is open.
        std::size_t need = std::max<std::size_t>(1, r.minimum);
        std::size_t maximum = std::max<std::size_t>(1, r.maximum);
        // With 15 bytes buffered, a receive of 4 to 10 takes 10. A following one with a minimum of
        // 8 waits on the other 5, unless the stream has ended, when it gets those 5.
        if (inbound.size() < need && !eof) break;
        auto completion = std::move(r.completion);
        receives.pop_front();
        // Since at least one byte is needed, an empty buffer here means the stream has ended.
        // Later receives then complete at once in the same way.
        if (inbound.empty()) {
            auto error = readError;
            deliver([completion, error, self = shared_from_this()] {
                if (completion) completion(std::nullopt, true, error);
            });
            continue;
        }
        std::size_t take = std::min(maximum, inbound.size());
        foundation::Data content(inbound.data(), take);
        inbound.erase(0, take);
        // The last bytes carry the end mark themselves, except after a read error, which is left
        // for the next receive to report.
        bool complete = eof && inbound.empty() && !readError;
        deliver([completion, content = std::move(content), complete, self = shared_from_this()] {
            if (completion) completion(content, complete, std::nullopt);
        });
    }
}

void ConnectionCore::flushSends() {
    if (closed || connecting || !started) return;
    while (!sends.empty()) {
        auto& s = sends.front();
        // The offset stays in the queue entry, so a partial write resumes where it stopped: if
        // 60,000 of 100,000 bytes are taken, the next call offers 40,000. Empty data skips this
        // loop, so an empty send with isComplete just closes the writing side.
        while (s.offset < s.data.size()) {
            ssize_t n = ::send(fd, s.data.data() + s.offset, s.data.size() - s.offset, MSG_NOSIGNAL);
            if (n > 0) {
                s.offset += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            auto e = foundation::makePOSIXError(errno);
            // This clears the queue, failing this send and those behind it with the same error.
            // The reference s is dead afterwards, so the method must return.
            closeOnLoop(NWState::failed(e), e);
            return;
        }
        auto completion = std::move(s.completion);
        bool finishWriting = s.isComplete;
        sends.pop_front();
        // Earlier sends are already written because the queue is in order. Only writing ends;
        // receives go on.
        if (finishWriting) ::shutdown(fd, SHUT_WR);
        deliver([completion, self = shared_from_this()] {
            if (completion) completion(std::nullopt);
        });
    }
}

void ConnectionCore::updateInterest() {
    if (closed || fd < 0) return;
    std::uint32_t events = 0;
    if (connecting) {
        events = EPOLLOUT;
    } else {
        // Reading pauses when the buffer is full and no receive waits, which lets TCP slow the
        // peer down. EPOLLOUT is asked for only with sends queued, as an idle socket is nearly
        // always writable and would keep waking the loop.
        if (!eof && (!receives.empty() || inbound.size() < kReadAheadLimit)) events |= EPOLLIN | EPOLLRDHUP;
        if (!sends.empty()) events |= EPOLLOUT;
    }
    SocketLoop::shared().modify(fd, events);
}

// The first close wins: a cancel after a failure leaves the state as failed. Pending completions
// are queued before the final state, so the caller hears of them first.
void ConnectionCore::closeOnLoop(NWState finalState, const foundation::Error& pendingError) {
    if (closed) return;
    closed = true;
    if (fd >= 0) {
        // Deregistered before closing, because the system may give the same descriptor number to a
        // new socket.
        if (started) SocketLoop::shared().remove(fd);
        ::close(fd);
        fd = -1;
    }
    for (auto& r : receives) {
        auto completion = std::move(r.completion);
        deliver([completion, pendingError, self = shared_from_this()] {
            if (completion) completion(std::nullopt, false, pendingError);
        });
    }
    receives.clear();
    for (auto& s : sends) {
        auto completion = std::move(s.completion);
        deliver([completion, pendingError, self = shared_from_this()] {
            if (completion) completion(pendingError);
        });
    }
    sends.clear();
    // Must come before the lock below, since setState takes the same non-recursive mutex.
    setState(std::move(finalState));
    // A closed connection never reports again: drop the handler so that whatever it captured (often
    // the owner of this connection) is released.
    std::lock_guard lock(mutex);
    stateHandler = nullptr;
}

}  // namespace detail

using detail::ConnectionCore;
using detail::SocketLoop;

Connection::Connection(std::shared_ptr<detail::ConnectionCore> core) : core_(std::move(core)) {}

// The closure holds the core, which therefore outlives this object until the loop has released the
// socket. Pending completions are dropped without being called, and no state is reported.
Connection::~Connection() {
    // Closing without a cancel: free the socket quietly.
    SocketLoop::shared().post([core = core_] {
        if (core->closed) return;
        core->closed = true;
        if (core->fd >= 0) {
            if (core->started) SocketLoop::shared().remove(core->fd);
            ::close(core->fd);
            core->fd = -1;
        }
        core->receives.clear();
        core->sends.clear();
        std::lock_guard lock(core->mutex);
        core->stateHandler = nullptr;
    });
}

std::shared_ptr<Connection> Connection::make(std::string host, std::uint16_t port) {
    auto core = std::make_shared<ConnectionCore>();
    core->host = std::move(host);
    core->port = port;
    core->outbound = true;
    return std::make_shared<Connection>(std::move(core));
}

void Connection::setStateUpdateHandler(std::function<void(const NWState&)> handler) {
    std::lock_guard lock(core_->mutex);
    core_->stateHandler = std::move(handler);
}

// The first executor is kept for good, and only its address is stored, so it must outlive the
// connection. It is set before posting so that startOnLoop can already deliver; until then deliver
// discards what it is given.
void Connection::start(dispatch::Executor& executor) {
    {
        std::lock_guard lock(core_->mutex);
        if (core_->executor) return;
        core_->executor = &executor;
    }
    SocketLoop::shared().post([core = core_] { core->startOnLoop(); });
}

// Only posts the close, so state() may still return the earlier state just after this call.
void Connection::cancel() {
    SocketLoop::shared().post(
        [core = core_] { core->closeOnLoop(NWState::cancelled(), foundation::makePOSIXError(ECANCELED)); });
}

NWState Connection::state() const {
    std::lock_guard lock(core_->mutex);
    return core_->state;
}

void Connection::receive(std::size_t minimumIncompleteLength, std::size_t maximumLength, ReceiveCompletion completion) {
    SocketLoop::shared().post(
        [core = core_, minimumIncompleteLength, maximumLength, completion = std::move(completion)]() mutable {
            // After a close, whatever its cause, new requests fail with ECANCELED.
            if (core->closed) {
                auto e = foundation::makePOSIXError(ECANCELED);
                core->deliver([completion, e] {
                    if (completion) completion(std::nullopt, false, e);
                });
                return;
            }
            core->receives.push_back({minimumIncompleteLength, maximumLength, std::move(completion)});
            // Bytes that arrived earlier may already be enough, and no new event would announce
            // them.
            core->satisfyReceives();
            core->updateInterest();
        });
}

void Connection::send(foundation::Data content, SendCompletion completion, bool isComplete) {
    SocketLoop::shared().post(
        [core = core_, content = std::move(content), completion = std::move(completion), isComplete]() mutable {
            if (core->closed) {
                auto e = foundation::makePOSIXError(ECANCELED);
                core->deliver([completion, e] {
                    if (completion) completion(e);
                });
                return;
            }
            core->sends.push_back({std::move(content), 0, std::move(completion), isComplete});
            // Writes straight away where possible; only what the kernel does not take waits for
            // EPOLLOUT.
            core->flushSends();
            core->updateInterest();
        });
}

const std::string& Connection::remoteHost() const { return core_->host; }
std::uint16_t Connection::remotePort() const { return core_->port; }

}  // namespace network
