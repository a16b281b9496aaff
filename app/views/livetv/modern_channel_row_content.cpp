/*
 * Draws one channel row and decides which programmes it shows and when it grows. The body rebuilds
 * the content every 30 seconds and hands focus changes to focusChanged. The content picks the two
 * programmes for that instant and sizes the name from the channel column width. A focus gain
 * starts a delayed task that sets isExpandedAfterDelay, which the content reads back through
 * isExpanded. The next focus change or the row's disappearance cancels a task that is still
 * waiting.
 */
#include "app/views/livetv/modern_channel_row_content.h"

#include <algorithm>
#include <chrono>

#include "app/views/design/adjusted_font.h"
#include "app/views/design/channel_logo_view.h"
#include "app/views/design/theme.h"
#include "app/views/livetv/program_card_view.h"
#include "platform/dispatch/sleep.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

double seconds(const foundation::Date& d) { return d.timeIntervalSinceReferenceDate(); }

// Shared by every row.
const Color& focusedFill() {
    static const Color c = Color::white().opacity(0.14);
    return c;
}
const Color& idleFill() {
    static const Color c = Color::white().opacity(0.05);
    return c;
}
const LinearGradient& emptyCardGradient() {
    static const LinearGradient g{
        Gradient(std::vector<Color>{Color::rgb(0.12, 0.12, 0.16), Color::rgb(0.08, 0.08, 0.12)}),
        UnitPoint::topLeading(), UnitPoint::bottomTrailing()};
    return g;
}

AnyView liveBadge() {
    return HStack(HStackOptions{VerticalAlignment::center, 4.0},
                  {Circle().fill(Color::red()).frame(6, 6),
                   orvaneCustomFont(Text("LIVE"), 10, FontWeight::bold).foregroundStyle(Color::white())})
        .padding(EdgeInsets{4, 8, 4, 8})
        .background(Capsule(RoundedCornerStyle::continuous).fill(Color::black().opacity(0.6)));
}

}  // namespace

// The next programme is tested first, so it takes over the current card once it starts, even if
// the guide has the old one still running. With current from -1200 to 600 and next from -60 to 900
// around now, next becomes current and the next slot stays empty.
RowProgrammes rowProgrammes(const Channel& channel, double now) {
    RowProgrammes out;
    const auto& next = channel.nextProgram;
    if (next && seconds(next->startTime) <= now && seconds(next->endTime) > now) {
        out.current = *next;
        return out;
    }
    // Past the return above, next is either still to come or over, so its end alone tells the two
    // apart. An end equal to now counts as over.
    if (next && seconds(next->endTime) > now) out.next = *next;
    const auto& current = channel.currentProgram;
    // The start is not checked: a current programme that begins in 300 seconds still fills the
    // current card.
    if (current && seconds(current->endTime) > now) out.current = *current;
    return out;
}

// A fifth of the column, held between 96 and 160: 400 gives 80 and is raised to 96, 600 gives 120,
// 1000 gives 200 and is cut to 160.
double channelNameColumnWidth(double w) {
    if (w <= 0) return 160;
    return std::clamp(w * 0.2, 96.0, 160.0);
}

// An unknown width of exactly 0 keeps the card; a negative width drops it.
bool showsNextProgramCard(double w) { return w == 0 || w >= 520; }

AnyView ModernChannelRowContent::body() const {
    // The closures run after this call has returned, so they hold a copy of the row instead of a
    // pointer to it.
    auto self = *this;
    const bool focused = isFocused.get();
    return TimelineView(std::chrono::seconds(30), [self](const TimelineContext& t) { return self.content(t.date); })
        .onChange(focused, [self](bool now) { self.focusChanged(now); });
}

AnyView ModernChannelRowContent::content(double now) const {
    const auto& palette = OrvaneThemePalette::current();
    const bool focused = isFocused.get();
    const bool expanded = isExpanded();
    const double columnWidth = channelColumnWidth.get();
    const RowProgrammes programmes = rowProgrammes(channel, now);
    const bool showNext = showsNextProgramCard(columnWidth);

    // The expanded flag, not focus, goes in as the card's isRowFocused, so a card grows from 84 to
    // 130 and gets its three description lines only after the delay. Loading and error are fixed
    // off, which leaves the programme and empty phases.
    auto makeCard = [&](const std::optional<EPGProgram>& program, bool highlighted, const char* emptyTitle) {
        return ProgramCardView{program,
                               expanded,
                               highlighted,
                               false,
                               std::nullopt,
                               emptyTitle,
                               130,
                               84,
                               palette.highlightGradient,
                               palette.surfaceGradient,
                               emptyCardGradient(),
                               expanded ? 3 : 0};
    };
    std::vector<AnyView> cards{
        AnyView(
            makeCard(programmes.current, focused && highlightedProgram == ProgramFocusTarget::current, "No Program"))
            .equatable()};
    if (showNext) {
        AnyView next = AnyView(makeCard(programmes.next, focused && highlightedProgram == ProgramFocusTarget::next,
                                        "No Next Program"))
                           .equatable();
        // The card is a button only with both a programme and a callback; otherwise a tap on it
        // falls through to the row. The action keeps copies because it outlives these locals.
        if (programmes.next && onSelectNextProgram) {
            auto action = onSelectNextProgram;
            auto program = *programmes.next;
            auto row = channel;
            next = Button([action, program, row] { action(program, row); }, next)
                       .buttonStyle(plainButtonStyle())
                       .accessibilityIdentifier("nextProgramCard");
        }
        cards.push_back(next);
    }

    std::optional<foundation::URL> logoURL;
    if (channel.logo.remoteURL) logoURL = *channel.logo.remoteURL;
    AnyView name = orvaneCustomFont(Text(channel.name), 18, focused ? FontWeight::bold : FontWeight::semibold)
                       .foregroundStyle(Color::white().opacity(focused ? 1 : 0.86))
                       .lineLimit(2)
                       .minimumScaleFactor(0.6)
                       .frame(channelNameColumnWidth(columnWidth), 84, Alignment::leading())
                       .shadow(focused ? Color::black().opacity(0.35) : Color::clear(), 2, 0, focused ? 1 : 0);

    // Focus wins over playing for the fill, while playing wins over focus for the border, so a
    // focused playing row shows both.
    Color fill = focused ? focusedFill() : (isCurrentlyPlaying ? palette.highlightEnd.opacity(0.35) : idleFill());
    Color border = isCurrentlyPlaying ? palette.primary.opacity(0.6) : Color::white().opacity(focused ? 0.28 : 0.12);
    const Float borderWidth = isCurrentlyPlaying ? 2 : 1;
    const Shape frameShape = RoundedRectangle(18, RoundedCornerStyle::continuous);

    return HStack(HStackOptions{VerticalAlignment::top, 10.0},
                  {AnyView(ChannelLogoView{logoURL, channel.name, Size{58, 33}}).frame(std::nullopt, 84), name,
                   HStack(HStackOptions{VerticalAlignment::center, 8.0}, cards)})
        .padding(EdgeInsets{12, 22, expanded ? 20.0 : 8.0, 22})
        .background(Shape(frameShape)
                        .fill(fill)
                        .overlay(Shape(frameShape).stroke(border, borderWidth))
                        .animation(Animation::easeInOut(0.18), focused))
        .overlay(If(isCurrentlyPlaying,
                    [] {
                        return liveBadge().padding(EdgeInsets{8, 0, 0, 16});
                    }),
                 Alignment::topTrailing())
        .clipped()
        // A row that goes while its expansion waits drops the wait.
        .onDisappear([task = expansionDelayTask] {
            if (const auto& pending = task.get()) pending->cancel();
        });
}

void ModernChannelRowContent::focusChanged(bool focused) const {
    // Cancelling comes before every branch, so a wait from an earlier focus can't expand the row
    // after focus has left or restarted.
    if (const auto& pending = expansionDelayTask.get()) pending->cancel();
    if (!showDescription) {
        isExpandedAfterDelay = false;
        return;
    }
    if (!focused) {
        withAnimation(Animation::easeOut(0.15), [&] { isExpandedAfterDelay = false; });
        return;
    }
    // The task captures the state handle by value and not this row value, which may be gone when
    // the sleep ends.
    auto expanded = isExpandedAfterDelay;
    expansionDelayTask = dispatch::spawn(dispatch::mainExecutor(), [expanded]() -> dispatch::Task<void> {
        try {
            co_await dispatch::sleep(std::chrono::milliseconds(500));
        } catch (const dispatch::CancellationError&) {
            co_return;
        }
        // Cancellation can also arrive after the sleep has finished but before this resumes, when
        // nothing is thrown.
        if (dispatch::isCancelled()) co_return;
        withAnimation(Animation::spring(0.3, 0.8, 0), [&] { expanded = true; });
    });
}

}  // namespace orvane
