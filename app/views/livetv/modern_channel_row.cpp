/*
 * Builds the channel list and its rows. The section reads the preferences once per body, works out
 * for each channel whether it is first, selected or hidden, and passes the results to an equatable
 * row. The row wraps its content in a button with a long-press menu and ties it to the shared
 * focus binding under the channel's ID. That ID also names the row in the list, which is how the
 * section scrolls to the selected channel on appearing.
 */
#include "app/views/livetv/modern_channel_row.h"

#include "app/views/livetv/channel_context_menu.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

AnyView CustomChannelButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    // A clear background and a rectangular content shape make the whole row area respond,
    // including the gaps between its texts. The pressed state is not read, so a press looks like
    // rest.
    return configuration.label.background(AnyView(Rectangle().fill(Color::clear())).ignoresSafeArea())
        .contentShape(Rectangle());
}

// False without a focus binding, with nothing focused, or when focus is on something other than a
// channel. Otherwise the channel IDs are compared, not the names.
bool ModernChannelRow::isRowFocused() const {
    if (!focusedElement) return false;
    const auto& value = focusedElement->get();
    if (!value) return false;
    const auto* c = value->as<FocusableElement::Channel>();
    return c && c->id == channel.id;
}

AnyView ModernChannelRow::body() const {
    // The callback and the channel are copied because the tap action and the menu builder run
    // after this body has returned.
    auto select = onSelect;
    auto row = channel;
    AnyView content = AnyView(ModernChannelRowContent{channel, isCurrentlyPlaying, highlightedProgram.get(), onSelect,
                                                      showDescription(), onSelectNextProgram})
                          .equatable();
    AnyView button =
        Button(
            [select, row] {
                if (select) select(row);
            },
            content)
            .buttonStyle(CustomChannelButtonStyle{})
            // Built as it opens: the row is not redrawn when the stores change.
            .contextMenu(std::function<std::vector<AnyView>()>([row] { return channelContextMenuItems(row); }))
            .accessibilityIdentifier("channel." + channel.id.uuidString());
    if (focusedElement) button = button.focused(*focusedElement, FocusableElement::channel(channel.id));
    // A copy of the state handle, so that the change handler below can write to it later.
    auto highlight = highlightedProgram;
    return button
        .onChange(isRowFocused(),
                  [highlight](bool focused) {
                      // Losing focus puts the highlight back on the current programme, so a row
                      // that was left on another programme starts from the current one when focus
                      // returns.
                      if (!focused) highlight = ProgramFocusTarget::current;
                  })
        .opacity(isHidden ? 0.45 : 1.0)
        // The row's focus look is its content's frame; no platform focus lift.
        .environment<FocusEffectDisabledKey>(true);
}

AnyView ModernChannelListSection::body() const {
    // A missing list is treated as an empty one, so the code below can use it without further
    // checks.
    const auto list = channels ? channels : std::make_shared<const std::vector<Channel>>();
    const auto prefs = userPreferences.get();
    const std::optional<foundation::UUID> firstId =
        list->empty() ? std::nullopt : std::optional<foundation::UUID>(list->front().id);
    const std::optional<foundation::UUID> selectedId =
        selectedChannel ? std::optional<foundation::UUID>(selectedChannel->id) : std::nullopt;
    const double bottomInset = channelRowBottomInset(prefs->tvosChannelRowSpacingPreference.get());
    const bool hero = prefs->useChannelHeroMode.get();
    const auto hidden = prefs->hiddenChannelIds.get();
    // The row builder runs later, as rows come into view, so it works on a copy of the section and
    // on the values read above.
    auto self = *this;
    return ScrollViewReader([=](const ScrollViewProxy& proxy) {
               AnyView rows = ForEach(
                   list, [](const Channel& c) { return ID(c.id.uuidString()); },
                   [=](const Channel& channel) {
                       // Only the first row gets a top inset, of 20. For the rest the gap is the
                       // bottom inset of the row above, so the default spacing leaves 6 between
                       // two rows.
                       const bool first = firstId && *firstId == channel.id;
                       AnyView row = AnyView(ModernChannelRow{
                                                 channel, self.focusedElement, self.onChannelSelect,
                                                 self.onEPGRequested, self.onMoveToCategories, self.onSelectNextProgram,
                                                 selectedId && *selectedId == channel.id, first,
                                                 self.alwaysExpandOnFocus, hero, hidden.count(channel.id) > 0})
                                         .equatable();
                       // Only the callback is copied into the appear handler, not the whole
                       // section.
                       auto appear = self.onChannelAppear;
                       return row
                           .onAppear([appear, channel] {
                               if (appear) appear(channel);
                           })
                           .padding(EdgeInsets{first ? 20.0 : 0.0, 8, bottomInset, 12});
                   });
               // A plain list whose rows take exactly their own height and insets: a lazy column.
               return ScrollView(LazyVStack(VStackOptions{HorizontalAlignment::leading, 0.0}, {rows}))
                   .accessibilityIdentifier("channelList")
                   .onAppear([proxy, selectedId] {
                       // The text form of the ID must match the one given to the rows above, or
                       // the scroll finds no target. Without a selection the list stays at the
                       // top.
                       if (selectedId) proxy.scrollTo(ID(selectedId->uuidString()), UnitPoint::center());
                   });
           })
        .allowsHitTesting(!isSidebarOpen)
        .disabled(isSidebarOpen);
}

}  // namespace orvane
