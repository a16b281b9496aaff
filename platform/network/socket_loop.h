#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace network::detail {

// The one thread that watches the sockets of listeners and connections (epoll). Everything that
// touches those sockets runs on it: post() work there, and register handlers for readiness.
class SocketLoop {
public:
    static SocketLoop& shared();

    // Runs `work` on the loop thread, in order.
    void post(std::function<void()> work);
    bool isCurrent() const;

    // Loop thread only. `handler` gets the epoll event bits.
    void add(int fd, std::uint32_t events, std::function<void(std::uint32_t)> handler);
    void modify(int fd, std::uint32_t events);
    void remove(int fd);

    struct State;

private:
    SocketLoop();
    std::shared_ptr<State> state_;
};

}  // namespace network::detail
