// Waits on the playlist hub that have no end of their own, bounded by a timer; a wait that runs
// out is logged and reported to the crash reporter.

#include <cmath>

#include "app/services/foundation/crash_reporter.h"
#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/foundation/error.h"
#include "platform/foundation/json_value.h"

namespace orvane {

namespace {

class LoadStallMessage final : public std::exception {
public:
    explicit LoadStallMessage(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// The first of the two arms to finish decides, once; the waiting caller is resumed exactly once,
// whichever arm wins and whether or not it had already suspended.
struct WaitRace {
    bool settled = false;
    std::optional<bool> early;
    std::optional<dispatch::Continuation<bool>> waiter;

    void settle(bool finished) {
        if (settled) return;
        settled = true;
        if (waiter) {
            auto k = std::move(*waiter);
            waiter.reset();
            k.resume(finished);
        } else {
            early = finished;
        }
    }
};

}  // namespace

dispatch::Task<bool> LiveTVViewModel::withLoadTimeout(double seconds, std::string operation,
                                                      dispatch::Task<void> body) {
    auto self = shared_from_this();
    auto race = std::make_shared<WaitRace>();
    auto& main = dispatch::mainExecutor();
    // The wait arm may outlive this call (a hub wait that never ends); it holds only the race.
    (void)dispatch::spawn(main, [race, b = std::move(body)]() mutable -> dispatch::Task<void> {
        co_await std::move(b);
        race->settle(true);
    });
    auto timer = dispatch::spawn(main, [race, seconds]() -> dispatch::Task<void> {
        try {
            co_await dispatch::sleep(std::chrono::duration_cast<dispatch::Duration>(
                std::chrono::duration<double>(seconds)));
        } catch (const dispatch::CancellationError&) {
        }
        race->settle(false);
    });
    bool finished = co_await dispatch::withCheckedContinuation<bool>([race](dispatch::Continuation<bool> k) {
        if (race->early) {
            k.resume(*race->early);
        } else {
            race->waiter = std::move(k);
        }
    });
    timer.cancel();
    if (!finished) reportLoadStall(seconds, operation);
    co_return finished;
}

void LiveTVViewModel::reportLoadStall(double seconds, const std::string& operation) const {
    auto whole = std::to_string(static_cast<std::int64_t>(std::trunc(seconds)));
    foundation::Error error("LiveTV", -2,
                            {{foundation::Error::localizedDescriptionKey,
                              operation + " did not complete within " + whole + "s"}});
    logger_->logError(IPTVError::unknown(error));
    LoadStallMessage message("LiveTV load stalled: " + operation + " exceeded " + whole + "s timeout");
    std::map<std::string, foundation::JSONValue> context;
    context["livetv_load_stall"] =
        foundation::JSONValue::object({{"context", foundation::JSONValue(operation)}, {"timeout_seconds", seconds}});
    CrashReporter::shared()->captureError(message, context, {{"operation", "livetv_load_timeout"}});
}

}  // namespace orvane
