#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "platform/dispatch/task.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// Which of a row's two programme cards carries the highlight.
enum class ProgramFocusTarget { current, next };

// The width of the live guide's channel column, 0 when unknown.
struct LiveTVChannelColumnWidthKey {
    using Value = ui::Float;
    static Value defaultValue() { return 0; }
};

// The programmes a row shows at `now` (seconds since 2001): a next programme already on air moves
// to the current card; ended programmes are never shown.
struct RowProgrammes {
    std::optional<EPGProgram> current;
    std::optional<EPGProgram> next;
};
RowProgrammes rowProgrammes(const Channel& channel, double now);
// The name column for a channel column width, and whether the next card fits.
double channelNameColumnWidth(double channelColumnWidth);
bool showsNextProgramCard(double channelColumnWidth);

// The body of one channel row: logo, name, the current and (where the column is wide enough) the
// next programme card, a live badge on the playing channel. After half a second of focus it
// expands to show descriptions when `showDescription` allows. Main thread only.
struct ModernChannelRowContent {
    Channel channel;
    bool isCurrentlyPlaying = false;
    ProgramFocusTarget highlightedProgram = ProgramFocusTarget::current;
    std::function<void(const Channel&)> onSelect;
    bool showDescription = false;
    std::function<void(const EPGProgram&, const Channel&)> onSelectNextProgram;
    ui::Environment<ui::IsFocusedKey> isFocused;
    ui::State<bool> isExpandedAfterDelay{false};
    ui::State<std::optional<dispatch::TaskHandle<void>>> expansionDelayTask;
    ui::Environment<LiveTVChannelColumnWidthKey> channelColumnWidth;

    bool isExpanded() const { return showDescription && isExpandedAfterDelay.get(); }

    bool operator==(const ModernChannelRowContent& o) const {
        return channel.id == o.channel.id && isCurrentlyPlaying == o.isCurrentlyPlaying &&
               highlightedProgram == o.highlightedProgram && showDescription == o.showDescription &&
               channel.currentProgram == o.channel.currentProgram && channel.nextProgram == o.channel.nextProgram;
    }

    ui::AnyView body() const;
    // Body at one instant (the 30-second timeline's tick).
    ui::AnyView content(double now) const;
    void focusChanged(bool focused) const;
};

}  // namespace orvane
