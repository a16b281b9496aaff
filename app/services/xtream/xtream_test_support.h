#pragma once

// Helpers for the portal client's tests: a client on a given server with recording fakes, a
// deterministic channel identity, and a runner that drives the virtual clock through retry waits.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/services/xtream/xtream_client_fakes.h"
#include "app/services/xtream/xtream_codes_client.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/dispatch/test_clock.h"
#include "platform/network/url_session.h"
#include "platform/security/digest.h"

namespace orvane::testing {

// An id that depends on exactly the three arguments, so tests can tell which ones were used.
inline foundation::UUID identityOf(std::string_view name, std::string_view url, const std::optional<std::string>& epg) {
    std::string key = std::string(name) + '\x1f' + std::string(url) + '\x1f' + (epg ? "=" + *epg : "<none>");
    foundation::Data digest = security::sha256(foundation::Data(key));
    foundation::UUID::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
    return foundation::UUID(bytes);
}

struct Fakes {
    std::shared_ptr<RecordingServerAddressWarning> toast = std::make_shared<RecordingServerAddressWarning>();
    std::shared_ptr<RecordingFavouriteMigration> favourites = std::make_shared<RecordingFavouriteMigration>();
    std::shared_ptr<RecordingServerClock> serverClock = std::make_shared<RecordingServerClock>();
    std::shared_ptr<RecordingJobTracker> jobs = std::make_shared<RecordingJobTracker>();
    foundation::UserDefaults* defaults = nullptr;

    XtreamClientEnvironment environment() const {
        XtreamClientEnvironment env;
        env.toast = toast;
        env.favourites = favourites;
        env.serverClock = serverClock;
        env.jobs = jobs;
        env.channelIdentity = identityOf;
        env.defaults = defaults;
        return env;
    }
};

inline std::shared_ptr<network::URLSession> newSession(double requestTimeout = 30.0) {
    network::URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = requestTimeout;
    // runToEnd jumps the virtual clock to every pending timer; the transfer timeouts stay on real
    // time so that it jumps only to the client's own waits.
    configuration.clock = &dispatch::SystemClock::shared();
    return std::make_shared<network::URLSession>(configuration);
}

// Runs a client call to its end on the test (main) thread. Whenever the call sleeps (the only
// timers in these tests are the client's waits), the virtual clock jumps to the wake-up time and
// the length of the wait is recorded. Under a dispatch::TestClock every executor's jobs run here;
// while a reply is on the network the loop sleeps until its callback is queued (the real timeout is
// only a safety net for a hung test).
template <class T>
T runToEnd(dispatch::VirtualClock& clock, const dispatch::TaskHandle<T>& handle, std::vector<double>* waits = nullptr) {
    dispatch::MainRunLoop& main = dispatch::mainExecutor();
    while (!handle.isDone()) {
        if (!main.runUntil([&] { return handle.isDone() || clock.pendingTimerCount() > 0; },
                           std::chrono::seconds(30))) {
            throw std::runtime_error("the call neither ended nor waited within 30 s");
        }
        if (handle.isDone()) break;
        auto before = clock.now();
        clock.advanceToNextDeadline();
        if (waits) waits->push_back(std::chrono::duration<double>(clock.now() - before).count());
    }
    main.drain();
    return handle.wait();
}

template <class F>
requires dispatch::detail::TaskBody<F>
auto runToEnd(dispatch::VirtualClock& clock, F&& body, std::vector<double>* waits = nullptr) {
    return runToEnd(clock, dispatch::spawn(dispatch::globalExecutor(), std::forward<F>(body)), waits);
}

}  // namespace orvane::testing
