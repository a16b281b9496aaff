#pragma once

namespace orvane {

// The root tabs of the app, shared by the shell and the live TV state.
enum class SidebarTab { search, home, liveTV, sports, tvShows, movies, settings, profile };

}  // namespace orvane
