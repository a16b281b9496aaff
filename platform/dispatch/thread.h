#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/job.h"

namespace dispatch {

// A named thread with a chosen stack size. Linux keeps at most 15 bytes of a thread's name, so the
// OS name is cut (at a UTF-8 character boundary) while the full name stays readable through
// currentThreadName() for logs. The destructor joins a thread that was neither joined nor detached.
class Thread {
public:
    Thread() noexcept;
    // stackSize 0 means the system default; others are raised to the system minimum and rounded up
    // to whole pages. Throws std::system_error if the thread cannot be created.
    Thread(std::string name, std::size_t stackSize, UniqueFunction<void()> body);
    Thread(std::string name, UniqueFunction<void()> body) : Thread(std::move(name), 0, std::move(body)) {}
    ~Thread();
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;  // joins the thread it held before
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool joinable() const noexcept;
    void join();
    void detach();
    const std::string& name() const noexcept;

    // True when called on this thread.
    bool isCurrent() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The longest prefix of `name` that fits the OS limit (15 bytes) without splitting a UTF-8 sequence.
std::string osThreadName(std::string_view name);

// The full name of the calling thread: the one given to dispatch::Thread or
// setCurrentThreadName, else what the OS reports.
std::string currentThreadName();

// Names the calling thread (for threads not created through dispatch::Thread, like the main one).
void setCurrentThreadName(std::string_view name);

}  // namespace dispatch
