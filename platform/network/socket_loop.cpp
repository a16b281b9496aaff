/*
 * Runs one thread that waits in epoll and serves two sources: readiness events, passed to the
 * handler registered for the descriptor, and closures posted from other threads. An eventfd in the
 * same epoll set wakes the thread when work is posted. Each round handles its events first and
 * then the work queued so far. The handler map has no lock because it belongs to the loop thread;
 * the mutex guards just the work queue.
 */
#include "platform/network/socket_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/thread.h"

namespace network::detail {

struct SocketLoop::State {
    int epollFd = -1;
    int wakeFd = -1;
    std::mutex mutex;
    std::vector<std::function<void()>> work;
    std::unordered_map<int, std::function<void(std::uint32_t)>> handlers;  // loop thread only
    dispatch::Thread thread;

    void run() {
        epoll_event events[64];
        for (;;) {
            // No timeout: the thread sleeps until a socket is ready or post() writes to the
            // eventfd.
            int n = ::epoll_wait(epollFd, events, 64, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;
            for (int i = 0; i < n; ++i) {
                int fd = events[i].data.fd;
                if (fd == wakeFd) {
                    // Reading resets the eventfd's counter; otherwise it would stay readable and
                    // the loop would never sleep.
                    std::uint64_t value;
                    (void)!::read(wakeFd, &value, sizeof value);
                    continue;
                }
                auto it = handlers.find(fd);
                // An earlier handler in this same round may have removed the descriptor after
                // epoll had already reported it.
                if (it == handlers.end()) continue;
                auto handler = it->second;  // the handler may remove itself
                handler(events[i].events);
            }
            std::vector<std::function<void()>> batch;
            {
                std::lock_guard lock(mutex);
                // Swapped out under the lock and run without it, so work may call post() itself.
                // What it adds waits for the next round, which its own write to the eventfd
                // triggers.
                batch.swap(work);
            }
            for (auto& w : batch) w();
        }
    }
};

SocketLoop::SocketLoop() : state_(std::make_shared<State>()) {
    state_->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->epollFd < 0 || state_->wakeFd < 0) throw std::runtime_error("socket loop: epoll setup failed");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = state_->wakeFd;
    ::epoll_ctl(state_->epollFd, EPOLL_CTL_ADD, state_->wakeFd, &ev);
    // Started last, when both descriptors are ready. The raw pointer stays valid because shared()
    // never destroys the loop.
    state_->thread = dispatch::Thread("com.orvane.network.sockets", [s = state_.get()] { s->run(); });
}

SocketLoop& SocketLoop::shared() {
    static SocketLoop* loop = new SocketLoop();  // lives as long as the process
    return *loop;
}

void SocketLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        // Queued before the wake-up is written, so the woken thread is sure to find it. Several
        // posts may merge into one wake-up, as the whole queue is taken at once.
        state_->work.push_back(std::move(work));
    }
    std::uint64_t one = 1;
    (void)!::write(state_->wakeFd, &one, sizeof one);
}

bool SocketLoop::isCurrent() const { return state_->thread.isCurrent(); }

void SocketLoop::add(int fd, std::uint32_t events, std::function<void(std::uint32_t)> handler) {
    // Stored before the descriptor joins the epoll set, so an event always finds its handler.
    state_->handlers[fd] = std::move(handler);
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    ::epoll_ctl(state_->epollFd, EPOLL_CTL_ADD, fd, &ev);
}

void SocketLoop::modify(int fd, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    ::epoll_ctl(state_->epollFd, EPOLL_CTL_MOD, fd, &ev);
}

// Must come before the descriptor is closed: afterwards the number may belong to another socket,
// whose registration would be dropped instead.
void SocketLoop::remove(int fd) {
    ::epoll_ctl(state_->epollFd, EPOLL_CTL_DEL, fd, nullptr);
    state_->handlers.erase(fd);
}

}  // namespace network::detail
