/*
 * Declares the audio session with the strings, numbers and error type its callers exchange with
 * it. Callers choose a category, activate the session and read channel counts derived from the
 * route; a refused request arrives as an AVAudioSessionError carrying an OSStatus. Events travel
 * the other way, as notifications whose user-info is looked up with the key constants below. The
 * simulate calls and failure setters stand in for the system as the source of these events and
 * refusals.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/av/four_cc.h"

namespace av {

// Categories and modes are plain strings. setCategory refuses only empty ones, so a misspelt name
// is stored as given.
inline constexpr std::string_view AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr std::string_view AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr std::string_view AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr std::string_view AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr std::string_view AVAudioSessionModeDefault = "AVAudioSessionModeDefault";
inline constexpr std::string_view AVAudioSessionModeMoviePlayback = "AVAudioSessionModeMoviePlayback";
inline constexpr std::string_view AVAudioSessionModeSpokenAudio = "AVAudioSessionModeSpokenAudio";

// Values for portType in a port description. Unlike the categories, their text differs from the
// constant's name, so compare with the constant.
inline constexpr std::string_view AVAudioSessionPortBuiltInSpeaker = "Speaker";
inline constexpr std::string_view AVAudioSessionPortHeadphones = "Headphones";
inline constexpr std::string_view AVAudioSessionPortBluetoothA2DP = "BluetoothA2DPOutput";
inline constexpr std::string_view AVAudioSessionPortBluetoothLE = "BluetoothLE";
inline constexpr std::string_view AVAudioSessionPortBluetoothHFP = "BluetoothHFP";
inline constexpr std::string_view AVAudioSessionPortAirPlay = "AirPlay";
inline constexpr std::string_view AVAudioSessionPortUSBAudio = "USBAudio";
inline constexpr std::string_view AVAudioSessionPortHDMI = "HDMI";
inline constexpr std::string_view AVAudioSessionPortLineOut = "LineOut";

inline constexpr std::string_view AVAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline constexpr std::string_view AVAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
inline constexpr std::string_view AVAudioSessionMediaServicesWereLostNotification =
    "AVAudioSessionMediaServicesWereLostNotification";
inline constexpr std::string_view AVAudioSessionMediaServicesWereResetNotification =
    "AVAudioSessionMediaServicesWereResetNotification";
// The option key is present only when an interruption ends, and the reason key only when a reason
// was given. Observers must allow for their absence.
inline constexpr std::string_view AVAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
inline constexpr std::string_view AVAudioSessionInterruptionOptionKey = "AVAudioSessionInterruptionOptionKey";
inline constexpr std::string_view AVAudioSessionInterruptionReasonKey = "AVAudioSessionInterruptionReasonKey";
inline constexpr std::string_view AVAudioSessionRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
// The value under this key is a whole AVAudioSessionRouteDescription, not a number as under the
// other keys.
inline constexpr std::string_view AVAudioSessionRouteChangePreviousRouteKey =
    "AVAudioSessionRouteChangePreviousRouteKey";

// User-info values are std::uint64_t, as the notification's unsigned numbers.
enum class AVAudioSessionInterruptionType : std::uint64_t { ended = 0, began = 1 };
// A bit to test in the options value, which is passed on unchanged; the session itself does not
// act on it.
inline constexpr std::uint64_t AVAudioSessionInterruptionOptionShouldResume = 1;
// The numbers are what observers receive after the cast to std::uint64_t, so they are fixed by
// hand and the gap at 3 must stay.
enum class AVAudioSessionInterruptionReason : std::uint64_t {
    default_ = 0,
    appWasSuspended = 1,
    builtInMicMuted = 2,
    routeDisconnected = 4
};
// Sent as raw numbers too; 5 is left unused, so do not renumber the later entries.
enum class AVAudioSessionRouteChangeReason : std::uint64_t {
    unknown = 0,
    newDeviceAvailable = 1,
    oldDeviceUnavailable = 2,
    categoryChange = 3,
    override_ = 4,
    wakeFromSleep = 6,
    noSuitableRouteForCategory = 7,
    routeConfigurationChange = 8,
};
// Stored and returned by the session, with no effect on its route or channel counts.
enum class AVAudioSessionRouteSharingPolicy : std::uint64_t { default_ = 0, longFormAudio = 1, independent = 2 };
// Accepted by setActive, which does not read its options.
inline constexpr std::uint64_t AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation = 1;

// The first three are built from four characters, so they show up as large integers when printed
// in decimal.
inline constexpr OSStatus AVAudioSessionErrorCodeIsBusy = OSStatus(fourCC("!act"));
inline constexpr OSStatus AVAudioSessionErrorCodeCannotStartPlaying = OSStatus(fourCC("!pla"));
inline constexpr OSStatus AVAudioSessionErrorCodeInsufficientPriority = OSStatus(fourCC("!pri"));
inline constexpr OSStatus AVAudioSessionErrorCodeBadParam = -50;

// Thrown by setCategory, setActive and setPreferredOutputNumberOfChannels. Branch on code(): an
// injected failure brings its own code, while what() is fixed text for the refused operation.
class AVAudioSessionError : public std::runtime_error {
public:
    AVAudioSessionError(OSStatus code, const std::string& what) : std::runtime_error(what), code_(code) {}
    OSStatus code() const { return code_; }

private:
    OSStatus code_;
};

struct AVAudioSessionPortDescription {
    std::string portType;
    std::string portName;
    std::string uid;
    // Feeds the route's maximum, which limits the preferred count. A port built without a count is
    // taken as stereo.
    std::uint32_t channelCount = 2;
    bool operator==(const AVAudioSessionPortDescription&) const = default;
};

// Outputs may be empty, and then the maximum is 0 channels and no preference can be set. Equality
// compares the ports in order, so the same ports in another order make a different route.
struct AVAudioSessionRouteDescription {
    std::vector<AVAudioSessionPortDescription> outputs;
    bool operator==(const AVAudioSessionRouteDescription&) const = default;
};

// The process's audio session. Settings and route live here; the notifications go to the default
// notification centre with the session as object. On Linux nothing else shares the device, so
// the events a phone gets from the system (interruptions, route changes, media-services resets)
// come from the simulate* calls, and activation failures from the fault hooks. Thread-safe;
// notifications are posted on the calling thread, after the session's lock is released.
class AVAudioSession {
public:
    static AVAudioSession& sharedInstance();
    // A separate session for tests of this class.
    AVAudioSession();

    // Strings and routes are returned as copies, since a reference could change under the caller
    // once the lock is released.
    std::string category() const;
    std::string mode() const;
    AVAudioSessionRouteSharingPolicy routeSharingPolicy() const;
    std::uint64_t categoryOptions() const;
    // The defaults are stored like any other value: leaving out policy and options sets them back
    // to default_ and 0 and does not keep the earlier ones.
    void setCategory(std::string_view category, std::string_view mode,
                     AVAudioSessionRouteSharingPolicy policy = AVAudioSessionRouteSharingPolicy::default_,
                     std::uint64_t options = 0);
    // A flag for callers to set and read; it does not raise the channel counts below.
    bool supportsMultichannelContent() const;
    void setSupportsMultichannelContent(bool supports);

    // Throws when a failure has been injected for the requested direction; otherwise it succeeds
    // whatever the category.
    void setActive(bool active, std::uint64_t options = 0);
    bool isActive() const;

    // The maximum comes from the route, the preferred count is the caller's wish (0 for none), and
    // outputNumberOfChannels combines the two.
    std::uint32_t maximumOutputNumberOfChannels() const;
    std::uint32_t outputNumberOfChannels() const;
    std::uint32_t preferredOutputNumberOfChannels() const;
    // Throws for 0 or more than the route's maximum.
    void setPreferredOutputNumberOfChannels(std::uint32_t channels);

    AVAudioSessionRouteDescription currentRoute() const;
    bool isOtherAudioPlaying() const;
    bool secondaryAudioShouldBeSilencedHint() const;

    // Injected events.
    void simulateInterruption(AVAudioSessionInterruptionType type, std::uint64_t options = 0,
                              std::optional<AVAudioSessionInterruptionReason> reason = std::nullopt);
    // Replaces the route and posts the change with the previous route.
    void simulateRouteChange(AVAudioSessionRouteChangeReason reason, AVAudioSessionRouteDescription newRoute);
    // Deactivates the session and keeps its settings. Follow it with simulateMediaServicesReset to
    // play through a full outage.
    void simulateMediaServicesLost();
    void simulateMediaServicesReset();
    void setOtherAudioPlaying(bool playing);

    // Fault hooks: the next activations (or deactivations) / category changes fail with `code`
    // until cleared with nullopt.
    void setActivationFailure(std::optional<OSStatus> code);
    // With AVAudioSessionErrorCodeIsBusy setActive(false) both throws and deactivates; with
    // another code it only throws.
    void setDeactivationFailure(std::optional<OSStatus> code);
    void setCategoryFailure(std::optional<OSStatus> code);
    // Back to the initial state (tests).
    void reset();

private:
    // Mutable so that const getters can lock it. It is not recursive: a method holding it must not
    // call another that locks.
    mutable std::mutex mutex_;
    std::string category_;
    std::string mode_;
    AVAudioSessionRouteSharingPolicy policy_ = AVAudioSessionRouteSharingPolicy::default_;
    std::uint64_t options_ = 0;
    bool multichannel_ = false;
    bool active_ = false;
    std::uint32_t preferredChannels_ = 0;
    // Filled by the constructor through reset, so it is not empty at the start.
    AVAudioSessionRouteDescription route_;
    bool otherAudio_ = false;
    // An empty optional means no injected failure. Throwing does not use up the code, so repeated
    // calls keep failing.
    std::optional<OSStatus> activationFailure_, deactivationFailure_, categoryFailure_;
};

}  // namespace av
