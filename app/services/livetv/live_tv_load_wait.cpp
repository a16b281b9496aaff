// Waits on the playlist hub that have no end of their own, bounded by a timer; a wait that runs
// out is logged and reported to the crash reporter.

#include <cmath>

#include "app/services/foundation/crash_reporter.h"
#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/timer.h"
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

    // Takes its own reference: resuming the caller may end the frames that hold the others.
    static void settle(std::shared_ptr<WaitRace> race, bool finished) {
        if (race->settled) return;
        race->settled = true;
        if (race->waiter) {
            auto k = std::move(*race->waiter);
            race->waiter.reset();
            k.resume(finished);
        } else {
            race->early = finished;
        }
    }
};

// The wait arm is a plain coroutine: its state lives in its own frame, however late it ends.
dispatch::Task<void> waitArm(std::shared_ptr<WaitRace> race, dispatch::Task<void> body) {
    co_await std::move(body);
    WaitRace::settle(race, true);
}

}  // namespace

dispatch::Task<bool> LiveTVViewModel::withLoadTimeout(double seconds, std::string operation,
                                                      dispatch::Task<void> body) {
    auto self = shared_from_this();
    auto race = std::make_shared<WaitRace>();
    auto& main = dispatch::mainExecutor();
    // The wait arm may outlive this call (a hub wait that never ends); it holds only the race.
    (void)dispatch::spawn(main, waitArm(race, std::move(body)));
    auto timer = dispatch::Timer::scheduledTimer(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds)), false, main,
        [race] { WaitRace::settle(race, false); });
    // The suspending callable holds the race by plain pointer: the compiler may destroy that
    // temporary more than once, so it must own nothing (`race` keeps the object alive here).
    WaitRace* racePtr = race.get();
    bool finished = co_await dispatch::withCheckedContinuation<bool>([racePtr](dispatch::Continuation<bool> k) {
        if (racePtr->early) {
            k.resume(*racePtr->early);
        } else {
            racePtr->waiter = std::move(k);
        }
    });
    timer->invalidate();
    if (!finished) reportLoadStall(seconds, operation);
    co_return finished;
}

void LiveTVViewModel::reportLoadStall(double seconds, const std::string& operation) const {
    auto whole = std::to_string(static_cast<std::int64_t>(std::trunc(seconds)));
    foundation::Error error(
        "LiveTV", -2,
        {{foundation::Error::localizedDescriptionKey, operation + " did not complete within " + whole + "s"}});
    logger_->logError(IPTVError::unknown(error));
    LoadStallMessage message("LiveTV load stalled: " + operation + " exceeded " + whole + "s timeout");
    std::map<std::string, foundation::JSONValue> context;
    context["livetv_load_stall"] =
        foundation::JSONValue::object({{"context", foundation::JSONValue(operation)}, {"timeout_seconds", seconds}});
    CrashReporter::shared()->captureError(message, context, {{"operation", "livetv_load_timeout"}});
}

}  // namespace orvane
