/*
 * Draws the Live TV screen from the state held in LivePreviewModel. Screen::body() chooses one of
 * three pictures: the player while a channel is playing, a status message until the playlist is
 * ready, and otherwise the category chips, the channel rows and, with a row selected, its detail
 * panel. The helpers above it build those pieces from the values passed to them and keep no state
 * of their own. Button actions write selectedCategory, selectedRow and playingChannel back to the
 * model, which Screen observes, so a press takes effect through the next body().
 */
#include "app/program/live_preview_screen.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

#include "app/views/design/design_tokens.h"
#include "app/views/design/theme.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/url.h"
#include "platform/ui/images/remote_image.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;
using Model = LivePreviewModel;

namespace {

// Formats in the machine's local time zone on a 24-hour clock, so five past eight in the evening
// reads 20:05. The eight-byte buffer has room for those five characters and the terminator.
std::string clockText(foundation::Date d) {
    std::time_t t = static_cast<std::time_t>(d.timeIntervalSince1970());
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[8];
    std::strftime(buffer, sizeof buffer, "%H:%M", &tm);
    return buffer;
}

std::string timeRange(const Model::Programme& p) { return clockText(p.start) + "–" + clockText(p.end); }

// The share of the programme that has passed, from 0 to 1. One that runs from 20:00 to 21:00 gives
// 900 / 3600 = 0.25 at 20:15; the clamp gives 0 before the start and 1 after the end.
double progressOf(const Model::Programme& p) {
    const double now = dispatch::clock().wallSecondsSinceReferenceDate();
    const double length = p.end.timeIntervalSinceReferenceDate() - p.start.timeIntervalSinceReferenceDate();
    // An end at or before the start has no meaningful share, and a zero length would divide by
    // zero.
    if (length <= 0) return 0;
    return std::clamp((now - p.start.timeIntervalSinceReferenceDate()) / length, 0.0, 1.0);
}

// How far a programme has run, as a thin bar.
AnyView progressBar(double fraction, double width) {
    // The filled part lies over the track from its leading edge. It is at least 4 wide, the same
    // as its height, so a programme that has just begun still shows a dot: a width of 280 gives 70
    // at fraction 0.25, but 4 at fraction 0.
    return Capsule()
        .fill(OrvaneColors::fillProminent())
        .frame(width, 4)
        .overlay(Capsule().fill(OrvaneThemePalette::current().accent).frame(std::max(4.0, width * fraction), 4),
                 Alignment::leading());
}

AnyView logo(const std::shared_ptr<images::ImagePipeline>& pipeline, const std::optional<std::string>& address,
             double size) {
    std::optional<foundation::URL> url;
    // Without an address the url stays empty. The frame has the same size either way, so names
    // line up in rows with and without a logo.
    if (address) url = foundation::URL::fromString(*address);
    images::RemoteImageOptions options;
    options.contentMode = ContentMode::fit;
    // The symbol scales with the box: 25.6 for the 64 logo of a row, 64 for the 160 logo of the
    // detail panel.
    options.placeholder =
        ZStack({RoundedRectangle(10).fill(OrvaneColors::fillSubtle()),
                Image::system("tv").font(Font::system(size * 0.4)).foregroundStyle(OrvaneColors::textTertiary())});
    return RemoteImage(pipeline, url, options).frame(size, size).clipShape(RoundedRectangle(10));
}

// An empty category stands for no filter and gets the title "All"; the same empty value is what a
// press writes to the model.
AnyView chip(const std::shared_ptr<Model>& model, std::optional<std::string> category, bool selected) {
    std::string title = category.value_or("All");
    AnyView label = Text(title)
                        .font(OrvaneFonts::semibold18())
                        .foregroundStyle(selected ? OrvaneColors::actionPrimaryText() : OrvaneColors::textPrimary())
                        .padding(EdgeInsets{8, 18, 8, 18})
                        .background(selected ? OrvaneColors::actionPrimaryFill() : OrvaneColors::chipFill(), Capsule());
    return buttonStyle(Button(
                           [model, category] {
                               // The selected row is a position in the visible list, so it is
                               // cleared along with the change of category: kept, it could point
                               // at a different channel in the new list.
                               model->selectedCategory = category;
                               model->selectedRow = std::nullopt;
                           },
                           label),
                       plainButtonStyle())
        .accessibilityLabel(title);
}

AnyView channelRow(const std::shared_ptr<Model>& model, const std::shared_ptr<images::ImagePipeline>& pipeline,
                   const Model::Row& row, std::size_t index, bool selected) {
    std::vector<AnyView> lines;
    lines.push_back(
        Text(row.name).font(OrvaneFonts::semibold20()).foregroundStyle(OrvaneColors::textPrimary()).lineLimit(1));
    // The current and the next programme are tested separately, so a row can say it has no guide
    // information for now and still name what comes next.
    if (row.now) {
        lines.push_back(Text("Now  " + row.now->title + "  ·  " + timeRange(*row.now))
                            .font(OrvaneFonts::regular18())
                            .foregroundStyle(OrvaneColors::textSecondary())
                            .lineLimit(1));
        lines.push_back(progressBar(progressOf(*row.now), 280));
    } else {
        lines.push_back(
            Text("No guide information").font(OrvaneFonts::regular18()).foregroundStyle(OrvaneColors::textTertiary()));
    }
    if (row.next)
        lines.push_back(Text("Next  " + row.next->title + "  ·  " + clockText(row.next->start))
                            .font(OrvaneFonts::regular14())
                            .foregroundStyle(OrvaneColors::textTertiary())
                            .lineLimit(1));
    // The text column takes the free width, which pushes the category to the trailing edge. Both
    // choices of background must have the same type, so the plain fill of an unselected row is
    // written as a gradient between two equal colours.
    AnyView content =
        HStack(HStackOptions{VerticalAlignment::center, 18.0},
               {logo(pipeline, row.logoURL, 64),
                VStack(VStackOptions{HorizontalAlignment::leading, 6.0}, lines)
                    .frame(FlexFrame{.maxWidth = std::numeric_limits<Float>::infinity(),
                                     .alignment = Alignment::leading()}),
                Text(row.category).font(OrvaneFonts::medium14()).foregroundStyle(OrvaneColors::textTertiary())})
            .padding(EdgeInsets{12, 16, 12, 16})
            .background(selected ? OrvaneThemePalette::current().surfaceGradient
                                 : LinearGradient{Gradient(
                                       std::vector<Color>{OrvaneColors::fillSubtle(), OrvaneColors::fillSubtle()})},
                        RoundedRectangle(14));
    // The action captures copies of the index and the channel, since row refers to a list that is
    // local to body() and is gone by the time of a press. Setting the row as well as the channel
    // means the details are open beside the list once the player closes.
    return buttonStyle(Button(
                           [model, index, channel = row.channel] {
                               model->selectedRow = index;
                               model->playingChannel = channel;
                           },
                           content),
                       plainButtonStyle())
        .accessibilityLabel(row.name);
}

// Unlike a row, the panel shows nothing in place of a missing programme: its heading, title and
// time are left out together.
AnyView detailPanel(const std::shared_ptr<images::ImagePipeline>& pipeline, const Model::Row& row) {
    std::vector<AnyView> items;
    items.push_back(logo(pipeline, row.logoURL, 160));
    items.push_back(Text(row.name).font(OrvaneFonts::bold32()).foregroundStyle(OrvaneColors::textPrimary()));
    items.push_back(Text(row.category).font(OrvaneFonts::medium14()).foregroundStyle(OrvaneColors::textSecondary()));
    if (row.now) {
        items.push_back(Text("ON NOW").font(OrvaneFonts::medium12()).foregroundStyle(OrvaneColors::liveRed()));
        items.push_back(
            Text(row.now->title).font(OrvaneFonts::semibold20()).foregroundStyle(OrvaneColors::textPrimary()));
        items.push_back(
            Text(timeRange(*row.now)).font(OrvaneFonts::regular14()).foregroundStyle(OrvaneColors::textSecondary()));
        // 312 is the panel's width of 360 less the padding of 24 on both sides.
        items.push_back(progressBar(progressOf(*row.now), 312));
    }
    if (row.next) {
        items.push_back(Text("UP NEXT").font(OrvaneFonts::medium12()).foregroundStyle(OrvaneColors::textTertiary()));
        items.push_back(
            Text(row.next->title).font(OrvaneFonts::semibold18()).foregroundStyle(OrvaneColors::textPrimary()));
        items.push_back(
            Text(timeRange(*row.next)).font(OrvaneFonts::regular14()).foregroundStyle(OrvaneColors::textSecondary()));
    }
    // Takes up the height left over, so the items stay at the top of the panel.
    items.push_back(Spacer());
    return VStack(VStackOptions{HorizontalAlignment::leading, 10.0}, items)
        .padding(24)
        .frame(360, std::nullopt)
        .background(Material::regular, RoundedRectangle(20));
}

struct Screen {
    ObservedObject<Model> model;
    std::shared_ptr<images::ImagePipeline> images;
    // May be empty. A press on a row then still sets playingChannel, but body() goes on showing
    // the list with the details.
    ChannelPlayerBuilder player;
    // Which channel row has focus: the first one once the list is there, so the arrow keys start in
    // the list (not in the tab bar, which is all there is to focus while the playlist loads).
    FocusState<std::optional<std::size_t>> rowFocus;

    // The order of the checks matters: a playing channel comes before the phase, so the player
    // stays up whatever the phase is, and the list is built only once the phase is ready.
    AnyView body() const {
        const auto m = model.get();
        // Calling an empty std::function throws, so the builder is tested before the channel. The
        // exit command clears playingChannel alone; selectedRow is kept for the return to the
        // list.
        if (player) {
            if (auto channel = m->playingChannel.get()) {
                return player(*channel)
                    .frame(FlexFrame{.maxWidth = std::numeric_limits<Float>::infinity(),
                                     .maxHeight = std::numeric_limits<Float>::infinity()})
                    .ignoresSafeArea()
                    .focusable()
                    .prefersDefaultFocus()
                    .onExitCommand([m] { m->playingChannel = std::nullopt; })
                    .toolbar(Visibility::hidden, ToolbarPlacement::tabBar)
                    .accessibilityIdentifier("livePreview.player");
            }
        }
        AnyView background = Rectangle().fill(OrvaneThemePalette::current().pageGradient).ignoresSafeArea();
        const Model::Phase phase = m->phase.get();
        // Any phase other than ready ends here. A failure shows the status under a warning symbol,
        // the others show it under a spinner; the AnyView around each gives the two branches one
        // type.
        if (phase != Model::Phase::ready) {
            AnyView center =
                phase == Model::Phase::failed
                    ? AnyView(VStack(VStackOptions{HorizontalAlignment::center, 16.0},
                                     {Image::system("exclamationmark.triangle.fill")
                                          .font(Font::system(48))
                                          .foregroundStyle(OrvaneColors::warning()),
                                      Text(m->status.get())
                                          .font(OrvaneFonts::regular20())
                                          .foregroundStyle(OrvaneColors::textPrimary())
                                          .multilineTextAlignment(TextAlignment::center)}))
                    : AnyView(VStack(VStackOptions{HorizontalAlignment::center, 20.0},
                                     {ProgressView(), Text(m->status.get())
                                                          .font(OrvaneFonts::regular20())
                                                          .foregroundStyle(OrvaneColors::textSecondary())}));
            return ZStack({background, center.padding(40)});
        }

        std::vector<AnyView> chips;
        // With no category selected, the "All" chip is the highlighted one: an empty optional
        // never equals a category's name, so no other chip matches.
        chips.push_back(chip(m, std::nullopt, !m->selectedCategory.get()));
        for (const auto& c : *m->categories.snapshot()) chips.push_back(chip(m, c, m->selectedCategory.get() == c));

        // Rows and selection are read once, so the highlight in the list and the detail panel are
        // worked out from the same values.
        const auto rows = m->visibleRows();
        const auto selected = m->selectedRow.get();
        std::vector<AnyView> list;
        // The index serves as the row's focus tag, its highlight test and the value a press
        // stores, so the three must keep to the same numbering. With nothing selected the
        // comparison is false even for row 0.
        for (std::size_t i = 0; i < rows.size(); ++i)
            list.push_back(focused(channelRow(m, images, rows[i], i, selected == i), rowFocus, i));

        AnyView header = HStack(
            HStackOptions{VerticalAlignment::firstTextBaseline, 16.0},
            {Text("Live TV").font(OrvaneFonts::bold40()).foregroundStyle(OrvaneColors::textPrimary()),
             Text(m->playlistName.get()).font(OrvaneFonts::regular18()).foregroundStyle(OrvaneColors::textSecondary()),
             Spacer(),
             Text(m->status.get()).font(OrvaneFonts::regular14()).foregroundStyle(OrvaneColors::textTertiary())});
        AnyView listColumn = VStack(VStackOptions{HorizontalAlignment::leading, 20.0},
                                    {header, HStack(HStackOptions{VerticalAlignment::center, 10.0}, chips),
                                     ScrollView(VStack(VStackOptions{HorizontalAlignment::leading, 12.0}, list))
                                         .onAppear([focus = rowFocus, any = !rows.empty()] {
                                             // Tag 0 exists only if there is a first row, so an
                                             // empty list leaves the focus alone.
                                             if (any) focus = std::size_t{0};
                                         })});
        std::vector<AnyView> columns{listColumn};
        // The stored index can outlast the list it was taken from: with 5 stored and three rows
        // left, the panel is dropped instead of reading past the end.
        if (selected && *selected < rows.size()) columns.push_back(detailPanel(images, rows[*selected]));
        return ZStack(
            {background,
             HStack(HStackOptions{VerticalAlignment::top, 24.0}, columns).padding(EdgeInsets{32, 40, 32, 40})});
    }
};

}  // namespace

AnyView LivePreviewScreen(std::shared_ptr<LivePreviewModel> model, std::shared_ptr<images::ImagePipeline> images,
                          ChannelPlayerBuilder player) {
    return AnyView(Screen{ObservedObject<Model>(std::move(model)), std::move(images), std::move(player)});
}

}  // namespace orvane
