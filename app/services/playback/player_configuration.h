#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/model/playlist/raw_values.h"
#include "app/services/foundation/video_player_engine.h"
#include "app/services/playback/profile_scope.h"
#include "platform/combine/published.h"

namespace orvane {

// The in-app engine's precache rules as the player settings hand them over.
struct OrvanixPrecachePolicy {
    bool isEnabled = false;
    std::int64_t aheadBytes = 0;
    std::int64_t behindBytes = 0;
    std::int64_t budgetBytes = 0;
    bool persists = false;
    bool operator==(const OrvanixPrecachePolicy&) const = default;
};

// The app's player preferences, per profile. Every value is read from and written to the active
// profile's defaults, opened afresh on each access so a write lands in the profile active at that
// moment. Main thread only.
class PlayerConfiguration final : public combine::ObservableObject, public ProfileScoped, public PlayerConfiguring {
public:
    enum class PrecacheMode { off, minimal, compact, standard, generous };
    enum class SubtitleBackgroundStyle { none, translucent, solid };
    enum class SubtitleSize { small, standard, large };
    enum class SubtitleVerticalPosition { lowest, lower, standard, higher, highest };
    enum class SubtitleFont { system, rounded, serif, monospaced };

    // A stored engine string left by an engine the app no longer has; it reads as `veyra`.
    static constexpr std::string_view legacyEngineValue = "OrvaneLegacyPlayer";
    static constexpr const char* subtitleStyleChangedNotification = "orvaneSubtitleStyleChanged";

    // Where the in-app engine's settings go. Unset members do nothing, except the diagnostics
    // log, which writes "[Orvanix] " and the line to the unified log.
    struct Services {
        std::function<void(const OrvanixPrecachePolicy&)> applyPrecachePolicy;
        std::function<void(bool)> setDolbyPassthroughEnabled;
        std::function<void(const std::string&)> diagnosticsLog;
    };

    // The app's one instance, created (and registered for profile switches) on first use.
    static const std::shared_ptr<PlayerConfiguration>& shared();
    // A registered instance with the given collaborators (tests, and the shell's wiring).
    static std::shared_ptr<PlayerConfiguration> make(Services services = {});

    static OrvanixPrecachePolicy precachePolicy(PrecacheMode mode, bool persists);
    static std::string precacheTitle(PrecacheMode mode);
    static std::string precacheDetail(PrecacheMode mode);
    static std::string title(SubtitleVerticalPosition position);
    static std::string title(SubtitleFont font);

    // ---- the settings: read, observe, set (each set stores, then runs its handler) ----
    const combine::Published<bool>& enablePictureInPicture() const { return enablePictureInPicture_; }
    const combine::Published<bool>& backButtonReturnsToGuide() const { return backButtonReturnsToGuide_; }
    const combine::Published<VideoPlayerEngine>& playerEnginePublished() const { return playerEngine_; }
    const combine::Published<PrecacheMode>& precacheMode() const { return precacheMode_; }
    const combine::Published<bool>& precachePersists() const { return precachePersists_; }
    const combine::Published<bool>& dolbyPassthrough() const { return dolbyPassthrough_; }
    const combine::Published<std::string>& veyraObjectAudioLayout() const { return veyraObjectAudioLayout_; }
    const combine::Published<SubtitleBackgroundStyle>& subtitleBackgroundStyle() const {
        return subtitleBackgroundStyle_;
    }
    const combine::Published<SubtitleSize>& subtitleSize() const { return subtitleSize_; }
    const combine::Published<SubtitleVerticalPosition>& subtitleVerticalPosition() const {
        return subtitleVerticalPosition_;
    }
    const combine::Published<SubtitleFont>& subtitleFont() const { return subtitleFont_; }

    void setEnablePictureInPicture(bool value);
    void setBackButtonReturnsToGuide(bool value);
    void setPrecacheMode(PrecacheMode value);
    void setPrecachePersists(bool value);
    void setDolbyPassthrough(bool value);
    void setVeyraObjectAudioLayout(std::string value);
    void setSubtitleBackgroundStyle(SubtitleBackgroundStyle value);
    void setSubtitleSize(SubtitleSize value);
    void setSubtitleVerticalPosition(SubtitleVerticalPosition value);
    void setSubtitleFont(SubtitleFont value);

    // PlayerConfiguring
    VideoPlayerEngine playerEngine() const override { return playerEngine_.get(); }
    void setPlayerEngine(VideoPlayerEngine engine) override;
    void persistPlayerEngine() override;

    std::string dolbyPassthroughLabel() const;
    // Pushes the current precache policy to the in-app engine and logs it.
    void applyPrecacheSetting();

    // ProfileScoped: re-reads every setting for the now active profile and writes it back there.
    void reloadForActiveProfile() override;

private:
    explicit PlayerConfiguration(Services services);
    struct Values;
    static Values read();
    void postSubtitleStyleChanged() const;

    Services services_;
    combine::Published<bool> enablePictureInPicture_{this, true};
    combine::Published<bool> backButtonReturnsToGuide_{this, false};
    combine::Published<VideoPlayerEngine> playerEngine_{this, VideoPlayerEngine::veyra};
    combine::Published<PrecacheMode> precacheMode_{this, PrecacheMode::standard};
    combine::Published<bool> precachePersists_{this, false};
    combine::Published<bool> dolbyPassthrough_{this, false};
    combine::Published<std::string> veyraObjectAudioLayout_{this, std::string()};
    combine::Published<SubtitleBackgroundStyle> subtitleBackgroundStyle_{this, SubtitleBackgroundStyle::translucent};
    combine::Published<SubtitleSize> subtitleSize_{this, SubtitleSize::standard};
    combine::Published<SubtitleVerticalPosition> subtitleVerticalPosition_{this, SubtitleVerticalPosition::standard};
    combine::Published<SubtitleFont> subtitleFont_{this, SubtitleFont::system};
};

// The HTTP headers every engine sends with stream requests. Any thread.
std::map<std::string, std::string> defaultStreamRequestHeaders();

template <>
struct RawValues<PlayerConfiguration::PrecacheMode> {
    using E = PlayerConfiguration::PrecacheMode;
    static constexpr std::string_view typeName = "PrecacheMode";
    static constexpr std::array<std::pair<E, std::string_view>, 5> table{{
        {E::off, "off"},
        {E::minimal, "minimal"},
        {E::compact, "compact"},
        {E::standard, "standard"},
        {E::generous, "generous"},
    }};
};
template <>
struct RawValues<PlayerConfiguration::SubtitleBackgroundStyle> {
    using E = PlayerConfiguration::SubtitleBackgroundStyle;
    static constexpr std::string_view typeName = "SubtitleBackgroundStyle";
    static constexpr std::array<std::pair<E, std::string_view>, 3> table{{
        {E::none, "none"},
        {E::translucent, "translucent"},
        {E::solid, "solid"},
    }};
};
template <>
struct RawValues<PlayerConfiguration::SubtitleSize> {
    using E = PlayerConfiguration::SubtitleSize;
    static constexpr std::string_view typeName = "SubtitleSize";
    static constexpr std::array<std::pair<E, std::string_view>, 3> table{{
        {E::small, "small"},
        {E::standard, "standard"},
        {E::large, "large"},
    }};
};
template <>
struct RawValues<PlayerConfiguration::SubtitleVerticalPosition> {
    using E = PlayerConfiguration::SubtitleVerticalPosition;
    static constexpr std::string_view typeName = "SubtitleVerticalPosition";
    static constexpr std::array<std::pair<E, std::string_view>, 5> table{{
        {E::lowest, "lowest"},
        {E::lower, "lower"},
        {E::standard, "standard"},
        {E::higher, "higher"},
        {E::highest, "highest"},
    }};
};
template <>
struct RawValues<PlayerConfiguration::SubtitleFont> {
    using E = PlayerConfiguration::SubtitleFont;
    static constexpr std::string_view typeName = "SubtitleFont";
    static constexpr std::array<std::pair<E, std::string_view>, 4> table{{
        {E::system, "system"},
        {E::rounded, "rounded"},
        {E::serif, "serif"},
        {E::monospaced, "monospaced"},
    }};
};

}  // namespace orvane
