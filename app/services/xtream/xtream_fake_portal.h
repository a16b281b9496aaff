#pragma once

// A local stand-in for an Xtream portal in tests: the player API on 127.0.0.2 (the client refuses
// 127.0.0.1 and "localhost"), answering each action from a script of responses.

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/url_components.h"
#include "platform/network/testing/http_test_server.h"

namespace orvane::testing {

using network::testing::HTTPTestRequest;
using network::testing::HTTPTestResponse;

inline HTTPTestResponse jsonResponse(std::string body, int status = 200) {
    return HTTPTestResponse::text(std::move(body), status, "application/json");
}
inline HTTPTestResponse statusResponse(int status, std::string body = {}) {
    return HTTPTestResponse::text(std::move(body), status, "text/html");
}
inline HTTPTestResponse rateLimited(std::optional<std::string> retryAfter) {
    auto r = HTTPTestResponse::text("Too Many Requests", 429);
    if (retryAfter) r.headers.set("Retry-After", *retryAfter);
    return r;
}

class FakePortal {
public:
    FakePortal() : server_(portalAddress()) {
        server_.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
    }

    std::string serverURL() const { return server_.baseURL(); }
    network::testing::HTTPTestServer& server() { return server_; }

    // Answers for one action ("" for the sign-in): served in order, the last one repeats.
    void script(const std::string& action, std::vector<HTTPTestResponse> responses) {
        std::lock_guard lock(mutex_);
        scripts_[action] = std::deque<HTTPTestResponse>(responses.begin(), responses.end());
    }
    // Each request of the action is held this long before its answer, and the most requests held
    // at once is kept.
    void holdEachRequest(std::chrono::milliseconds hold) { hold_ = hold; }
    int mostAtOnce() const { return most_.load(); }

    // Forgets the requests served so far.
    void clearRequests() {
        std::lock_guard lock(mutex_);
        actions_.clear();
        server_.clearRequests();
    }

    // The actions of the requests served, in arrival order.
    std::vector<std::string> actions() const {
        std::lock_guard lock(mutex_);
        return actions_;
    }
    std::size_t count(const std::string& action) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& a : actions_) n += a == action;
        return n;
    }
    // The query items of every request, in arrival order.
    std::vector<std::vector<foundation::URLQueryItem>> queries() const {
        std::vector<std::vector<foundation::URLQueryItem>> out;
        for (const auto& request : server_.requests()) {
            auto components = foundation::URLComponents::fromString("http://h" + request.target);
            out.push_back(components ? components->queryItems().value_or(std::vector<foundation::URLQueryItem>{})
                                     : std::vector<foundation::URLQueryItem>{});
        }
        return out;
    }

    // The address every fake portal listens on.
    static network::testing::HTTPTestServer::Options portalAddress() {
        network::testing::HTTPTestServer::Options options;
        options.bindAddress = "127.0.0.2";
        return options;
    }

    static std::string actionOf(const HTTPTestRequest& request) {
        auto components = foundation::URLComponents::fromString("http://h" + request.target);
        if (!components) return "";
        auto items = components->queryItems().value_or(std::vector<foundation::URLQueryItem>{});
        for (const auto& item : items)
            if (item.name == "action") return item.value.value_or("");
        return "";
    }

private:
    std::optional<HTTPTestResponse> answer(const HTTPTestRequest& request) {
        if (request.path != "/player_api.php") return HTTPTestResponse::text("no such page", 404);
        std::string action = actionOf(request);
        HTTPTestResponse response = HTTPTestResponse::text("unscripted", 599);
        {
            std::lock_guard lock(mutex_);
            actions_.push_back(action);
            auto& queue = scripts_[action];
            if (!queue.empty()) {
                response = queue.front();
                if (queue.size() > 1) queue.pop_front();
            }
        }
        if (hold_.count() > 0) {
            int now = ++inFlight_;
            int seen = most_.load();
            while (now > seen && !most_.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(hold_);
            --inFlight_;
        }
        return response;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<HTTPTestResponse>> scripts_;
    std::vector<std::string> actions_;
    std::chrono::milliseconds hold_{0};
    std::atomic<int> inFlight_{0};
    std::atomic<int> most_{0};
    // Last, so that it stops (and joins its threads) before the state its handler uses goes.
    network::testing::HTTPTestServer server_;
};

}  // namespace orvane::testing
