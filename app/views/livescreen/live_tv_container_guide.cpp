/*
 * Builds the live screen's channel list, its programme guide and its backdrop. The list puts a
 * header over the category browse panel and queues a try at placing focus when it appears and
 * whenever its first row changes, until a row or some other control holds it. The guide builds its
 * own rows from the same view model and reports choices and exits through the callbacks it was
 * given; its Exit button and the screen's back trigger end in the same one.
 */
#include "app/views/livescreen/live_tv_container_guide.h"

#include <algorithm>
#include <limits>

#include "app/views/design/theme.h"
#include "app/views/livescreen/live_tv_browsing_adapter.h"
#include "app/views/livetv/category_browse_panel.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

constexpr Float kGuideUnbounded = std::numeric_limits<Float>::infinity();
// Bounds how many channels the full guide considers, since its rows are all built at once in a
// plain stack.
constexpr std::size_t kGuideRowLimit = 200;
// The widest the category column gets; the list's body gives it less in a narrow strip.
constexpr double kGuideCategoriesWidth = 300;

// Takes the selected category's channels or, when that list is empty, all channels less the hidden
// and adult ones. The cut comes after that filter, so channels left out do not use up the limit:
// 350 channels left after filtering become the first 200.
std::vector<Channel> guideChannels(const LiveTVViewModel& model) {
    auto channels = model.selectedCategoryChannels.get();
    if (channels.empty()) channels = model.filterHiddenAndAdultChannels(*model.channels.snapshot());
    if (channels.size() > kGuideRowLimit) channels.resize(kGuideRowLimit);
    return channels;
}

AnyView guideRow(const Channel& c, bool isSelected, std::function<void()> action, const std::string& identifier) {
    std::vector<AnyView> lines{Text(c.name)
                                   .font(Font::system(17, FontWeight::semibold))
                                   .foregroundStyle(Color::white().opacity(0.92))
                                   .lineLimit(1)};
    // The second line is there only while a programme is known, so a row without one is a single
    // line and not a line with a gap under it.
    if (c.currentProgram)
        lines.push_back(Text(c.currentProgram->title)
                            .font(Font::system(14))
                            .foregroundStyle(Color::white().opacity(0.6))
                            .lineLimit(1));
    AnyView look = HStack(HStackOptions{VerticalAlignment::center, 12.0},
                          {RoundedRectangle(6, RoundedCornerStyle::continuous)
                               .fill(Color::white().opacity(0.12))
                               .frame(44, 44)
                               .overlay(Text(c.name.empty() ? std::string("?") : c.name.substr(0, 1))
                                            .font(Font::system(18, FontWeight::bold))
                                            .foregroundStyle(Color::white().opacity(0.8))),
                           VStack(VStackOptions{HorizontalAlignment::leading, 2.0}, lines), Spacer()})
                       .padding(EdgeInsets{8, 16, 8, 16})
                       .background(isSelected ? Color::white().opacity(0.14) : Color::clear(),
                                   RoundedRectangle(10, RoundedCornerStyle::continuous))
                       .contentShape(Rectangle());
    // The rectangular content shape set above makes the whole row take the press, including the
    // empty stretch the Spacer leaves.
    return buttonStyle(Button(std::move(action), look), plainButtonStyle()).accessibilityIdentifier(identifier);
}

}  // namespace

// The order of the checks decides who wins: the row that played last, then focus already held
// outside the category column, then the first row. With rows A, B and C where B played last, focus
// goes to B even if a category or A holds it. False means nothing was settled, and body tries
// again when the first row changes.
bool LiveTVContainerGuideList::placeInitialFocus() const {
    if (!focusedElement) return false;
    const auto current = focusedElement->get();
    // The search for the played row and the fall back to the first one use the same snapshot, so
    // both speak of one list.
    const auto snapshot = viewModel->selectedCategoryChannels.snapshot();
    // Back from the player, the row of the channel that played takes focus, wherever the closing
    // player left it (its focused control goes, and the first row would inherit the focus).
    if (const auto played = LiveTVBrowsingAdapter::forModel(viewModel.get())->lastPlayedChannelId())
        for (const auto& c : *snapshot)
            if (c.id == *played) {
                focusedElement->set(FocusableElement::channel(c.id));
                return true;
            }
    // Focus the user (or the screen) put on a row, the player or a menu stays where it is; the
    // category column only holds it until the rows are there.
    if (current && !current->as<FocusableElement::Category>()) return true;
    // Without rows there is nothing to focus. Returning false leaves initialFocusPlaced unset, so
    // the rows still get focus when they arrive late.
    if (snapshot->empty()) return false;
    focusedElement->set(FocusableElement::channel(snapshot->front().id));
    return true;
}

AnyView LiveTVContainerGuideList::body() const {
    auto model = viewModel.get();
    auto browsing = LiveTVBrowsingAdapter::forModel(model);
    std::vector<AnyView> header;
    const std::string title = activePlaylistDisplay ? activePlaylistDisplay->first : std::string("Live TV");
    header.push_back(Text(title).font(Font::system(24, FontWeight::bold)).foregroundStyle(Color::white()).lineLimit(1));
    if (activePlaylistDisplay && !activePlaylistDisplay->second.empty())
        header.push_back(Text(activePlaylistDisplay->second)
                             .font(Font::system(11, FontWeight::semibold))
                             .foregroundStyle(Color::white().opacity(0.8))
                             .padding(EdgeInsets{3, 6, 3, 6})
                             .background(Color::white().opacity(0.15), Capsule()));
    header.push_back(Spacer());
    // The button exists only when the screen supplied a way into the guide, so a press has
    // something to call.
    if (enterEPGMode)
        header.push_back(buttonStyle(Button("Guide", "calendar", enterEPGMode), plainButtonStyle())
                             .foregroundStyle(Color::white().opacity(0.85))
                             .accessibilityIdentifier("liveGuide.enterEPG"));

    // The panel browses through the adapter of this same model, which is also where
    // placeInitialFocus asks for the channel that played last.
    LiveTVCategoryBrowsePanel panel;
    panel.viewModel = std::shared_ptr<LiveTVBrowsing>(browsing);
    panel.focusedElement = focusedElement;
    panel.activeCategory = activeCategory;
    panel.showSidebar = showSidebar;
    panel.isVideoPlaying = isVideoPlaying;
    panel.categories = model->categoriesWithRecent.get();
    panel.selectChannel = selectChannel;
    panel.enterEPGMode = enterEPGMode;
    panel.userPreferences = browsing->listPreferences();
    panel.reminders = reminders;

    const auto channels = model->selectedCategoryChannels.snapshot();
    // Serves as the key for onChange below. It goes from nothing to an id when rows arrive after
    // the list, which starts another try at focus; a change further down the list leaves it alone.
    const std::optional<foundation::UUID> firstId =
        channels->empty() ? std::nullopt : std::optional<foundation::UUID>(channels->front().id);
    // The queued task runs after body has returned, so it works on its own copy of the view.
    auto self = *this;
    // After the render that put the rows in place, so the focus move finds them.
    auto place = [self] {
        // The flag is read when the task runs, not when it is queued. If appearing and a new first
        // row each queue one, the second finds focus placed and does not pull it back from where
        // the user has moved since.
        dispatch::mainExecutor().enqueue([self] {
            if (!self.initialFocusPlaced.get() && self.placeInitialFocus()) self.initialFocusPlaced = true;
        });
    };
    return VStack(VStackOptions{HorizontalAlignment::leading, 0.0},
                  {HStack(HStackOptions{VerticalAlignment::center, 8.0}, header).padding(EdgeInsets{12, 24, 4, 24}),
                   GeometryReader([panel](const GeometryProxy& proxy) {
                       // A narrow strip (the portrait guide) leaves the rows most of the width.
                       auto sized = panel;
                       // A width of 1280 gives min(300, 384), so 300; a width of 600 gives 180.
                       // The share takes over below 1000.
                       sized.categoriesWidth = std::min<double>(kGuideCategoriesWidth, 0.3 * proxy.size.width);
                       return AnyView(std::move(sized));
                   })})
        .frame(FlexFrame{.maxWidth = kGuideUnbounded, .maxHeight = kGuideUnbounded, .alignment = Alignment::top()})
        .onAppear(place)
        .onChange(firstId, [place](const std::optional<foundation::UUID>&) { place(); })
        .accessibilityIdentifier("liveGuide.list");
}

AnyView LiveTVContainerFullGuide::body() const {
    std::vector<AnyView> rows;
    rows.push_back(
        HStack(
            HStackOptions{VerticalAlignment::center, 12.0},
            {buttonStyle(Button("Categories", "sidebar.left", onOpenSidebar), plainButtonStyle())
                 .accessibilityIdentifier("liveEPG.sidebar"),
             Text("TV Guide").font(Font::system(24, FontWeight::bold)), Spacer(),
             buttonStyle(Button("Exit", "xmark", onExit), plainButtonStyle()).accessibilityIdentifier("liveEPG.exit")})
            .foregroundStyle(Color::white())
            .padding(16));
    // The callbacks are copied into locals so that the rows' closures do not depend on this view
    // value, which may be gone by the time of a press.
    auto pick = onProgramSelect;
    for (const auto& c : guideChannels(*viewModel)) {
        // Channels with nothing on now get no row. The limit was applied before this, so 200
        // channels of which 50 have a programme show 50 rows.
        if (!c.currentProgram) continue;
        const EPGProgram p = *c.currentProgram;
        rows.push_back(guideRow(
            c, false,
            [pick, p, c] {
                if (pick) pick(p, c);
            },
            "liveEPG.programme." + c.name));
    }
    auto back = triggerBack;
    auto exit = onExit;
    return ScrollView(VStack(VStackOptions{HorizontalAlignment::leading, 4.0}, rows))
        .frame(FlexFrame{.maxWidth = kGuideUnbounded, .maxHeight = kGuideUnbounded, .alignment = Alignment::top()})
        .background(Color::rgb(0.05, 0.06, 0.1))
        .onChange(triggerBack.get(),
                  [back, exit](const bool& requested) {
                      // Setting the trigger back to false is a change as well and may bring the
                      // handler here again; this return stops it from exiting twice.
                      if (!requested) return;
                      // Reset before leaving, because onChange reacts to changes only: a trigger
                      // left at true would make the next back request go unnoticed.
                      back.set(false);
                      if (exit) exit();
                  })
        .accessibilityIdentifier("liveEPG.guide");
}

AnyView liveTVContainerBackground(bool isVisible) {
    // With a video showing the result is an empty view, so "liveBackground" cannot be found on the
    // screen either.
    if (!isVisible) return AnyView();
    const auto& palette = OrvaneThemePalette::current();
    return Rectangle()
        .fill(LinearGradient{Gradient(std::vector<Color>{palette.pageBase, palette.pageGlow}), UnitPoint::topLeading(),
                             UnitPoint::bottomTrailing()})
        .ignoresSafeArea()
        .accessibilityIdentifier("liveBackground");
}

}  // namespace orvane
