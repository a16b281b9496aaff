#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/network/connection.h"

namespace network::detail {

// A numeric address (IPv4, IPv6 with or without brackets, or "localhost") as a socket address.
std::optional<std::pair<sockaddr_storage, socklen_t>> socketAddress(const std::string& host, std::uint16_t port);
// The numeric host and the port of a socket address.
std::pair<std::string, std::uint16_t> describeAddress(const sockaddr_storage& addr);

// The state of one connection. The socket and the queues belong to the socket loop's thread; the
// fields under `mutex` are read from any thread.
struct ConnectionCore : std::enable_shared_from_this<ConnectionCore> {
    mutable std::mutex mutex;
    NWState state;
    std::function<void(const NWState&)> stateHandler;
    dispatch::Executor* executor = nullptr;

    std::string host;
    std::uint16_t port = 0;
    bool outbound = false;

    // Socket loop thread only.
    int fd = -1;
    bool started = false;
    bool connecting = false;
    bool closed = false;
    bool eof = false;
    std::optional<foundation::Error> readError;
    std::string inbound;
    struct PendingReceive {
        std::size_t minimum;
        std::size_t maximum;
        Connection::ReceiveCompletion completion;
    };
    std::deque<PendingReceive> receives;
    struct PendingSend {
        foundation::Data data;
        std::size_t offset = 0;
        Connection::SendCompletion completion;
        bool isComplete = false;
    };
    std::deque<PendingSend> sends;

    void startOnLoop();
    void onEvents(std::uint32_t events);
    void readAvailable();
    void satisfyReceives();
    void flushSends();
    void updateInterest();
    void finishConnect();
    void closeOnLoop(NWState finalState, const foundation::Error& pendingError);
    void setState(NWState s);
    template <class F>
    void deliver(F f) {
        if (executor) executor->enqueue(std::move(f));
    }
};

}  // namespace network::detail
