/*
 * Models an audio session inside the process: one mutex guards the settings, the route and the
 * injected failures. Setters that can be refused check for an injected failure or bad argument and
 * throw before storing the new value. The simulate calls change the state under the lock, release
 * it and then post to the default notification centre, so an observer can query the session from
 * its handler. Channel counts are worked out from the current route at each call.
 */
#include "platform/av/audio_session.h"

#include <algorithm>

#include "platform/foundation/notification_center.h"

namespace av {
namespace {

// A single stereo speaker, so a fresh session reports a maximum of 2 channels.
AVAudioSessionRouteDescription defaultRoute() {
    return {{{std::string(AVAudioSessionPortBuiltInSpeaker), "Speaker", "Built-In Speaker", 2}}};
}

}  // namespace

// A function-local static: built on first use, once even if several threads arrive together.
AVAudioSession& AVAudioSession::sharedInstance() {
    static AVAudioSession session;
    return session;
}

AVAudioSession::AVAudioSession() { reset(); }

// Also serves as the constructor's body, so the initial state is defined here. It clears the
// injected failures as well and posts no notification.
void AVAudioSession::reset() {
    std::lock_guard lock(mutex_);
    category_ = std::string(AVAudioSessionCategorySoloAmbient);
    mode_ = std::string(AVAudioSessionModeDefault);
    policy_ = AVAudioSessionRouteSharingPolicy::default_;
    options_ = 0;
    multichannel_ = false;
    active_ = false;
    preferredChannels_ = 0;
    route_ = defaultRoute();
    otherAudio_ = false;
    activationFailure_.reset();
    deactivationFailure_.reset();
    categoryFailure_.reset();
}

std::string AVAudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

std::string AVAudioSession::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

AVAudioSessionRouteSharingPolicy AVAudioSession::routeSharingPolicy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

std::uint64_t AVAudioSession::categoryOptions() const {
    std::lock_guard lock(mutex_);
    return options_;
}

// All four values change together or not at all, since both throws come before the first
// assignment. An injected failure wins over the parameter check.
void AVAudioSession::setCategory(std::string_view category, std::string_view mode,
                                 AVAudioSessionRouteSharingPolicy policy, std::uint64_t options) {
    std::lock_guard lock(mutex_);
    if (categoryFailure_) throw AVAudioSessionError(*categoryFailure_, "the audio session refused the category");
    if (category.empty() || mode.empty())
        throw AVAudioSessionError(AVAudioSessionErrorCodeBadParam, "empty category or mode");
    category_ = std::string(category);
    mode_ = std::string(mode);
    policy_ = policy;
    options_ = options;
}

bool AVAudioSession::supportsMultichannelContent() const {
    std::lock_guard lock(mutex_);
    return multichannel_;
}

void AVAudioSession::setSupportsMultichannelContent(bool supports) {
    std::lock_guard lock(mutex_);
    multichannel_ = supports;
}

// The options argument is not read. An injected failure applies even when the session is already
// in the requested state.
void AVAudioSession::setActive(bool active, std::uint64_t) {
    std::lock_guard lock(mutex_);
    if (active && activationFailure_)
        throw AVAudioSessionError(*activationFailure_, "the audio session could not be activated");
    if (!active && deactivationFailure_) {
        // A busy session still lets go of its hold: the caller reports it as released.
        if (*deactivationFailure_ == AVAudioSessionErrorCodeIsBusy) active_ = false;
        throw AVAudioSessionError(*deactivationFailure_, "the audio session could not be deactivated");
    }
    active_ = active;
}

bool AVAudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

// The largest single output, not the sum: outputs with 2 and 8 channels give 8. A route with no
// outputs gives 0.
std::uint32_t AVAudioSession::maximumOutputNumberOfChannels() const {
    std::lock_guard lock(mutex_);
    std::uint32_t m = 0;
    for (const auto& p : route_.outputs) m = std::max(m, p.channelCount);
    return m;
}

std::uint32_t AVAudioSession::outputNumberOfChannels() const {
    // Fetched before locking, because that call takes the same non-recursive mutex and would
    // deadlock under it.
    std::uint32_t maximum = maximumOutputNumberOfChannels();
    std::lock_guard lock(mutex_);
    // On an 8-channel route a preference of 6 gives 6, and no preference gives stereo. A mono
    // route gives 1 in either case.
    if (preferredChannels_ > 0) return std::min(preferredChannels_, maximum);
    return std::min<std::uint32_t>(2, maximum);
}

std::uint32_t AVAudioSession::preferredOutputNumberOfChannels() const {
    std::lock_guard lock(mutex_);
    return preferredChannels_;
}

// Refusing 0 keeps that value free to mean "no preference", which comes back through reset, a
// media-services reset or a route change.
void AVAudioSession::setPreferredOutputNumberOfChannels(std::uint32_t channels) {
    std::uint32_t maximum = maximumOutputNumberOfChannels();
    std::lock_guard lock(mutex_);
    if (channels == 0 || channels > maximum)
        throw AVAudioSessionError(AVAudioSessionErrorCodeBadParam, "preferred channel count outside the route's range");
    preferredChannels_ = channels;
}

AVAudioSessionRouteDescription AVAudioSession::currentRoute() const {
    std::lock_guard lock(mutex_);
    return route_;
}

bool AVAudioSession::isOtherAudioPlaying() const {
    std::lock_guard lock(mutex_);
    return otherAudio_;
}

// Follows the other-audio flag directly; the session's category plays no part.
bool AVAudioSession::secondaryAudioShouldBeSilencedHint() const { return isOtherAudioPlaying(); }

// Changes the flag silently: no notification is posted.
void AVAudioSession::setOtherAudioPlaying(bool playing) {
    std::lock_guard lock(mutex_);
    otherAudio_ = playing;
}

void AVAudioSession::simulateInterruption(AVAudioSessionInterruptionType type, std::uint64_t options,
                                          std::optional<AVAudioSessionInterruptionReason> reason) {
    foundation::NotificationUserInfo info;
    info[std::string(AVAudioSessionInterruptionTypeKey)] = static_cast<std::uint64_t>(type);
    // Options are sent with the end of an interruption only; those passed with began are dropped.
    if (type == AVAudioSessionInterruptionType::ended) info[std::string(AVAudioSessionInterruptionOptionKey)] = options;
    if (reason) info[std::string(AVAudioSessionInterruptionReasonKey)] = static_cast<std::uint64_t>(*reason);
    // The beginning deactivates the session, but the end does not activate it again: that takes a
    // call to setActive(true).
    if (type == AVAudioSessionInterruptionType::began) {
        std::lock_guard lock(mutex_);
        active_ = false;
    }
    foundation::NotificationCenter::defaultCenter().post(AVAudioSessionInterruptionNotification, this, std::move(info));
}

void AVAudioSession::simulateRouteChange(AVAudioSessionRouteChangeReason reason,
                                         AVAudioSessionRouteDescription newRoute) {
    AVAudioSessionRouteDescription previous;
    {
        std::lock_guard lock(mutex_);
        // The old route is moved out before the new one replaces it, so observers can be told
        // both.
        previous = std::move(route_);
        route_ = std::move(newRoute);
        std::uint32_t maximum = 0;
        for (const auto& p : route_.outputs) maximum = std::max(maximum, p.channelCount);
        // A preference the new route cannot carry is dropped, not lowered: going from 8 channels
        // to 2 with a preference of 6 leaves 0. One that still fits is kept.
        if (preferredChannels_ > maximum) preferredChannels_ = 0;
    }
    foundation::NotificationCenter::defaultCenter().post(
        AVAudioSessionRouteChangeNotification, this,
        {{std::string(AVAudioSessionRouteChangeReasonKey), static_cast<std::uint64_t>(reason)},
         {std::string(AVAudioSessionRouteChangePreviousRouteKey), previous}});
}

// Settings survive this step; they are cleared by simulateMediaServicesReset.
void AVAudioSession::simulateMediaServicesLost() {
    {
        std::lock_guard lock(mutex_);
        active_ = false;
    }
    foundation::NotificationCenter::defaultCenter().post(AVAudioSessionMediaServicesWereLostNotification, this);
}

void AVAudioSession::simulateMediaServicesReset() {
    {
        std::lock_guard lock(mutex_);
        // A reset daemon forgets every setting the app made.
        category_ = std::string(AVAudioSessionCategorySoloAmbient);
        mode_ = std::string(AVAudioSessionModeDefault);
        active_ = false;
        // The route, the other-audio flag and the injected failures are left alone.
        preferredChannels_ = 0;
        multichannel_ = false;
    }
    foundation::NotificationCenter::defaultCenter().post(AVAudioSessionMediaServicesWereResetNotification, this);
}

// Does not touch a session that is already active; the code is looked at when setActive(true) is
// next called.
void AVAudioSession::setActivationFailure(std::optional<OSStatus> code) {
    std::lock_guard lock(mutex_);
    activationFailure_ = code;
}

void AVAudioSession::setDeactivationFailure(std::optional<OSStatus> code) {
    std::lock_guard lock(mutex_);
    deactivationFailure_ = code;
}

void AVAudioSession::setCategoryFailure(std::optional<OSStatus> code) {
    std::lock_guard lock(mutex_);
    categoryFailure_ = code;
}

}  // namespace av
