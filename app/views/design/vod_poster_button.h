#pragma once

// The VOD poster tile every VOD row, shelf and grid shows: the artwork with its badges and
// progress bar, the focus border and shadow, the title block, selection and a context menu; and
// the artwork's repair of missing or dead posters (the Plex token, a replacement through TMDB or
// the VOD library, handed on to the watch-progress store).
//
// View code: main executor only.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/playlist/raw_values.h"
#include "app/views/design/card_context_menu_item.h"
#include "app/views/design/vod_poster_collaborators.h"
#include "platform/dispatch/task.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace orvane {

// Fixed measures of one poster size, in points.
struct PosterLayoutMetrics {
    double width = 0;
    double height = 0;
    double spacing = 0;
    int shelfCount = 0;
    bool operator==(const PosterLayoutMetrics&) const = default;
};

// The user's poster size, stored by its raw value under "vodPosterSize".
enum class VODPosterSize { smallest, small, medium, large, largest };

template <>
struct RawValues<VODPosterSize> {
    static constexpr std::string_view typeName = "VODPosterSize";
    using E = VODPosterSize;
    static constexpr std::array<std::pair<E, std::string_view>, 5> table{{
        {E::smallest, "smallest"},
        {E::small, "small"},
        {E::medium, "medium"},
        {E::large, "large"},
        {E::largest, "largest"},
    }};
};

namespace vod_poster_size {
inline constexpr const char* defaultsKey = "vodPosterSize";
const std::array<VODPosterSize, 5>& allCases();
std::string displayName(VODPosterSize size);
PosterLayoutMetrics metrics(VODPosterSize size);
// The stored choice: `large` when unset or unreadable.
VODPosterSize fromStored(const std::optional<std::string>& raw);
}  // namespace vod_poster_size

// The poster image with its progress bar and corner badges, exactly width x height. Compared
// without its failure callback, so an unchanged artwork is not drawn again.
struct VODPosterArtwork {
    std::optional<foundation::URL> imageURL;
    double width = 0;
    double height = 0;
    double cornerRadius = 12;
    std::optional<double> progress;
    std::optional<std::string> durationLabel;
    std::optional<std::string> episodeBadge;
    std::optional<double> imdbRating;
    std::optional<std::string> playlistLabel;
    double badgeFontSize = 10;
    std::function<void()> onFailure;
    ui::EnvironmentObject<PosterArtworkServices> services;

    bool operator==(const VODPosterArtwork& o) const;
    ui::AnyView body() const;
};

struct VODPosterButton {
    VODContent content;
    ui::Binding<std::optional<std::string>> focusedContentId;
    std::string uniqueFocusId;
    double width = 160;
    double height = 240;
    std::optional<std::string> subtitle;
    std::optional<std::string> subtitleMarker = std::nullopt;
    std::optional<std::string> episodeBadge = std::nullopt;
    double cornerRadius = 12;
    std::optional<foundation::URL> imageURLOverride = std::nullopt;
    std::optional<double> progress = std::nullopt;
    std::optional<double> durationSecondsOverride = std::nullopt;
    int shelfCount = 6;
    double shelfSpacing = 36;
    // The context-menu entries, built when the menu opens; no menu when unset.
    std::function<std::vector<CardContextMenuItem>()> contextMenuItems = nullptr;
    std::optional<std::string> playlistLabel = std::nullopt;
    std::function<void()> onFocus = nullptr;
    std::function<void()> onSelect = nullptr;

    ui::State<bool> isFocused{false};
    ui::State<bool> posterLoadFailed{false};
    ui::State<std::optional<foundation::URL>> metadataPosterURL{std::nullopt};
    // The title the two states above belong to. A tile reused for another title must not show
    // (or accept) the previous title's failure or replacement poster.
    ui::State<std::optional<foundation::UUID>> artworkContentId{std::nullopt};
    ui::Environment<ui::FontSizeAdjustmentKey> fontSizeAdjustment;
    ui::EnvironmentObject<PosterArtworkServices> appState;

    ui::AnyView body() const;

    std::optional<foundation::URL> artworkURL() const;
    std::optional<ui::Text> subtitleLine() const;
    void handleArtworkFailure() const;
    dispatch::Task<void> backfillMissingPoster() const;
    dispatch::Task<void> fetchMetadataPoster() const;

private:
    // Whether the fallback states describe the title shown now.
    bool statesAreFor(const foundation::UUID& id) const { return *artworkContentId == id; }
    void resetArtworkStates(bool keepReplacement) const;
    void applyReplacement(const VODContent& requested, const foundation::URL& url) const;
};

}  // namespace orvane
