/*
 * Runs a TCP listening socket on the shared epoll thread and hands its results to an executor the
 * caller chooses. start() and cancel() post closures to that thread; state changes and accepted
 * connections come back as closures queued on the executor. The descriptor, the closed flag and
 * the back-off flag belong to the loop thread, while the mutex covers the state, port and handlers
 * that callers also reach. Accepting drains the kernel's queue, and on a shortage of descriptors
 * or memory the socket is unwatched until a timer brings it back.
 */
#include "platform/network/listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/dispatch/clock.h"
#include "platform/oslog/logger.h"

#include "platform/network/connection_core.h"
#include "platform/network/socket_loop.h"

namespace network {

namespace detail {

namespace {

// How long a listener stops taking connections after running out of descriptors (or memory):
// the pending connection keeps the socket readable, so trying again at once would spin.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

// Guards the hook below, which a test sets from its own thread while the loop thread reads it.
std::mutex gAcceptFaultMutex;
std::function<int()> gAcceptFault;

int acceptConnection(int fd, sockaddr_storage* peer, socklen_t* length) {
    // Copied under the lock and called outside it, so a hook may take its time or replace itself
    // without a deadlock.
    std::function<int()> fault;
    {
        std::lock_guard lock(gAcceptFaultMutex);
        fault = gAcceptFault;
    }
    if (fault) {
        // A nonzero result looks to the caller just like a failed accept4: -1 with errno set. The
        // real call is skipped, so the pending connection stays queued in the kernel.
        if (int error = fault()) {
            errno = error;
            return -1;
        }
    }
    return ::accept4(fd, reinterpret_cast<sockaddr*>(peer), length, SOCK_CLOEXEC);
}

// Per-process and system-wide descriptor limits, then memory. After these errors an immediate
// retry would most likely fail the same way; other errors just end the round.
bool isResourceExhaustion(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

const oslog::Logger& log() {
    static const oslog::Logger logger("com.orvane.platform", "Listener");
    return logger;
}

}  // namespace

class ListenerCore : public std::enable_shared_from_this<ListenerCore> {
public:
    mutable std::mutex mutex;
    Listener::Parameters parameters;
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    NWState state;
    std::optional<std::uint16_t> port;
    std::function<void(const NWState&)> stateHandler;
    std::function<void(std::shared_ptr<Connection>)> connectionHandler;
    // Null until start(), which also uses it as the mark that the listener was started. Not owned:
    // it must outlive the work queued on it.
    dispatch::Executor* executor = nullptr;

    // Socket loop thread only.
    int fd = -1;
    // Set by fail() or cancelOnLoop() and never cleared, so work that reaches the loop later finds
    // it and does nothing.
    bool closed = false;
    bool backingOff = false;
    dispatch::TimerHandle backoffTimer;

    // Records the state even without a handler, so state() stays current. The queued closure owns
    // copies of the handler and the state, so it runs without the lock and still works after the
    // handlers are cleared.
    void setState(NWState s) {
        std::function<void(const NWState&)> handler;
        {
            std::lock_guard lock(mutex);
            state = s;
            handler = stateHandler;
        }
        if (handler && executor) executor->enqueue([handler, s] { handler(s); });
    }

    // The error comes in by value, so close() cannot overwrite it through errno. The calls all
    // come before watch(), so there is nothing to remove from the loop. With closed set, a later
    // cancel leaves the failed state standing.
    void fail(int error) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        closed = true;
        setState(NWState::failed(foundation::makePOSIXError(error)));
    }

    void startOnLoop() {
        // A cancel() posted before start() has already closed the core, and then no socket is
        // opened.
        if (closed) return;
        // Non-blocking, because acceptAll() calls accept until it reports EAGAIN; a blocking
        // socket would stall the whole loop thread there.
        fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(errno);
        if (parameters.allowLocalEndpointReuse) {
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        }
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) return fail(errno);
        if (::listen(fd, parameters.backlog) != 0) return fail(errno);
        // With port 0 the kernel chooses at bind, so the real port has to be read back. It is
        // stored before the ready state is announced, and a handler that calls port() on ready
        // finds it.
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        {
            std::lock_guard lock(mutex);
            port = describeAddress(bound).second;
        }
        watch();
        setState(NWState::ready());
    }

    void watch() {
        // The loop keeps this handler until remove(), so a strong reference here would keep the
        // core alive for as long as it is watched.
        std::weak_ptr<ListenerCore> weak = weak_from_this();
        SocketLoop::shared().add(fd, EPOLLIN, [weak](std::uint32_t) {
            if (auto self = weak.lock()) self->acceptAll();
        });
    }

    // Stops watching the socket for a while, on the dispatch clock.
    void backOff(int error) {
        backingOff = true;
        // The watch is level-triggered: left in place, the waiting connection would wake the loop
        // again at once.
        SocketLoop::shared().remove(fd);
        log().error("accept failed (%s): not taking connections for %lld ms", std::strerror(error),
                    static_cast<long long>(kAcceptBackoff.count()));
        std::weak_ptr<ListenerCore> weak = weak_from_this();
        // The timer fires on the executor, but the flags and the descriptor belong to the loop
        // thread, hence the second hop through post().
        backoffTimer = dispatch::clock().scheduleAfter(kAcceptBackoff, *executor, [weak] {
            SocketLoop::shared().post([weak] {
                if (auto self = weak.lock()) self->resumeAccepting();
            });
        });
    }

    void resumeAccepting() {
        // The timer may already have posted this when a cancel got in first.
        if (closed || !backingOff) return;
        backingOff = false;
        watch();
        // Takes what queued up during the pause without waiting for the next event. If resources
        // are still short, this goes straight back into backOff(), which removes the watch just
        // added.
        acceptAll();
    }

    void acceptAll() {
        while (!closed && !backingOff) {
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            int client = acceptConnection(fd, &peer, &len);
            if (client < 0) {
                int error = errno;
                if (error == EINTR) continue;
                if (isResourceExhaustion(error)) backOff(error);
                return;  // EAGAIN, or a connection that went away before we took it
            }
            int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::function<void(std::shared_ptr<Connection>)> handler;
            {
                std::lock_guard lock(mutex);
                // Read anew for each connection, so a handler replaced while listening applies
                // from the next accept on.
                handler = connectionHandler;
            }
            // Accepting and closing empties the queue; leaving the connection there would keep the
            // socket readable.
            if (!handler) {
                ::close(client);
                continue;
            }
            auto core = std::make_shared<ConnectionCore>();
            core->fd = client;
            auto [host, port] = describeAddress(peer);
            core->host = host;
            core->port = port;
            auto connection = std::make_shared<Connection>(std::move(core));
            executor->enqueue([handler, connection] { handler(connection); });
        }
    }

    void cancelOnLoop() {
        // Makes repeated cancels harmless: an explicit cancel() followed by the destructor's
        // reports cancelled once.
        if (closed) return;
        closed = true;
        backoffTimer.cancel();
        if (fd >= 0) {
            // Unregistered before close(), since the kernel may give the same number to the next
            // socket opened.
            SocketLoop::shared().remove(fd);
            ::close(fd);
            fd = -1;
        }
        setState(NWState::cancelled());
        // A cancelled listener never reports again: release what its handlers captured.
        std::lock_guard lock(mutex);
        // Comes after setState(), which has already copied the state handler into the closure it
        // queued.
        stateHandler = nullptr;
        connectionHandler = nullptr;
    }
};

}  // namespace detail

using detail::SocketLoop;

Listener::Listener() : Listener(Parameters{}) {}

void Listener::setAcceptFaultForTesting(std::function<int()> fault) {
    std::lock_guard lock(detail::gAcceptFaultMutex);
    detail::gAcceptFault = std::move(fault);
}

// Resolves the address right away, so a bad host throws here, while a bind error appears later as
// a state. The parameters are moved last because the host and port are read from them first.
Listener::Listener(Parameters parameters) : core_(std::make_shared<detail::ListenerCore>()) {
    auto address = detail::socketAddress(parameters.host, parameters.port);
    if (!address) throw foundation::makePOSIXError(EINVAL);
    core_->address = address->first;
    core_->addressLength = address->second;
    core_->parameters = std::move(parameters);
}

// Does not wait for the loop. The posted closure shares ownership of the core, which therefore
// outlives this object until the cancel has run.
Listener::~Listener() { cancel(); }

void Listener::setStateUpdateHandler(std::function<void(const NWState&)> handler) {
    std::lock_guard lock(core_->mutex);
    core_->stateHandler = std::move(handler);
}

void Listener::setNewConnectionHandler(std::function<void(std::shared_ptr<Connection>)> handler) {
    std::lock_guard lock(core_->mutex);
    core_->connectionHandler = std::move(handler);
}

void Listener::start(dispatch::Executor& executor) {
    {
        std::lock_guard lock(core_->mutex);
        // A second start() is ignored, even with another executor or after a cancel.
        if (core_->executor) return;
        core_->executor = &executor;
    }
    SocketLoop::shared().post([core = core_] { core->startOnLoop(); });
}

void Listener::cancel() {
    SocketLoop::shared().post([core = core_] { core->cancelOnLoop(); });
}

std::optional<std::uint16_t> Listener::port() const {
    std::lock_guard lock(core_->mutex);
    return core_->port;
}

NWState Listener::state() const {
    std::lock_guard lock(core_->mutex);
    return core_->state;
}

}  // namespace network
