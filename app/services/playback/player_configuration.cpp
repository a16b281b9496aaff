/*
 * Keeps the player preferences in memory as observable values and in step with the active
 * profile's stored defaults. Construction reads a snapshot and fills the values without writing
 * anything back. After that a setter publishes the new value, stores it, and then informs whoever
 * depends on it: the in-app engine through the service callbacks, or subtitle views through a
 * notification. A profile switch takes a new snapshot and sends it through those same setters. The
 * rest turns settings into cache sizes, localized labels and request headers.
 */
#include "app/services/playback/player_configuration.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/logger.h"

namespace orvane {

namespace {

// These strings are the stored names, completed per profile by ProfileDefaults::key(). Changing
// one leaves existing values unread, and the setting falls back to its default.
constexpr const char* kEnablePictureInPicture = "enablePictureInPicture";
constexpr const char* kBackButtonReturnsToGuide = "backButtonReturnsToGuide";
constexpr const char* kPlayerEngine = "playerEngine";
constexpr const char* kPrecacheMode = "orvanixPrecacheMode";
constexpr const char* kPrecachePersists = "orvanixPrecachePersists";
constexpr const char* kDolbyPassthrough = "orvanixDolbyPassthrough";
constexpr const char* kObjectAudioLayout = "veyraObjectAudioLayout";
constexpr const char* kSubtitleBackgroundStyle = "subtitleBackgroundStyle";
constexpr const char* kSubtitleSize = "subtitleSize";
constexpr const char* kSubtitleVerticalPosition = "subtitleVerticalPosition";
constexpr const char* kSubtitleFont = "subtitleFont";

std::string localized(std::string_view english) { return foundation::Bundle::main().localizedString(english); }

// Missing text and text that matches no raw value both give the fallback, so a stored subtitle
// size of "huge" reads as standard rather than failing.
template <class E>
E readEnum(const ProfileDefaults& defaults, const char* key, E fallback) {
    auto text = defaults.store->string(defaults.key(key));
    if (!text) return fallback;
    return fromRaw<E>(*text).value_or(fallback);
}

// Looks up the active profile on each call instead of keeping a handle, so a write made after a
// switch goes to the new profile.
void store(const char* key, foundation::DefaultsValue value) {
    auto defaults = ProfileDefaults::active();
    defaults.store->set(defaults.key(key), std::move(value));
}

// Tries the profile's own value first, then the bare standard key, so a profile that never chose
// an engine takes the one written last by another profile. The standard key is consulted only when
// the profile has no string at all: an unknown name or the legacy value stored in the profile goes
// straight to veyra.
VideoPlayerEngine readEngine(const ProfileDefaults& defaults) {
    auto text = defaults.store->string(defaults.key(kPlayerEngine));
    if (!text) text = foundation::UserDefaults::standard().string(kPlayerEngine);
    if (!text || *text == PlayerConfiguration::legacyEngineValue) return VideoPlayerEngine::veyra;
    return fromRaw<VideoPlayerEngine>(*text).value_or(VideoPlayerEngine::veyra);
}

}  // namespace

// A plain snapshot of the stored settings. Most members have no initial value, so a new one must
// also be assigned in read() before anything uses it.
struct PlayerConfiguration::Values {
    VideoPlayerEngine playerEngine;
    SubtitleBackgroundStyle subtitleBackgroundStyle;
    SubtitleSize subtitleSize;
    SubtitleVerticalPosition subtitleVerticalPosition;
    SubtitleFont subtitleFont;
    bool enablePictureInPicture;
    bool backButtonReturnsToGuide;
    PrecacheMode precacheMode;
    bool precachePersists;
    bool dolbyPassthrough;
    std::string veyraObjectAudioLayout;
};

PlayerConfiguration::Values PlayerConfiguration::read() {
    auto d = ProfileDefaults::active();
    auto& s = *d.store;
    Values v;
    v.playerEngine = readEngine(d);
    v.subtitleBackgroundStyle = readEnum(d, kSubtitleBackgroundStyle, SubtitleBackgroundStyle::translucent);
    v.subtitleSize = readEnum(d, kSubtitleSize, SubtitleSize::standard);
    v.subtitleVerticalPosition = readEnum(d, kSubtitleVerticalPosition, SubtitleVerticalPosition::standard);
    v.subtitleFont = readEnum(d, kSubtitleFont, SubtitleFont::system);
    // This setting defaults to on, and boolValue alone cannot tell a missing entry from a stored
    // false, so presence is checked first. The other flags take boolValue as it is.
    v.enablePictureInPicture =
        s.object(d.key(kEnablePictureInPicture)) ? s.boolValue(d.key(kEnablePictureInPicture)) : true;
    v.backButtonReturnsToGuide = s.boolValue(d.key(kBackButtonReturnsToGuide));
    v.precacheMode = readEnum(d, kPrecacheMode, PrecacheMode::standard);
    v.precachePersists = s.boolValue(d.key(kPrecachePersists));
    v.dolbyPassthrough = s.boolValue(d.key(kDolbyPassthrough));
    v.veyraObjectAudioLayout = s.string(d.key(kObjectAudioLayout)).value_or(std::string());
    return v;
}

const std::shared_ptr<PlayerConfiguration>& PlayerConfiguration::shared() {
    static const std::shared_ptr<PlayerConfiguration> instance = make();
    return instance;
}

// Registration needs a shared_ptr, so it happens here after construction and not in the
// constructor. The constructor is private, which rules out make_shared.
std::shared_ptr<PlayerConfiguration> PlayerConfiguration::make(Services services) {
    std::shared_ptr<PlayerConfiguration> configuration(new PlayerConfiguration(std::move(services)));
    ProfileScopeRegistry::register_(configuration);
    return configuration;
}

PlayerConfiguration::PlayerConfiguration(Services services) : services_(std::move(services)) {
    // Filled in before the first applyPrecacheSetting() below, which calls the log without
    // checking it. The other two callbacks may stay empty and are tested before use.
    if (!services_.diagnosticsLog) {
        services_.diagnosticsLog = [](const std::string& line) {
            static const oslog::Logger logger("com.Orvane.orvanix", "Diagnostics");
            logger.info("[Orvanix] " + line);
        };
    }
    // Nobody observes the object yet, so the values are set without their change handlers.
    auto v = read();
    playerEngine_.set(v.playerEngine);
    subtitleBackgroundStyle_.set(v.subtitleBackgroundStyle);
    subtitleSize_.set(v.subtitleSize);
    subtitleVerticalPosition_.set(v.subtitleVerticalPosition);
    subtitleFont_.set(v.subtitleFont);
    enablePictureInPicture_.set(v.enablePictureInPicture);
    backButtonReturnsToGuide_.set(v.backButtonReturnsToGuide);
    precacheMode_.set(v.precacheMode);
    precachePersists_.set(v.precachePersists);
    dolbyPassthrough_.set(v.dolbyPassthrough);
    veyraObjectAudioLayout_.set(v.veyraObjectAudioLayout);
    // Must follow the sets above, because it builds the policy from the published mode and persist
    // flag. This and the next line give the engine its starting state, even when passthrough is
    // off.
    applyPrecacheSetting();
    if (services_.setDolbyPassthroughEnabled) services_.setDolbyPassthroughEnabled(v.dolbyPassthrough);
}

void PlayerConfiguration::setEnablePictureInPicture(bool value) {
    enablePictureInPicture_.set(value);
    store(kEnablePictureInPicture, value);
}

void PlayerConfiguration::setBackButtonReturnsToGuide(bool value) {
    backButtonReturnsToGuide_.set(value);
    store(kBackButtonReturnsToGuide, value);
}

// The value is set first because persistPlayerEngine() takes what it writes from playerEngine_,
// not from an argument.
void PlayerConfiguration::setPlayerEngine(VideoPlayerEngine engine) {
    playerEngine_.set(engine);
    persistPlayerEngine();
}

void PlayerConfiguration::persistPlayerEngine() {
    std::string raw(toRaw(playerEngine_.get()));
    store(kPlayerEngine, raw);
    // The bare standard key mirrors the engine of the profile that wrote last.
    foundation::UserDefaults::standard().set(kPlayerEngine, raw);
}

void PlayerConfiguration::setPrecacheMode(PrecacheMode value) {
    precacheMode_.set(value);
    store(kPrecacheMode, std::string(toRaw(value)));
    applyPrecacheSetting();
}

void PlayerConfiguration::setPrecachePersists(bool value) {
    precachePersists_.set(value);
    store(kPrecachePersists, value);
    // The persist flag is part of the policy, so the policy is pushed again. While the mode is off
    // the flag is stored, but the policy still carries false.
    applyPrecacheSetting();
}

void PlayerConfiguration::setDolbyPassthrough(bool value) {
    dolbyPassthrough_.set(value);
    store(kDolbyPassthrough, value);
    if (services_.setDolbyPassthroughEnabled) services_.setDolbyPassthroughEnabled(value);
}

void PlayerConfiguration::setVeyraObjectAudioLayout(std::string value) {
    // Publishes a copy before the string is moved into the store; in the opposite order observers
    // could receive an emptied string.
    veyraObjectAudioLayout_.set(value);
    store(kObjectAudioLayout, std::move(value));
}

void PlayerConfiguration::setSubtitleBackgroundStyle(SubtitleBackgroundStyle value) {
    subtitleBackgroundStyle_.set(value);
    store(kSubtitleBackgroundStyle, std::string(toRaw(value)));
    postSubtitleStyleChanged();
}

void PlayerConfiguration::setSubtitleSize(SubtitleSize value) {
    subtitleSize_.set(value);
    store(kSubtitleSize, std::string(toRaw(value)));
    postSubtitleStyleChanged();
}

void PlayerConfiguration::setSubtitleVerticalPosition(SubtitleVerticalPosition value) {
    subtitleVerticalPosition_.set(value);
    store(kSubtitleVerticalPosition, std::string(toRaw(value)));
    postSubtitleStyleChanged();
}

void PlayerConfiguration::setSubtitleFont(SubtitleFont value) {
    subtitleFont_.set(value);
    store(kSubtitleFont, std::string(toRaw(value)));
    postSubtitleStyleChanged();
}

// Carries no values, so observers read the settings themselves. The subtitle setters call it last,
// when both the published and the stored value are already new.
void PlayerConfiguration::postSubtitleStyleChanged() const {
    foundation::NotificationCenter::defaultCenter().post(subtitleStyleChangedNotification);
}

std::string PlayerConfiguration::dolbyPassthroughLabel() const {
    return localized(dolbyPassthrough_.get() ? "Passthrough On" : "Passthrough Off");
}

// Sizes are in bytes and need 64 bits: the standard budget of 2048 MiB is 2147483648, one more
// than a signed 32-bit integer holds. In each enabled mode ahead plus behind fits the budget, for
// example 768 + 512 = 1280 of 8192 MiB for generous.
OrvanixPrecachePolicy PlayerConfiguration::precachePolicy(PrecacheMode mode, bool persists) {
    constexpr std::int64_t MiB = 1LL << 20;
    switch (mode) {
        case PrecacheMode::off:
            return {false, 0, 0, 0, false};
        case PrecacheMode::minimal:
            return {true, 32 * MiB, 32 * MiB, 256 * MiB, persists};
        case PrecacheMode::compact:
            return {true, 64 * MiB, 64 * MiB, 512 * MiB, persists};
        case PrecacheMode::standard:
            return {true, 256 * MiB, 256 * MiB, 2048 * MiB, persists};
        case PrecacheMode::generous:
            return {true, 768 * MiB, 512 * MiB, 8192 * MiB, persists};
    }
    // Reached only by a value outside the enum; the default policy is disabled.
    return {};
}

// Shifting right by 20 turns bytes back into MiB, so standard logs "precache: setting is standard,
// 256MB ahead" and off logs just the mode.
void PlayerConfiguration::applyPrecacheSetting() {
    auto mode = precacheMode_.get();
    auto policy = precachePolicy(mode, precachePersists_.get());
    if (services_.applyPrecachePolicy) services_.applyPrecachePolicy(policy);
    std::string line = "precache: setting is " + std::string(toRaw(mode));
    if (policy.isEnabled) line += ", " + std::to_string(policy.aheadBytes >> 20) + "MB ahead";
    services_.diagnosticsLog(line);
}

// Must run once the new profile is active, since read() and the setters each look it up. The
// snapshot is complete before the first setter writes. Because the setters store what they are
// given, defaults become explicit entries in the new profile, and the bare engine key follows it
// too. The first precache push pairs the new mode with the old persist flag; the next setter's
// push brings both into line.
void PlayerConfiguration::reloadForActiveProfile() {
    auto v = read();
    setPlayerEngine(v.playerEngine);
    setSubtitleBackgroundStyle(v.subtitleBackgroundStyle);
    setSubtitleSize(v.subtitleSize);
    setSubtitleVerticalPosition(v.subtitleVerticalPosition);
    setSubtitleFont(v.subtitleFont);
    setEnablePictureInPicture(v.enablePictureInPicture);
    setBackButtonReturnsToGuide(v.backButtonReturnsToGuide);
    setPrecacheMode(v.precacheMode);
    setPrecachePersists(v.precachePersists);
    setDolbyPassthrough(v.dolbyPassthrough);
    setVeyraObjectAudioLayout(v.veyraObjectAudioLayout);
    applyPrecacheSetting();
}

std::string PlayerConfiguration::precacheTitle(PrecacheMode mode) {
    switch (mode) {
        case PrecacheMode::off:
            return localized("Off");
        case PrecacheMode::minimal:
            return localized("Minimal");
        case PrecacheMode::compact:
            return localized("Compact");
        case PrecacheMode::standard:
            return localized("Standard");
        case PrecacheMode::generous:
            return localized("Generous");
    }
    return {};
}

// The figures in these texts repeat those in precachePolicy() and must change with them, for
// instance 64 and 512 MB for compact.
std::string PlayerConfiguration::precacheDetail(PrecacheMode mode) {
    switch (mode) {
        case PrecacheMode::off:
            return localized("Read from the provider as it plays. Nothing is written to disk.");
        case PrecacheMode::minimal:
            return localized(
                "Keep about 32 MB either side of where you are, up to 256 MB in all. Best for devices with very low "
                "storage.");
        case PrecacheMode::compact:
            return localized(
                "Keep about 64 MB either side of where you are, up to 512 MB in all. Ideal for devices with limited "
                "storage.");
        case PrecacheMode::standard:
            return localized(
                "Keep about a quarter of a gigabyte either side of where you are, up to two gigabytes in all.");
        case PrecacheMode::generous:
            return localized(
                "Read further ahead and keep more behind you, up to eight gigabytes in all. Best on a fast line with "
                "room to spare.");
    }
    return {};
}

std::string PlayerConfiguration::title(SubtitleVerticalPosition position) {
    switch (position) {
        case SubtitleVerticalPosition::lowest:
            return localized("Lowest");
        case SubtitleVerticalPosition::lower:
            return localized("Lower");
        case SubtitleVerticalPosition::standard:
            return localized("Standard");
        case SubtitleVerticalPosition::higher:
            return localized("Higher");
        case SubtitleVerticalPosition::highest:
            return localized("Highest");
    }
    return {};
}

// The system font is labelled "Default", so the label differs from the stored raw value "system".
std::string PlayerConfiguration::title(SubtitleFont font) {
    switch (font) {
        case SubtitleFont::system:
            return localized("Default");
        case SubtitleFont::rounded:
            return localized("Rounded");
        case SubtitleFont::serif:
            return localized("Serif");
        case SubtitleFont::monospaced:
            return localized("Monospaced");
    }
    return {};
}

// Builds a new map on each call, so a caller can change its copy freely. In Accept, the playlist
// types have no q value and so rank at 1, ahead of octet-stream at 0.9 and anything else at 0.8.
std::map<std::string, std::string> defaultStreamRequestHeaders() {
    std::map<std::string, std::string> headers{
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
         "Safari/537.36"},
        {"Accept", "application/vnd.apple.mpegurl,application/x-mpegURL,application/octet-stream;q=0.9,*/*;q=0.8"},
        {"Connection", "keep-alive"},
        {"Pragma", "no-cache"},
        {"Cache-Control", "no-cache, no-store, max-age=0"},
        {"DNT", "1"},
        {"Accept-Encoding", "gzip, deflate"},
    };
    auto languages = foundation::Bundle::preferredLanguages();
    // The emptiness check has to come first, as front() on an empty vector is undefined. Just the
    // first preference is sent, and without one the header is left out.
    if (!languages.empty() && !languages.front().empty()) headers["Accept-Language"] = languages.front();
    return headers;
}

}  // namespace orvane
