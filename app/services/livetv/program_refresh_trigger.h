#pragma once

// Why the programmes of the channels on screen are refreshed. The raw text is the label in log
// lines and, with the case, the key of the per-reason throttle records.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace orvane {

enum class ProgramRefreshTrigger { timer, overlayMenus, channelBrowser, epgNotification, manual, foregroundResync };

inline constexpr std::array<std::pair<ProgramRefreshTrigger, std::string_view>, 6> programRefreshTriggerRaw{{
    {ProgramRefreshTrigger::timer, "Timer"},
    {ProgramRefreshTrigger::overlayMenus, "Overlay Menus"},
    {ProgramRefreshTrigger::channelBrowser, "Channel Browser"},
    {ProgramRefreshTrigger::epgNotification, "EPG Notification"},
    {ProgramRefreshTrigger::manual, "Manual"},
    {ProgramRefreshTrigger::foregroundResync, "Foreground Resync"},
}};

constexpr std::string_view toRaw(ProgramRefreshTrigger trigger) {
    for (const auto& [c, raw] : programRefreshTriggerRaw)
        if (c == trigger) return raw;
    return {};
}

// Exact, case-sensitive match of the raw text.
constexpr std::optional<ProgramRefreshTrigger> programRefreshTriggerFromRaw(std::string_view raw) {
    for (const auto& [c, text] : programRefreshTriggerRaw)
        if (text == raw) return c;
    return std::nullopt;
}

}  // namespace orvane

// Hashes as its raw text, so the case and its label always key the same record.
template <>
struct std::hash<orvane::ProgramRefreshTrigger> {
    std::size_t operator()(orvane::ProgramRefreshTrigger t) const noexcept {
        return std::hash<std::string_view>{}(orvane::toRaw(t));
    }
};
