/*
 * Builds the compact guide panel: a header and category chips above a lazily built channel list.
 * Choosing a chip writes the category binding and then tells the view model, whose channel list
 * the panel draws. A timeline passes one date down through the list to the rows, which derive the
 * programme shown and its progress from it. Rows are compared before being rebuilt, so their
 * equality operator decides which changes become visible. Choosing a row informs the model first
 * and then the caller's handler.
 */
#include "app/views/livetv/live_tv_compact_guide_overlay.h"

#include <algorithm>
#include <chrono>

#include "app/services/guide/epg_program_display.h"
#include "app/views/design/adjusted_font.h"
#include "app/views/design/channel_logo_view.h"
#include "app/views/design/theme.h"
#include "app/views/livetv/channel_context_menu.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

Color white(double opacity) { return Color::white().opacity(opacity); }

const Color& liveRed() {
    static const Color c = Color::rgb(0.93, 0.29, 0.36);
    return c;
}

// The built-in default theme's palette, whatever theme the viewer picked.
const OrvaneThemePalette& defaultPalette() {
    // Built on first use and kept for the life of the process, so the returned reference stays
    // valid.
    static const OrvaneThemePalette palette(OrvaneTheme::themeForKey(std::string("default")));
    return palette;
}

AnyView font(AnyView view, double size, FontWeight weight) { return orvaneCustomFont(view, size, weight); }

bool contains(const std::vector<foundation::UUID>& ids, const foundation::UUID& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

AnyView LiveTVCompactRowButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const {
    return configuration.label.opacity(configuration.isPressed ? 0.6 : 1.0)
        .animation(Animation::easeInOut(0.15), configuration.isPressed);
}

// ---- row

bool LiveTVCompactChannelRow::operator==(const LiveTVCompactChannelRow& o) const {
    // The list wraps rows in `equatable()`, so this decides whether a row is rebuilt. Comparing
    // `now` lets a timeline tick refresh the progress bars; with the same date, only rows whose
    // flags or programmes differ are rebuilt. A new field that affects the drawing has to be added
    // here, or its changes can go unseen.
    return channel.id == o.channel.id && isPlaying == o.isPlaying && isHidden == o.isHidden && now == o.now &&
           channel.currentProgram == o.channel.currentProgram && channel.nextProgram == o.channel.nextProgram;
}

// Returns a reference so that `body()` can increment the counter and a reader can reset it.
std::size_t& LiveTVCompactChannelRow::buildCount() {
    static std::size_t count = 0;
    return count;
}

std::optional<EPGProgram> LiveTVCompactChannelRow::displayedProgram() const {
    // The start is inclusive and the end exclusive. With a next programme from 21:00 to 22:00, it
    // is shown from exactly 21:00; at 22:00 the choice falls back to `currentProgram`, which is
    // returned without a time check.
    if (channel.nextProgram && channel.nextProgram->startTime <= now && channel.nextProgram->endTime > now)
        return *channel.nextProgram;
    if (channel.currentProgram) return *channel.currentProgram;
    return std::nullopt;
}

double LiveTVCompactChannelRow::progress(const EPGProgram& program, foundation::Date now) {
    const double duration = program.endTime - program.startTime;
    // Written as a negated comparison so that NaN is caught along with zero and negative lengths,
    // before the division. For a 3600-second programme, 900 seconds in gives 0.25; the clamp holds
    // times outside the programme at 0 or 1.
    if (!(duration > 0)) return 0;
    return std::clamp((now - program.startTime) / duration, 0.0, 1.0);
}

AnyView LiveTVCompactChannelRow::progressBar(double fraction) const {
    const Color fill = isPlaying ? defaultPalette().primary : white(0.65);
    // The fill is measured against the width the bar is given: 0.25 of 200 points draws 50 over
    // the full-width track.
    return GeometryReader([fraction, fill](const GeometryProxy& proxy) {
        return ZStack(Alignment::leading(),
                      {Capsule().fill(white(0.18)).frame(proxy.size.width, 2),
                       Capsule().fill(fill).frame(std::max(0.0, fraction * proxy.size.width), 2)});
    });
}

AnyView LiveTVCompactChannelRow::programmeInfo() const {
    // With no programme the row shows a single placeholder line and no progress bar.
    const auto program = displayedProgram();
    if (!program)
        return font(Text("No program info").foregroundStyle(white(0.5)).lineLimit(1), 12, FontWeight::regular);
    auto line = HStack(HStackOptions{VerticalAlignment::firstTextBaseline, 8.0},
                       // The title takes the free width (the stack's spacing keeps the gap before
                       // the times), so it is cut only when the times leave it no room.
                       {font(Text(program->title).foregroundStyle(white(0.7)).lineLimit(1), 12, FontWeight::regular)
                            .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()}),
                        font(Text(timeRangeText(*program)).monospacedDigit().foregroundStyle(white(0.5)).lineLimit(1),
                             10, FontWeight::medium)
                            .layoutPriority(1)});
    // The height is pinned to the 2 points of the capsules so the geometry reader does not claim
    // more of the row.
    return VStack(VStackOptions{HorizontalAlignment::leading, 3.0},
                  {line, progressBar(progress(*program, now)).frame(std::nullopt, 2)});
}

AnyView LiveTVCompactChannelRow::body() const {
    // Counted here because skipped rows never reach `body()`, which makes the counter a measure of
    // real rebuilds.
    ++buildCount();
    std::vector<AnyView> nameLine{
        font(Text(channel.name).foregroundStyle(white(0.92)).lineLimit(1), 14, FontWeight::semibold)};
    if (isPlaying) nameLine.push_back(Circle().fill(liveRed()).frame(6, 6).accessibilityLabel("Now Playing"));
    const std::optional<foundation::URL> logo =
        channel.logo.remoteURL ? std::optional<foundation::URL>(*channel.logo.remoteURL) : std::nullopt;
    // One shape serves the background, the border and the hit area, so the tappable region matches
    // the visible card, gaps included.
    const Shape shape = RoundedRectangle(12, RoundedCornerStyle::continuous);
    auto label =
        HStack(HStackOptions{VerticalAlignment::center, 12.0},
               {AnyView(ChannelLogoView{logo, channel.name, {46, 30}})
                    .clipShape(RoundedRectangle(4, RoundedCornerStyle::continuous)),
                // The text column takes the row's free width, so a title is cut only when the
                // row itself is too narrow for it.
                VStack(VStackOptions{HorizontalAlignment::leading, 3.0},
                       {HStack(HStackOptions{VerticalAlignment::center, 8.0}, nameLine), programmeInfo()})
                    .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()})})
            .padding(EdgeInsets{8, 12, 8, 12})
            .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
            .background(Shape(shape).fill(isPlaying ? Color::rgb(0.15, 0.35, 0.55).opacity(0.45) : white(0.06)))
            .overlay(Shape(shape).stroke(isPlaying ? defaultPalette().primary.opacity(0.6) : white(0.1), 1))
            .contentShape(shape);
    // A hidden channel is dimmed but can still be selected, and its context menu stays available.
    return Button(onSelect, label)
        .buttonStyle(LiveTVCompactRowButtonStyle{})
        .opacity(isHidden ? 0.45 : 1.0)
        .contextMenu(channelContextMenuItems(channel));
}

// ---- panel

void LiveTVCompactGuideOverlay::selectCategory(const Category& category) const {
    // Titles act as the category's identity, here and in the chips. Pressing the active chip
    // returns early, so the model is not asked to select the same category again. For a new one
    // the binding is set first, so the chip highlight does not wait for the model.
    if (category.title == activeCategory.get().title) return;
    activeCategory.set(category);
    viewModel->selectCategory(category);
}

AnyView LiveTVCompactGuideOverlay::header() const {
    // The visible circle is 36 points, while the outer 44-point frame with a rectangular content
    // shape enlarges the area that takes a press.
    auto close = Button(onClose, Image::system("xmark")
                                     .font(Font::system(15, FontWeight::semibold))
                                     .foregroundStyle(Color::white())
                                     .frame(36, 36)
                                     .background(Circle().fill(white(0.14)))
                                     .frame(44, 44)
                                     .contentShape(Rectangle()))
                     .buttonStyle(LiveTVCompactRowButtonStyle{})
                     .accessibilityLabel("Close");
    std::vector<AnyView> items{close, font(Text("TV Guide").foregroundStyle(white(0.92)), 16, FontWeight::semibold),
                               Spacer(0)};
    const auto channels = viewModel->selectedCategoryChannels();
    // The count is left out for both a missing and an empty list, so no "0" appears while channels
    // load.
    if (channels && !channels->empty()) {
        const auto count = std::to_string(channels->size());
        items.push_back(font(Text(count).monospacedDigit().foregroundStyle(white(0.5)), 12, FontWeight::medium)
                            .accessibilityLabel(count + " channels"));
    }
    return HStack(HStackOptions{VerticalAlignment::center, 12.0}, items).padding(EdgeInsets{4, 12, 0, 12});
}

AnyView LiveTVCompactGuideOverlay::categoryChip(const Category& category) const {
    // The highlight follows the binding, not the model's own selection. Being active also outranks
    // being hidden: an active hidden chip keeps the eye icon but gets full white text.
    const bool active = category.title == activeCategory.get().title;
    const auto hiddenTitles = userPreferences->hiddenCategories();
    const bool hidden = std::find(hiddenTitles.begin(), hiddenTitles.end(), category.title) != hiddenTitles.end();
    std::vector<AnyView> label;
    if (hidden) label.push_back(Image::system("eye.slash.fill").font(Font::system(10, FontWeight::semibold)));
    // Chips in the scrolling bar keep their whole title.
    label.push_back(font(Text(category.title).lineLimit(1), 13, active ? FontWeight::semibold : FontWeight::medium)
                        .fixedSize(true, false));
    const Shape capsule = Capsule(RoundedCornerStyle::continuous);
    // The button action runs after this call has returned, so it captures a copy of the view
    // instead of `this`.
    auto self = *this;
    return Button([self, category] { self.selectCategory(category); },
                  HStack(HStackOptions{VerticalAlignment::center, 4.0}, label)
                      .foregroundStyle(active ? Color::white() : white(hidden ? 0.5 : 0.82))
                      .padding(EdgeInsets{8, 12, 8, 12})
                      .frame(FlexFrame{.minHeight = 36})
                      .background(active ? Shape(capsule).fill(defaultPalette().highlightGradient)
                                         : Shape(capsule).fill(white(0.1)))
                      .overlay(Shape(capsule).stroke(white(active ? 0.2 : 0.08), 1))
                      .contentShape(capsule))
        .buttonStyle(LiveTVCompactRowButtonStyle{})
        .id(ID(category.title));
}

AnyView LiveTVCompactGuideOverlay::categoryBar() const {
    auto self = *this;
    return ScrollViewReader([self](const ScrollViewProxy& proxy) {
        std::vector<AnyView> chips;
        for (const auto& category : self.categories) chips.push_back(self.categoryChip(category));
        // Chips use their title as view id, so this same string is the scroll target.
        const auto title = self.activeCategory.get().title;
        return ScrollView(
                   ScrollAxes::horizontal,
                   HStack(HStackOptions{VerticalAlignment::center, 8.0}, chips).padding(EdgeInsets{8, 12, 8, 12}),
                   false)
            .onAppear([proxy, title] {
                // Centres the active chip when the bar appears; choosing another chip later does
                // not scroll the bar. An empty title has no chip to aim for.
                if (!title.empty()) proxy.scrollTo(ID(title), UnitPoint::center());
            });
    });
}

AnyView LiveTVCompactGuideOverlay::channelList(foundation::Date now) const {
    const auto channels = viewModel->selectedCategoryChannels();
    // The mini player's channel takes precedence, and the selected channel is used only when there
    // is none. If both are missing, no row is marked as playing.
    auto playing = viewModel->miniPlayerChannel();
    if (!playing) playing = viewModel->selectedChannel();
    const std::optional<foundation::UUID> playingId = playing ? std::optional(playing->id) : std::nullopt;
    // Fetched once per list build and captured by the row builder, so rows do not each ask the
    // store for it.
    const auto hidden = userPreferences->hiddenChannelIds();
    auto model = viewModel.get();
    auto select = selectChannel;
    auto row = [model, select, playingId, hidden, now](const Channel& channel) {
        // The values are positional and must follow the field order of `LiveTVCompactChannelRow`;
        // `isPlaying` and `isHidden` are both `bool`, so swapping them would still compile.
        LiveTVCompactChannelRow r{channel, playingId && *playingId == channel.id, contains(hidden, channel.id), now,
                                  [model, select, channel] {
                                      // The model is told before the handler runs, and is told
                                      // even when no handler is set.
                                      model->rememberTuneInCategory(channel);
                                      if (select) select(channel);
                                  }};
        // Guide data is requested as a row appears in the lazy stack, so scrolling drives the
        // requests instead of the whole category being asked for at once.
        return AnyView(r).equatable().onAppear([model, channel] { model->requestGuideForVisibleChannel(channel); });
    };
    auto list = channels ? ForEach(
                               channels, [](const Channel& c) { return c.id; }, row)
                         : EmptyView();
    // The category title is the scroll view's identity, so switching category makes a new scroll
    // view that starts at the top instead of keeping the old offset.
    return ScrollView(
               ScrollAxes::vertical,
               LazyVStack(VStackOptions{HorizontalAlignment::center, 4.0}, {list}).padding(EdgeInsets{8, 12, 8, 12}),
               true)
        .id(ID(viewModel->selectedCategoryTitle().value_or("none")));
}

AnyView LiveTVCompactGuideOverlay::content() const {
    const auto channels = viewModel->selectedCategoryChannels();
    // The spinner replaces the list only when there is nothing to show; a reload with channels
    // already present leaves them on screen.
    if (viewModel->isLoadingChannels() && (!channels || channels->empty()))
        return ProgressView().tint(Color::white()).frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity});
    auto self = *this;
    // The timeline wraps the list alone, so its 30-second tick does not rebuild the header or
    // chips. All rows built in one pass share its date.
    return TimelineView(std::chrono::seconds(30), [self](const TimelineContext& context) {
        return self.channelList(foundation::Date::fromTimeIntervalSinceReferenceDate(context.date));
    });
}

AnyView LiveTVCompactGuideOverlay::body() const {
    // The callback is copied so the appearance handler does not depend on this struct, and it may
    // be empty.
    auto opened = onOpened;
    return VStack(VStackOptions{HorizontalAlignment::center, 0.0},
                  {header(), categoryBar(), Divider().overlay(ColorView(white(0.12))), content()})
        .onAppear([opened] {
            if (opened) opened();
        });
}

}  // namespace orvane
