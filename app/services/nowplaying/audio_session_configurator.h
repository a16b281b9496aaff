#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/dispatch/task.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/logger.h"

namespace av {
class AVAudioSession;
}

namespace orvane {

// The audio-session calls the configurator makes. The process's audio session in the program; a
// scripted fake in tests. Each call throws av::AVAudioSessionError (or another std::exception) on
// failure.
class AudioSessionControlling {
public:
    virtual ~AudioSessionControlling() = default;
    virtual void setCategoryPlaybackMoviePlayback() = 0;
    virtual void setSupportsMultichannelContent(bool supports) = 0;
    virtual void setActive(bool active) = 0;
};

// The one audio-session set-up of the app: every engine goes through it before it starts a
// stream. Remembers how far the session has been taken, makes no call when that level is reached,
// retries a failed set-up once after deactivating, and follows interruptions, route changes and
// media-services resets.
//
// The configuration (`configure`) may run on any thread and blocks while the session calls run;
// one lock serialises them. The observers and the configured step belong to the main thread.
class AVAudioSessionConfigurator {
public:
    enum class SessionMode { inactive, declared, primary };

    // The process-wide configuration state: the mode last applied and its lock, over a session.
    class Configuration {
    public:
        explicit Configuration(std::shared_ptr<AudioSessionControlling> session);
        // Over av::AVAudioSession::sharedInstance().
        static Configuration& shared();

        // Applies `mode`; true when the session now has at least that level.
        bool configure(SessionMode mode);
        SessionMode currentMode() const;
        // Back to inactive, so the next configuration applies every setting again.
        void resetToInactive();

    private:
        void apply(SessionMode mode, bool retry);
        std::shared_ptr<AudioSessionControlling> session_;
        mutable std::mutex configurationLock_;
        SessionMode currentMode_ = SessionMode::inactive;
        oslog::Logger logger_{"com.Orvane.audio", "AudioSession"};
    };

    // Type-level calls on the shared configuration.
    static bool configure(SessionMode mode) { return Configuration::shared().configure(mode); }
    static SessionMode currentMode() { return Configuration::shared().currentMode(); }

    static AVAudioSessionConfigurator& shared();
    explicit AVAudioSessionConfigurator(
        Configuration& configuration = Configuration::shared(),
        foundation::NotificationCenter& centre = foundation::NotificationCenter::defaultCenter());
    ~AVAudioSessionConfigurator();
    AVAudioSessionConfigurator(const AVAudioSessionConfigurator&) = delete;
    AVAudioSessionConfigurator& operator=(const AVAudioSessionConfigurator&) = delete;

    // Takes the primary session on a global queue, then performs the configured step on the main
    // thread. Always returns: a failed set-up does not stop the caller from loading.
    dispatch::Task<void> takePrimaryAudioOffMainThread();

    // After a configuration on the main thread: the first call (and the first after a media-services
    // reset) records the result and installs the observers.
    void markConfigured(bool result);
    void installObservers();
    bool isConfigured() const { return isConfigured_; }

    void handleAudioInterruptionNotification(const foundation::Notification& notification);
    void handleRouteChangeNotification(const foundation::Notification& notification);
    void handleMediaServicesResetNotification(const foundation::Notification& notification);

private:
    Configuration& configuration_;
    foundation::NotificationCenter& centre_;
    oslog::Logger logger_{"com.Orvane.audio", "AudioSession"};
    bool isConfigured_ = false;
    foundation::NotificationCenter::ObserverToken interruption_, routeChange_, reset_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The case name: "inactive", "declared" or "primary".
std::string_view toString(AVAudioSessionConfigurator::SessionMode mode);

// Adapts the process's audio session (or a separate one in tests of the real session).
std::shared_ptr<AudioSessionControlling> makeAudioSessionControl(av::AVAudioSession& session);

}  // namespace orvane
