/*
 * Builds two playlist menus, a styled one and a plain one, over the same helpers. Both take the
 * manager's playlists, keep those that suit the mode, and mark the one the app state, or for the
 * plain menu a caller's override, names as current. Picking another row normally starts a
 * coroutine on the main executor that switches the app state, shows a toast and then tells the
 * caller. The plain menu can hand the choice to a custom action instead.
 */
#include "app/views/design/playlist_switcher_menu.h"

#include <algorithm>

#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/views/design/design_tokens.h"
#include "app/views/design/playlist_refresh_button.h"
#include "app/views/design/toast_notification_service.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

// Keeps the manager's order. A playlist that supports both live TV and VOD is listed in both
// modes.
std::vector<MultiPlaylistConfiguration> switcherPlaylists(const std::vector<MultiPlaylistConfiguration>& all,
                                                          PlaylistSwitcherMode mode) {
    std::vector<MultiPlaylistConfiguration> out;
    for (const auto& p : all)
        if (mode == PlaylistSwitcherMode::liveTV ? p.supportsLiveTV() : p.supportsVOD()) out.push_back(p);
    return out;
}

const char* playlistKindSymbol(MultiPlaylistSourceType type) {
    switch (type) {
        case MultiPlaylistSourceType::m3u:
            return "list.bullet.rectangle";
        case MultiPlaylistSourceType::xtreamCodes:
            return "server.rack";
        case MultiPlaylistSourceType::plex:
            return "play.rectangle.on.rectangle";
        case MultiPlaylistSourceType::emby:
            return "play.tv";
        case MultiPlaylistSourceType::stremio:
            return "puzzlepiece.extension";
        case MultiPlaylistSourceType::jellyfin:
            return "server.rack";
        case MultiPlaylistSourceType::silo:
            return "cylinder.split.1x2.fill";
    }
    // Reached only by a value that matches no case above; it then gets the same symbol as m3u.
    return "list.bullet.rectangle";
}

// Takes the list by value because it reorders its own copy. Without a current id, or with one that
// is not in the list, the order stays as it was.
std::vector<MultiPlaylistConfiguration> currentFirst(std::vector<MultiPlaylistConfiguration> available,
                                                     const std::optional<foundation::UUID>& currentId) {
    if (!currentId) return available;
    auto it = std::find_if(available.begin(), available.end(), [&](const auto& p) { return p.id == *currentId; });
    // Rotating just this one element to the front keeps the others in order: with C current, A B C
    // D becomes C A B D. Swapping it with the first would give C B A D.
    if (it != available.end()) std::rotate(available.begin(), it, it + 1);
    return available;
}

// The parameters are taken by value on purpose. A coroutine outlives the call that starts it, so
// it must own the playlist and the callback and share ownership of the app state; references could
// dangle after the first suspension.
dispatch::Task<void> switchSwitcherPlaylist(std::shared_ptr<EnhancedIPTVAppState> appState, PlaylistSwitcherMode mode,
                                            MultiPlaylistConfiguration playlist,
                                            std::function<void(foundation::UUID)> onPlaylistChanged) {
    const std::string name = playlist.displayName();
    if (mode == PlaylistSwitcherMode::liveTV) {
        co_await appState->switchToLiveTVPlaylist(playlist.id);
        // Every guide source of the new playlist is considered for a refresh.
        appState->refreshEPGIfDue(std::nullopt);
    } else {
        // A VOD switch asks for no guide refresh; only the live TV branch does.
        co_await appState->switchToVODPlaylist(playlist.id);
    }
    // The toast and the callback come after the awaited switch, so the caller is told only once it
    // has finished. If the switch throws, neither happens.
    ToastNotificationService::shared().showSuccess("Switched to " + name, std::nullopt, 2);
    if (onPlaylistChanged) onPlaylistChanged(playlist.id);
}

namespace {

// Live TV and VOD each have their own current playlist, so changing one leaves the other's mark
// alone. Empty when none is selected in that mode.
std::optional<MultiPlaylistConfiguration> modeCurrent(const EnhancedIPTVAppState& state, PlaylistSwitcherMode mode) {
    return mode == PlaylistSwitcherMode::vod ? state.currentVODPlaylist.get() : state.currentLiveTVPlaylist.get();
}

// Stores every published list in the menu's state. The menus do not read that copy; they ask the
// manager for its playlists each time the body is built.
AnyView observingPlaylists(const AnyView& view, const EnhancedIPTVAppState& state,
                           const State<std::optional<std::vector<MultiPlaylistConfiguration>>>& observed) {
    return view.onReceive(state.multiPlaylistManager()->playlistsPublisher(),
                          [observed](const std::vector<MultiPlaylistConfiguration>& list) { observed = list; });
}

}  // namespace

// ---- the styled menu

std::vector<MultiPlaylistConfiguration> IOSPlaylistSwitcherMenu::availablePlaylists() const {
    return switcherPlaylists(appState->multiPlaylistManager()->playlists(), mode);
}

std::vector<MultiPlaylistConfiguration> IOSPlaylistSwitcherMenu::orderedPlaylists() const {
    return currentFirst(availablePlaylists(), currentPlaylistId());
}

std::optional<foundation::UUID> IOSPlaylistSwitcherMenu::currentPlaylistId() const {
    auto current = modeCurrent(*appState, mode);
    return current ? std::optional(current->id) : std::nullopt;
}

std::string IOSPlaylistSwitcherMenu::currentPlaylistName() const {
    auto current = modeCurrent(*appState, mode);
    return current ? current->displayName() : "No Playlist";
}

void IOSPlaylistSwitcherMenu::select(const MultiPlaylistConfiguration& playlist) const {
    // Picking the current playlist does nothing: no switch, toast or callback. With no current
    // playlist the comparison is false, so any choice goes through.
    if (currentPlaylistId() == playlist.id) return;
    (void)dispatch::spawn(dispatch::mainExecutor(),
                          switchSwitcherPlaylist(appState.get(), mode, playlist, onPlaylistChanged));
}

// The action captures copies of the menu and the playlist, because it runs on a later tap, when
// the value this was called on may be gone. The id comes from the playlist, so a row keeps its
// identity when the order changes.
AnyView IOSPlaylistSwitcherMenu::row(const MultiPlaylistConfiguration& playlist) const {
    const bool isCurrent = currentPlaylistId() == playlist.id;
    // The current row shows a checkmark in place of its kind symbol, as this button form has room
    // for one symbol only.
    return Button(playlist.displayName(), isCurrent ? "checkmark" : playlistKindSymbol(playlist.type),
                  [self = *this, playlist] { self.select(playlist); })
        .id(ID(playlist.id.uuidString()));
}

AnyView IOSPlaylistSwitcherMenu::label() const {
    const auto name = currentPlaylistName();
    // Full width is tested first and so wins if the toolbar icon is requested as well.
    if (fullWidth) {
        // The content is padded, stretched and set to 44 points high before it gets its card, so
        // the background covers that whole area. The spacer pushes the chevrons to the far edge
        // and keeps at least 8 points between them and a long name.
        auto content = HStack(HStackOptions{.alignment = VerticalAlignment::center, .spacing = 10},
                              {Image::system("square.stack.3d.up.fill")
                                   .font(Font::system(16, FontWeight::medium))
                                   .foregroundStyle(Color::white().opacity(0.8)),
                               Text(name)
                                   .font(Font::system(16, FontWeight::semibold))
                                   .foregroundStyle(Color::white())
                                   .lineLimit(1)
                                   .truncationMode(TruncationMode::tail),
                               Spacer(8),
                               Image::system("chevron.up.chevron.down")
                                   .font(Font::system(12, FontWeight::semibold))
                                   .foregroundStyle(Color::white().opacity(0.6))})
                           .padding(Edges::horizontal(), 16)
                           .frame(FlexFrame{.maxWidth = infinity})
                           .frame(std::nullopt, 44);
        return surfaceCardBackground(content, 14);
    }
    // The icon shows no name, so the accessibility label has to carry it.
    if (toolbarIcon)
        return Image::system("square.stack.3d.up.fill")
            .font(Font::system(15, FontWeight::medium))
            .foregroundStyle(Color::white())
            .shadow(Color::black().opacity(0.45), 6, 0, 2)
            .accessibilityLabel("Playlist: " + name);
    // A long name may first shrink to 0.7 of its size, from 19 to 13.3 points, and only then is
    // cut at its end.
    return Text(name)
        .font(Font::system(19, FontWeight::bold))
        .lineLimit(1)
        .truncationMode(TruncationMode::tail)
        .minimumScaleFactor(0.7)
        .shadow(Color::black().opacity(0.45), 6, 0, 2)
        .foregroundStyle(Color::white())
        .padding(Edges::horizontal(), 16)
        .padding(Edges::vertical(), 10)
        .background(
            AnyView(RoundedRectangle(12, RoundedCornerStyle::continuous).fill(Color::black().opacity(0.55)))
                .overlay(RoundedRectangle(12, RoundedCornerStyle::continuous).stroke(Color::white().opacity(0.35), 1)));
}

AnyView IOSPlaylistSwitcherMenu::body() const {
    const auto available = availablePlaylists();
    AnyView shown = EmptyView();
    // With fewer than two playlists there is nothing to switch to, so the menu is left out
    // altogether.
    if (available.size() >= 2) {
        // Orders the list already fetched above, so the count check and the rows rest on the same
        // reading.
        const auto ordered = currentFirst(available, currentPlaylistId());
        std::vector<AnyView> content;
        // When there is a current id, the first row gets a section of its own, which sets it apart
        // from the rest. Without one, all rows form a single plain run.
        if (currentPlaylistId() && !ordered.empty()) {
            content.push_back(Section(std::vector<AnyView>{row(ordered.front())}));
            for (std::size_t i = 1; i < ordered.size(); ++i) content.push_back(row(ordered[i]));
        } else {
            for (const auto& p : ordered) content.push_back(row(p));
        }
        shown = Menu(label(), std::move(content));
    }
    // The subscription is attached to the empty view as well, so it does not depend on a menu
    // being shown.
    return observingPlaylists(shown, *appState, observedPlaylists);
}

// ---- the plain menu

std::vector<MultiPlaylistConfiguration> PlaylistSwitcherMenu::availablePlaylists() const {
    return switcherPlaylists(appState->multiPlaylistManager()->playlists(), mode);
}

std::optional<foundation::UUID> PlaylistSwitcherMenu::currentPlaylistId() const {
    // An override replaces the app state's answer everywhere in this menu: it decides which row is
    // marked active and which choice is ignored as already current. The name has an override of
    // its own, so a caller that sets one should set both to keep them in step.
    if (customCurrentPlaylistId) return customCurrentPlaylistId;
    auto current = modeCurrent(*appState, mode);
    return current ? std::optional(current->id) : std::nullopt;
}

std::string PlaylistSwitcherMenu::currentPlaylistName() const {
    if (customCurrentPlaylistName) return *customCurrentPlaylistName;
    auto current = modeCurrent(*appState, mode);
    return current ? current->displayName() : "No Playlist";
}

void PlaylistSwitcherMenu::select(const MultiPlaylistConfiguration& playlist) const {
    if (currentPlaylistId() == playlist.id) return;
    // A custom action takes over completely: the app state is not switched and no toast is shown
    // from here. The callback follows as soon as the action returns, whereas on the normal path it
    // waits for the switch to finish.
    if (customSelectionAction) {
        customSelectionAction(playlist);
        if (onPlaylistChanged) onPlaylistChanged(playlist.id);
        return;
    }
    (void)dispatch::spawn(dispatch::mainExecutor(),
                          switchSwitcherPlaylist(appState.get(), mode, playlist, onPlaylistChanged));
}

// Unlike the styled menu, the row keeps its kind symbol and marks the current playlist at the far
// end, behind the spacer.
AnyView PlaylistSwitcherMenu::row(const MultiPlaylistConfiguration& playlist) const {
    std::vector<AnyView> parts{Label(playlist.displayName(), playlistKindSymbol(playlist.type)), Spacer()};
    if (currentPlaylistId() == playlist.id) {
        parts.push_back(Text("Active").font(Font::caption()).foregroundStyle(Color::secondary()));
        parts.push_back(Image::system("checkmark.circle.fill").foregroundStyle(Color::green()));
    }
    return Button([self = *this, playlist] { self.select(playlist); }, HStack(std::move(parts)))
        .id(ID(playlist.id.uuidString()));
}

AnyView PlaylistSwitcherMenu::body() const {
    const auto available = availablePlaylists();
    AnyView shown = EmptyView();
    // One playlist is enough for this menu to appear, since its label also tells which playlist is
    // in use. The rows keep the manager's order; the current one is not moved to the front.
    if (!available.empty()) {
        std::vector<AnyView> rows;
        for (const auto& p : available) rows.push_back(row(p));
        std::vector<AnyView> label{
            Image::system(mode == PlaylistSwitcherMode::vod ? "film" : "tv").font(Font::system(16, FontWeight::medium)),
            Text(currentPlaylistName()).font(Font::system(16, FontWeight::medium)).lineLimit(1)};
        // The chevron hints at a choice, so it is added only when there is more than one playlist.
        if (available.size() > 1)
            label.push_back(Image::system("chevron.down")
                                .font(Font::system(12, FontWeight::semibold))
                                .foregroundStyle(Color::secondary()));
        shown = Menu(HStack(HStackOptions{.alignment = VerticalAlignment::center, .spacing = 8}, std::move(label))
                         .foregroundStyle(Color::red())
                         .padding(Edges::horizontal(), 12)
                         .padding(Edges::vertical(), 8),
                     std::move(rows));
    }
    return observingPlaylists(shown, *appState, observedPlaylists);
}

}  // namespace orvane
