/*
 * Wraps a POSIX thread in a movable owner that carries a name and a stack size. The constructor
 * hands name and body to threadMain on the heap; threadMain names the new thread, runs the body
 * and logs whatever it throws. The full name is kept per thread for logs, while the OS gets a cut
 * one.
 */
#include "platform/dispatch/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <exception>
#include <system_error>

#include "platform/dispatch/diagnostics.h"

namespace dispatch {

namespace {

// Holds the uncut name; it stays empty on threads that were never named through
// setCurrentThreadName.
thread_local std::string tThreadName;

constexpr std::size_t kOsNameLimit = 15;  // 16 bytes with the terminating NUL

struct StartArgs {
    std::string name;
    UniqueFunction<void()> body;
};

void* threadMain(void* raw) {
    // Takes ownership first, so the arguments are freed however the body ends.
    std::unique_ptr<StartArgs> args(static_cast<StartArgs*>(raw));
    setCurrentThreadName(args->name);
    // An exception leaving a thread's entry function would terminate the process, so both handlers
    // stop it here.
    try {
        args->body();
    } catch (const std::exception& e) {
        detail::warn("thread \"" + args->name + "\" ended with an exception: " + e.what());
    } catch (...) {
        detail::warn("thread \"" + args->name + "\" ended with an exception");
    }
    return nullptr;
}

std::size_t roundedStackSize(std::size_t requested) {
    long page = ::sysconf(_SC_PAGESIZE);
    std::size_t pageSize = page > 0 ? static_cast<std::size_t>(page) : 4096;
    std::size_t minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t size = requested < minimum ? minimum : requested;
    // Rounds up to whole pages: with 4096-byte pages, 8388731 becomes 8392704, and an exact
    // multiple stays as it is.
    return (size + pageSize - 1) / pageSize * pageSize;
}

}  // namespace

struct Thread::Impl {
    pthread_t handle{};
    bool joinable = false;
    std::string name;
};

Thread::Thread() noexcept = default;

Thread::Thread(std::string name, std::size_t stackSize, UniqueFunction<void()> body) : impl_(std::make_unique<Impl>()) {
    impl_->name = name;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize > 0) {
        int rc = pthread_attr_setstacksize(&attr, roundedStackSize(stackSize));
        if (rc != 0) {
            pthread_attr_destroy(&attr);
            throw std::system_error(rc, std::generic_category(), "pthread_attr_setstacksize");
        }
    }
    // The name was copied into impl_ above because it is moved away here. Once pthread_create
    // succeeds, the new thread owns args; on failure threadMain never runs, so this constructor
    // deletes them.
    auto* args = new StartArgs{std::move(name), std::move(body)};
    int rc = pthread_create(&impl_->handle, &attr, &threadMain, args);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete args;
        throw std::system_error(rc, std::generic_category(), "pthread_create");
    }
    impl_->joinable = true;
}

Thread::~Thread() {
    if (joinable()) join();
}

Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // The old thread must be joined before its Impl is replaced, or its handle would be lost
        // while it still runs.
        if (joinable()) join();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool Thread::joinable() const noexcept { return impl_ && impl_->joinable; }

void Thread::join() {
    if (!joinable()) throw std::system_error(EINVAL, std::generic_category(), "Thread::join");
    // A thread that joins itself would wait for its own end, so this is refused.
    if (isCurrent()) throw std::system_error(EDEADLK, std::generic_category(), "Thread::join");
    pthread_join(impl_->handle, nullptr);
    impl_->joinable = false;
}

void Thread::detach() {
    if (!joinable()) throw std::system_error(EINVAL, std::generic_category(), "Thread::detach");
    pthread_detach(impl_->handle);
    impl_->joinable = false;
}

const std::string& Thread::name() const noexcept {
    static const std::string empty;
    return impl_ ? impl_->name : empty;
}

bool Thread::isCurrent() const noexcept { return joinable() && pthread_equal(impl_->handle, pthread_self()); }

std::string osThreadName(std::string_view name) {
    if (name.size() <= kOsNameLimit) return std::string(name);
    // For 14 ASCII digits followed by the two-byte é, name[15] is the second byte of é, so n drops
    // to 14, where the lead byte stops the loop, and only the digits remain.
    std::size_t n = kOsNameLimit;
    // name[n] is the first byte left out; if it continues a character, that character goes too.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return std::string(name.substr(0, n));
}

std::string currentThreadName() {
    if (!tThreadName.empty()) return tThreadName;
    char buffer[kOsNameLimit + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0) return buffer;
    return {};
}

void setCurrentThreadName(std::string_view name) {
    tThreadName = std::string(name);
    // Linux refuses a name over the limit instead of shortening it, so it is cut first.
    pthread_setname_np(pthread_self(), osThreadName(name).c_str());
}

}  // namespace dispatch
