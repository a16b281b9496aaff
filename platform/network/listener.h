#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/executor.h"
#include "platform/network/connection.h"

namespace network {

// A TCP listener on one local address: loopback (127.0.0.1) unless told otherwise, on the given
// port or (port 0) one the system picks, reported with the ready state. Nothing happens until
// start(executor); the state handler and the new-connection handler then run on that executor.
// Accepted connections must be started by the receiver (start(executor)); a listener without a
// new-connection handler closes what it accepts.
class Listener {
public:
    struct Parameters {
        std::string host = "127.0.0.1";
        std::uint16_t port = 0;
        bool allowLocalEndpointReuse = true;
        int backlog = 128;
    };

    // Throws foundation::Error (POSIX domain, EINVAL) when the host is not a numeric address or
    // "localhost". Bind errors (EADDRINUSE, ...) arrive as a failed state after start().
    Listener();
    explicit Listener(Parameters parameters);
    ~Listener();  // cancels
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void setStateUpdateHandler(std::function<void(const NWState&)> handler);
    void setNewConnectionHandler(std::function<void(std::shared_ptr<Connection>)> handler);
    void start(dispatch::Executor& executor);
    void cancel();

    // Fault hook for tests, for every listener: while set, each accept asks `fault` first, and a
    // nonzero errno it returns fails that accept (EMFILE stands for running out of descriptors).
    // nullptr removes it. A listener that runs out of descriptors stops accepting for a short
    // while on the dispatch clock, then tries again.
    static void setAcceptFaultForTesting(std::function<int()> fault);

    // The bound port once ready.
    std::optional<std::uint16_t> port() const;
    NWState state() const;

private:
    std::shared_ptr<detail::ListenerCore> core_;
};

}  // namespace network
