/*
 * Lists the playlists that can serve one mode and switches the app to the one tapped. Each build
 * takes the current playlist from the app state and the candidates from the playlist hub, then
 * turns those that pass the mode's rule into rows. A tap sets a switching flag and spawns a task
 * that awaits the switch, asks the hub whether it took, shows a toast, clears the flag and, on
 * success, calls the embedding screen. The listing rules and wording are free functions of their
 * arguments, so they can be checked without a view.
 */
#include "app/views/design/inline_playlist_chooser.h"

#include <limits>

#include "app/views/design/adjusted_font.h"
#include "app/views/design/design_tokens.h"
#include "app/views/design/toast_notification_service.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

// As a maximum width, infinity lets a view take all the width its parent offers.
constexpr Float kFill = std::numeric_limits<Float>::infinity();

// Gives null when the connection details hold another kind, so callers must test the pointer
// before reading the manifest address.
const PlaylistConnectionDetails::Stremio* addon(const MultiPlaylistConfiguration& p) {
    return p.connectionDetails.get<PlaylistConnectionDetails::Stremio>();
}

bool isInstalledAddonsEntry(const MultiPlaylistConfiguration& p) {
    const auto* a = addon(p);
    return a && a->manifestUrl == MultiPlaylistConfiguration::stremioAddonsURL;
}

// Recognised by its id, which must equal the one derived from its own manifest address. Two
// playlists with the same address can therefore differ here: the one with the derived id is the
// Live TV playlist, one with any other id is not.
bool isAddonLiveTVPlaylist(const MultiPlaylistConfiguration& p) {
    const auto* a = addon(p);
    return a && a->manifestUrl != MultiPlaylistConfiguration::stremioAddonsURL &&
           p.id == MultiPlaylistConfiguration::stableStremioLiveTVID(a->manifestUrl);
}

AnyView designText(std::string text, double size, FontWeight weight, Color color) {
    return orvaneCustomFont(Text(std::move(text)).foregroundStyle(color), size, weight);
}

}  // namespace

// Live TV leaves the decision to the playlist itself. For movies and series, Plex and Emby are
// listed whatever their counts, an M3U list is judged by its statistics, and the remaining kinds
// are listed unless they are an add-on's Live TV playlist.
bool isListedInPlaylistChooser(const MultiPlaylistConfiguration& p, PlaylistSwitcherMode mode) {
    using T = MultiPlaylistSourceType;
    if (mode == PlaylistSwitcherMode::liveTV) return p.supportsLiveTV();
    switch (p.type) {
        case T::plex:
        case T::emby:
            return true;
        case T::m3u:
            // Missing statistics count in the playlist's favour. With counts of 50 channels, 0
            // movies and 0 shows it is left out; with 0 channels, 0 movies and 5 shows it is
            // listed.
            return !p.statistics || p.statistics->movieCount > 0 || p.statistics->tvShowCount > 0;
        case T::xtreamCodes:
        case T::stremio:
        case T::jellyfin:
        case T::silo:
            // Kinds whose details are not an add-on's pass here, because the lookup gives null and
            // the check is false.
            return !isAddonLiveTVPlaylist(p);
    }
    // Reached only by a value outside the cases above. The switch has no default label, so a
    // compiler can warn when a new kind is added without a rule.
    return false;
}

std::string playlistChooserTitle(PlaylistSwitcherMode mode, bool hasCurrentPlaylist) {
    if (mode == PlaylistSwitcherMode::liveTV)
        return hasCurrentPlaylist ? "Try a different playlist for Live TV" : "Choose a playlist for Live TV";
    return hasCurrentPlaylist ? "Try a different playlist" : "Choose a playlist for Movies & TV Shows";
}

std::string playlistChooserExplanation(PlaylistSwitcherMode mode) {
    if (mode == PlaylistSwitcherMode::liveTV)
        return "Live TV plays from one playlist at a time. Pick the one you want its channels and guide to come "
               "from \u2014 you can switch to another whenever you like from the playlist name at the top of this "
               "screen.";
    return "Movies and TV Shows come from one playlist at a time. Pick the one you want to browse \u2014 you can "
           "switch to another whenever you like from the playlist name at the top of this screen.";
}

// Symbols are not unique: Xtream Codes and Jellyfin share one. Use the label where kinds must be
// told apart.
std::string playlistKindSymbol(MultiPlaylistSourceType type) {
    using T = MultiPlaylistSourceType;
    switch (type) {
        case T::m3u:
            return "list.bullet.rectangle";
        case T::xtreamCodes:
            return "server.rack";
        case T::plex:
            return "play.rectangle.on.rectangle";
        case T::emby:
            return "play.tv";
        case T::stremio:
            return "puzzlepiece.extension";
        case T::jellyfin:
            return "server.rack";
        case T::silo:
            return "cylinder.split.1x2.fill";
    }
    return "list.bullet.rectangle";
}

std::string playlistKindLabel(MultiPlaylistSourceType type) {
    using T = MultiPlaylistSourceType;
    switch (type) {
        case T::m3u:
            return "M3U Playlist";
        case T::xtreamCodes:
            return "Xtream Codes";
        case T::plex:
            return "Plex";
        case T::emby:
            return "Emby";
        case T::stremio:
            return "Addon";
        case T::jellyfin:
            return "Jellyfin";
        case T::silo:
            return "Silo";
    }
    return "";
}

// With 120 channels, 12 movies and 5 shows the line reads "120 channels" for Live TV and "12
// movies · 5 TV shows" otherwise. A zero count is left out rather than shown, and when nothing is
// left the kind's label stands in.
std::string playlistChooserRowSubtitle(const MultiPlaylistConfiguration& p, PlaylistSwitcherMode mode) {
    const auto& stats = p.statistics;
    if (mode == PlaylistSwitcherMode::liveTV) {
        if (stats && stats->channelCount > 0) return std::to_string(stats->channelCount) + " channels";
        return playlistKindLabel(p.type);
    }
    std::vector<std::string> parts;
    if (stats && stats->movieCount >= 1) parts.push_back(std::to_string(stats->movieCount) + " movies");
    if (stats && stats->tvShowCount > 0) parts.push_back(std::to_string(stats->tvShowCount) + " TV shows");
    if (parts.empty()) return playlistKindLabel(p.type);
    // The early return above guarantees a first part. Starting from it and adding the separator
    // before each later one leaves no separator at either end.
    std::string joined = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) joined += " \u00b7 " + parts[i];
    return joined;
}

// Reads the app state, not the hub, so the badge and the header follow what the app has taken
// over. The switching task asks the hub instead.
std::optional<foundation::UUID> InlinePlaylistChooser::currentPlaylistId() const {
    const auto& current =
        mode == PlaylistSwitcherMode::liveTV ? appState->currentLiveTVPlaylist : appState->currentVODPlaylist;
    auto playlist = current.get();
    if (!playlist) return std::nullopt;
    return playlist->id;
}

std::vector<MultiPlaylistConfiguration> InlinePlaylistChooser::availablePlaylists() const {
    std::vector<MultiPlaylistConfiguration> listed;
    // The hub returns its list by value and the loop keeps that temporary alive, so moving
    // elements out of it does not touch the hub's own list.
    for (auto& p : appState->multiPlaylistManager()->playlists())
        if (isListedInPlaylistChooser(p, mode)) listed.push_back(std::move(p));
    return listed;
}

namespace {

// The switch itself, as one main-executor task. Whether it took is read back from the playlist
// hub, so the confirmation never follows a switch that did not happen.
dispatch::Task<void> runSwitch(std::shared_ptr<EnhancedIPTVAppState> appState, PlaylistSwitcherMode mode,
                               MultiPlaylistConfiguration playlist, State<bool> isSwitching,
                               std::function<void(foundation::UUID)> onPlaylistChosen) {
    // The playlist is the task's own copy, so the name and id stay those of the tapped row even if
    // the hub's list changes while the switch is suspended.
    const std::string name = playlist.displayName();
    bool switched = false;
    if (mode == PlaylistSwitcherMode::liveTV) {
        co_await appState->switchToLiveTVPlaylist(playlist.id);
        appState->refreshEPGIfDue(std::nullopt);
        // The hub's id is optional, and an empty one never equals a real id, so a hub left with no
        // active playlist counts as a failed switch.
        switched = appState->multiPlaylistManager()->activeLiveTVPlaylistId() == playlist.id;
    } else {
        co_await appState->switchToVODPlaylist(playlist.id);
        switched = appState->multiPlaylistManager()->defaultVODPlaylistId() == playlist.id;
    }
    if (switched)
        ToastNotificationService::shared().showSuccess("Switched to " + name, std::nullopt, 2);
    else
        ToastNotificationService::shared().showError("Couldn't switch to " + name);
    // Cleared on success and on refusal alike, so the rows take taps again after either outcome.
    isSwitching.set(false);
    // Comes last, when the toast is up and the flag is down, so the embedding screen finds the
    // chooser settled. The callback is optional, and calling an empty function would throw.
    if (switched && onPlaylistChosen) onPlaylistChosen(playlist.id);
}

}  // namespace

void InlinePlaylistChooser::choose(const MultiPlaylistConfiguration& playlist) const {
    // One switch at a time: a tap made while another switch is running is dropped, not queued.
    if (isSwitching.get()) return;
    // With no current playlist the optional is empty and equals no id, so a first choice always
    // gets past this check.
    if (playlist.id == currentPlaylistId()) return;
    // Set before the task is spawned, not inside it; otherwise a second tap arriving before the
    // task starts would pass the guard above.
    isSwitching.set(true);
    (void)dispatch::spawn(dispatch::mainExecutor(), [appState = appState.get(), mode = mode, playlist,
                                                     isSwitching = isSwitching, onChosen = onPlaylistChosen] {
        // The coroutine takes its parameters by value, so its frame owns them and it refers
        // neither to this lambda nor to the view after it suspends. Its copy of the flag writes
        // the state that the view reads.
        return runSwitch(appState, mode, playlist, isSwitching, onChosen);
    });
}

AnyView InlinePlaylistChooser::body() const {
    // These values are read once for the whole build, so the header, the rows and the initial
    // focus all work from the same picture of the state.
    const auto current = currentPlaylistId();
    const auto playlists = availablePlaylists();
    const auto focused = focusedPlaylistId.get();
    const bool switching = isSwitching.get();

    AnyView header = VStack(
        VStackOptions{HorizontalAlignment::leading, 6.0},
        {designText(playlistChooserTitle(mode, current.has_value()), 22, FontWeight::bold, OrvaneColors::textPrimary()),
         designText(playlistChooserExplanation(mode), 15, FontWeight::regular, OrvaneColors::textSecondary())
             .fixedSize(false, true)});

    auto row = [this, current, focused, switching](const MultiPlaylistConfiguration& p) -> AnyView {
        AnyView trailing = EmptyView();
        // The badge takes precedence over the spinner, so during a switch the current row keeps
        // "Active" while the other rows show progress.
        if (p.id == current) {
            trailing = designText("Active", 12, FontWeight::bold, Color::black())
                           .padding(EdgeInsets{4, 10, 4, 10})
                           .background(Color::white(), Capsule(RoundedCornerStyle::continuous));
        } else if (switching) {
            trailing = ProgressView().tint(OrvaneColors::textSecondary());
        }
        const bool isFocused = focused == p.id;
        const Shape shape = RoundedRectangle(18, RoundedCornerStyle::continuous);
        // The order of modifiers matters. The row is widened before its background is added, so
        // the fill spans the full width, and the rectangular content shape makes the gaps tappable
        // too. The border is laid on top but takes no hits.
        AnyView label =
            HStack(
                HStackOptions{VerticalAlignment::center, 14.0},
                {Circle()
                     .fill(Color::white().opacity(0.12))
                     .frame(42, 42)
                     .overlay(Image::system(playlistKindSymbol(p.type))
                                  .font(Font::system(18, FontWeight::semibold))
                                  .foregroundStyle(OrvaneColors::textPrimary())),
                 VStack(
                     VStackOptions{HorizontalAlignment::leading, 4.0},
                     {designText(p.displayName(), 17, FontWeight::semibold, OrvaneColors::textPrimary()).lineLimit(1),
                      designText(playlistChooserRowSubtitle(p, mode), 13, FontWeight::regular,
                                 OrvaneColors::textSecondary())
                          .lineLimit(1)})
                     .layoutPriority(1),
                 Spacer(8), trailing})
                .padding(EdgeInsets{12, 14, 12, 14})
                .frame(FlexFrame{.maxWidth = kFill, .alignment = Alignment::leading()})
                .contentShape(Rectangle())
                .background(Shape(shape).fill(Color::white().opacity(isFocused ? 0.22 : 0.08)))
                .overlay(Shape(shape)
                             .stroke(Color::white().opacity(isFocused ? 0.9 : 0.12), isFocused ? 2 : 1)
                             .allowsHitTesting(false))
                .scaleEffect(isFocused ? 1.02 : 1.0)
                .animation(Animation::easeOut(0.18), isFocused);
        // The action holds copies of the view and the playlist, since a tap comes long after this
        // build and its locals are gone.
        return buttonStyle(Button([self = *this, p] { self.choose(p); }, label), plainButtonStyle())
            .accessibilityIdentifier("playlist-" + p.id.uuidString());
    };

    // Rows are identified by playlist id rather than by position, so a row keeps its identity when
    // the list changes around it.
    std::vector<AnyView> sections{
        header, VStack(VStackOptions{HorizontalAlignment::center, 10.0},
                       {ForEach(
                           playlists, [](const MultiPlaylistConfiguration& p) { return p.id.uuidString(); }, row)})};
    // Without a callback there is no button at all, rather than one that does nothing.
    if (onAddPlaylist) {
        const Shape shape = RoundedRectangle(18, RoundedCornerStyle::continuous);
        sections.push_back(
            buttonStyle(Button(onAddPlaylist,
                               orvaneCustomFont(Label("Add another playlist", "plus.circle"), 16, FontWeight::semibold)
                                   .foregroundStyle(OrvaneColors::textSecondary())
                                   .padding(EdgeInsets{12, 16, 12, 16})
                                   .frame(FlexFrame{.maxWidth = kFill, .alignment = Alignment::leading()})
                                   .background(Shape(shape).stroke(Color::white().opacity(0.18), 1))),
                        plainButtonStyle()));
    }
    return VStack(VStackOptions{HorizontalAlignment::leading, 14.0}, sections)
        .frame(FlexFrame{.maxWidth = kFill, .alignment = Alignment::leading()})
        .onAppear([self = *this, current, playlists] {
            // Focus starts on the current playlist, else on the first row listed. With neither it
            // stays empty and no row is highlighted.
            std::optional<foundation::UUID> first;
            if (current)
                first = current;
            else if (!playlists.empty())
                first = playlists.front().id;
            self.focusedPlaylistId.set(first);
        });
}

}  // namespace orvane
