#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/category.h"
#include "app/model/playlist/channel.h"
#include "app/views/livetv/live_tv_channel_stores.h"
#include "app/views/livetv/live_tv_guide_model.h"
#include "platform/foundation/date.h"
#include "platform/ui/controls.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The pressed look of the compact guide's rows, chips and close button: the label dimmed.
struct LiveTVCompactRowButtonStyle {
    ui::AnyView makeBody(const ui::ButtonStyleConfiguration& configuration) const;
};

// One channel of the compact guide: logo, name, the programme on air with its times and a
// progress bar. Redrawn only when the compared fields change (not name, logo or action).
struct LiveTVCompactChannelRow {
    Channel channel;
    bool isPlaying = false;
    bool isHidden = false;
    foundation::Date now;
    std::function<void()> onSelect;

    bool operator==(const LiveTVCompactChannelRow& other) const;

    // The next programme once it is on air at `now`, otherwise the current one.
    std::optional<EPGProgram> displayedProgram() const;
    // The shown programme's elapsed share at `now`: 0 before its start or for no length, 1 after.
    static double progress(const EPGProgram& program, foundation::Date now);

    ui::AnyView body() const;
    // How many row bodies were built in this process (tests and the benchmark read it).
    static std::size_t& buildCount();

private:
    ui::AnyView programmeInfo() const;
    ui::AnyView progressBar(double fraction) const;
};

// The mini programme guide over the live player: header, category chips and the selected
// category's channels, redrawn every 30 seconds while shown. Placed and backed by its caller.
struct LiveTVCompactGuideOverlay {
    ui::ObservedObject<LiveTVGuideModel> viewModel;
    ui::Binding<Category> activeCategory;
    std::vector<Category> categories;
    std::function<void(const Channel&)> selectChannel;
    std::function<void()> onClose;
    std::function<void()> onOpened;
    ui::ObservedObject<ChannelPreferencesStore> userPreferences;

    ui::AnyView body() const;

    void selectCategory(const Category& category) const;

private:
    ui::AnyView header() const;
    ui::AnyView categoryBar() const;
    ui::AnyView categoryChip(const Category& category) const;
    ui::AnyView content() const;
    ui::AnyView channelList(foundation::Date now) const;
};

}  // namespace orvane
