/*
 * Drives the audio session through a small adapter and keeps two layers of state: the
 * configuration's mode, guarded by a lock, and the configurator's configured flag with its
 * observer tokens. A request for the primary session runs the blocking calls on a global queue,
 * returns to the main executor and records the result there, which installs the observers. A
 * media-services reset clears both layers and, half a second later, repeats the configure and
 * record steps in a task spawned on the main executor.
 */
#include "app/services/nowplaying/audio_session_configurator.h"

#include <any>
#include <chrono>
#include <string>

#include "platform/av/audio_session.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"

namespace orvane {

namespace {

class PlatformAudioSession final : public AudioSessionControlling {
public:
    explicit PlatformAudioSession(av::AVAudioSession& session) : session_(session) {}
    void setCategoryPlaybackMoviePlayback() override {
        session_.setCategory(av::AVAudioSessionCategoryPlayback, av::AVAudioSessionModeMoviePlayback,
                             av::AVAudioSessionRouteSharingPolicy::default_, 0);
    }
    void setSupportsMultichannelContent(bool supports) override { session_.setSupportsMultichannelContent(supports); }
    void setActive(bool active) override { session_.setActive(active, 0); }

private:
    // Not owned: the session has to outlive this adapter and the configurations that share it.
    av::AVAudioSession& session_;
};

// What a failed call reports: its description, domain and code.
struct FailureText {
    std::string description;
    std::string domain;
    long code = 0;
};

// Only an AVAudioSessionError carries a code; another exception is reported under the same domain
// with code 0.
FailureText describe(const std::exception& error) {
    if (auto* e = dynamic_cast<const av::AVAudioSessionError*>(&error))
        return {e->what(), "NSOSStatusErrorDomain", static_cast<long>(e->code())};
    return {error.what(), "NSOSStatusErrorDomain", 0};
}

// Reads an entry only if it is stored as exactly std::uint64_t. any_cast converts nothing, so an
// int 3 or a string "1" gives nullopt, just like a missing key.
std::optional<std::uint64_t> unsignedValue(const foundation::Notification& n, std::string_view key) {
    auto it = n.userInfo.find(std::string(key));
    if (it == n.userInfo.end()) return std::nullopt;
    if (auto* v = std::any_cast<std::uint64_t>(&it->second)) return *v;
    return std::nullopt;
}

}  // namespace

std::string_view toString(AVAudioSessionConfigurator::SessionMode mode) {
    switch (mode) {
        case AVAudioSessionConfigurator::SessionMode::inactive:
            return "inactive";
        case AVAudioSessionConfigurator::SessionMode::declared:
            return "declared";
        case AVAudioSessionConfigurator::SessionMode::primary:
            return "primary";
    }
    return "inactive";
}

std::shared_ptr<AudioSessionControlling> makeAudioSessionControl(av::AVAudioSession& session) {
    return std::make_shared<PlatformAudioSession>(session);
}

AVAudioSessionConfigurator::Configuration::Configuration(std::shared_ptr<AudioSessionControlling> session)
    : session_(std::move(session)) {}

AVAudioSessionConfigurator::Configuration& AVAudioSessionConfigurator::Configuration::shared() {
    // Allocated and not deleted, so it stays usable by code that still runs during static
    // destruction.
    static Configuration* configuration =
        new Configuration(makeAudioSessionControl(av::AVAudioSession::sharedInstance()));
    return *configuration;
}

// Runs the session calls in order and lets the first exception end the sequence. A declared
// session stops after the two settings; primary adds activation as the last step. With retry set,
// deactivation comes first, and a throw from it fails the retry too.
void AVAudioSessionConfigurator::Configuration::apply(SessionMode mode, bool retry) {
    if (retry) session_->setActive(false);
    session_->setCategoryPlaybackMoviePlayback();
    session_->setSupportsMultichannelContent(true);
    if (mode == SessionMode::primary) session_->setActive(true);
}

bool AVAudioSessionConfigurator::Configuration::configure(SessionMode mode) {
    std::lock_guard lock(configurationLock_);
    // Primary includes declared, so a declared request made while primary is held returns true and
    // does not lower the mode. Going from declared to primary applies the settings again before
    // activating.
    if (mode == currentMode_ || (mode == SessionMode::declared && currentMode_ == SessionMode::primary)) return true;
    try {
        apply(mode, false);
        // Moves only after apply has returned, so a failed attempt keeps the former mode and the
        // next request is not cut short.
        currentMode_ = mode;
        logger_.info("✅ Audio session %s", mode == SessionMode::primary ? "taken" : "declared");
        return true;
    } catch (const std::exception& error) {
        auto f = describe(error);
        logger_.error("❌ Failed to configure audio session: %s (%s %ld)", f.description, f.domain, f.code);
    }
    try {
        apply(mode, true);
        currentMode_ = mode;
        logger_.error("⚠️ Audio session recovered after retry");
        return true;
    } catch (const std::exception& error) {
        logger_.error("❌ Audio session recovery failed: %s", describe(error).description);
        return false;
    }
}

// Takes the same lock as configure, so a reader waits for a running set-up to finish.
AVAudioSessionConfigurator::SessionMode AVAudioSessionConfigurator::Configuration::currentMode() const {
    std::lock_guard lock(configurationLock_);
    return currentMode_;
}

// Changes the remembered mode only; the session itself is not called.
void AVAudioSessionConfigurator::Configuration::resetToInactive() {
    std::lock_guard lock(configurationLock_);
    currentMode_ = SessionMode::inactive;
}

AVAudioSessionConfigurator& AVAudioSessionConfigurator::shared() {
    static AVAudioSessionConfigurator* configurator = new AVAudioSessionConfigurator();
    return *configurator;
}

AVAudioSessionConfigurator::AVAudioSessionConfigurator(Configuration& configuration,
                                                       foundation::NotificationCenter& centre)
    : configuration_(configuration), centre_(centre) {}

AVAudioSessionConfigurator::~AVAudioSessionConfigurator() {
    *alive_ = false;
    // The observer callbacks hold a raw this, so the tokens are dropped before the members go
    // away.
    interruption_.reset();
    routeChange_.reset();
    reset_.reset();
}

// The configurator must outlive this task, which uses this again after it has been suspended.
dispatch::Task<void> AVAudioSessionConfigurator::takePrimaryAudioOffMainThread() {
    Configuration* configuration = &configuration_;
    bool result = co_await dispatch::withCheckedContinuation<bool>([configuration](dispatch::Continuation<bool> c) {
        dispatch::globalExecutor(dispatch::Priority::userInitiated).enqueue([configuration, c] {
            c.resume(configuration->configure(SessionMode::primary));
        });
    });
    // The continuation was resumed from a global queue, while the flag and the tokens belong to
    // the main thread, so the hop has to come before the record.
    co_await dispatch::hop(dispatch::mainExecutor());
    markConfigured(result);
}

// Once true is recorded, later calls return at once. A false result leaves the flag false but
// still installs the observers, so the next call records again and renews them.
void AVAudioSessionConfigurator::markConfigured(bool result) {
    if (isConfigured_) return;
    isConfigured_ = result;
    installObservers();
}

void AVAudioSessionConfigurator::installObservers() {
    // Dropping the old tokens first keeps the count at three however often this runs.
    interruption_.reset();
    routeChange_.reset();
    reset_.reset();
    interruption_ =
        centre_.addObserver(std::string(av::AVAudioSessionInterruptionNotification),
                            [this](const foundation::Notification& n) { handleAudioInterruptionNotification(n); });
    routeChange_ = centre_.addObserver(std::string(av::AVAudioSessionRouteChangeNotification),
                                       [this](const foundation::Notification& n) { handleRouteChangeNotification(n); });
    reset_ =
        centre_.addObserver(std::string(av::AVAudioSessionMediaServicesWereResetNotification),
                            [this](const foundation::Notification& n) { handleMediaServicesResetNotification(n); });
}

// Only logs; playback is neither paused nor resumed here. Type 1 is logged as begun, type 0 as
// ended, and a missing or different type is ignored.
void AVAudioSessionConfigurator::handleAudioInterruptionNotification(const foundation::Notification& n) {
    auto type = unsignedValue(n, av::AVAudioSessionInterruptionTypeKey);
    if (!type) return;
    if (*type == 1) {
        logger_.info("🔇 Audio interruption began - playback may pause");
    } else if (*type == 0) {
        auto options = unsignedValue(n, av::AVAudioSessionInterruptionOptionKey);
        // An ended interruption gives a line only if the option value is present and its
        // should-resume bit is set.
        if (options && (*options & av::AVAudioSessionInterruptionOptionShouldResume))
            logger_.info("🔊 Audio interruption ended - should resume playback");
    }
}

void AVAudioSessionConfigurator::handleRouteChangeNotification(const foundation::Notification& n) {
    auto reason = unsignedValue(n, av::AVAudioSessionRouteChangeReasonKey);
    if (!reason) return;
    if (*reason == 1)
        logger_.info("🎧 New audio device available");
    else if (*reason == 2)
        logger_.info("🎧 Audio device disconnected");
    else
        logger_.debug("Audio route changed: %lu", static_cast<unsigned long>(*reason));
}

void AVAudioSessionConfigurator::handleMediaServicesResetNotification(const foundation::Notification&) {
    logger_.error("⚠️ Media services were reset - reconfiguring audio session");
    // Both states have to be cleared. With the flag still true markConfigured would return early,
    // and with the mode still primary configure would make no session call.
    isConfigured_ = false;
    configuration_.resetToInactive();
    // The delayed task may wake after the configurator is gone. This weak pointer expires with
    // alive_, so it is tested before this is used.
    std::weak_ptr<bool> alive = alive_;
    dispatch::spawn(dispatch::mainExecutor(), [this, alive]() -> dispatch::Task<void> {
        try {
            co_await dispatch::sleep(std::chrono::milliseconds(500));
        } catch (...) {
            // A cancelled sleep still reconfigures.
        }
        if (alive.expired()) co_return;
        markConfigured(configuration_.configure(SessionMode::primary));
    });
}

}  // namespace orvane
