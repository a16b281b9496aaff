/*
 * Draws a single programme card and holds the time arithmetic behind its progress fill. The body
 * picks one phase, builds that phase's lines and background through card, then gives the result a
 * fixed height that depends on isRowFocused. Only the programme's background follows the clock: it
 * sits in its own 30-second timeline, so it moves on without the texts being rebuilt. The small
 * limit methods trade title, subtitle and description lines against each other to fit that height.
 */
#include "app/views/livetv/program_card_view.h"

#include <cmath>
#include <limits>

#include "app/services/guide/epg_program_display.h"
#include "app/views/design/adjusted_font.h"
#include "app/views/livetv/live_progress_background.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

constexpr Float infinity = std::numeric_limits<Float>::infinity();

// An empty subtitle counts as none. A true result also means that both the programme and its
// subtitle may be dereferenced.
bool hasSubtitle(const std::optional<EPGProgram>& p) { return p && p->subtitle && !p->subtitle->empty(); }

// Padding and corner radius scale with the font: size 11 gives 2.2 above and below, 6.05 at the
// sides and a radius of 3.3.
AnyView chip(const std::string& text, Color color, double size) {
    return orvaneCustomFont(Text(text), size, FontWeight::heavy)
        .foregroundStyle(Color::white())
        .padding(EdgeInsets{0.2 * size, 0.55 * size, 0.2 * size, 0.55 * size})
        .background(RoundedRectangle(size * 0.3, RoundedCornerStyle::continuous).fill(color));
}

AnyView card(AnyView content, double spacing, double verticalPadding, AnyView background) {
    (void)spacing;
    // The order matters: padding insets the content, the frame then grows to the space offered,
    // and the background comes last so that it fills the grown frame and not just the text.
    return content.padding(EdgeInsets{verticalPadding, 14, verticalPadding, 14})
        .frame(
            FlexFrame{.minWidth = 0, .maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .background(std::move(background));
}

}  // namespace

// The start is included and the end is not, so of two programmes that meet at now only the later
// one is on air.
bool isProgramOnAir(const EPGProgram& program, double now) {
    return program.startTime.timeIntervalSinceReferenceDate() <= now &&
           program.endTime.timeIntervalSinceReferenceDate() > now;
}

double programCardProgress(const EPGProgram& program, double now) {
    const double start = program.startTime.timeIntervalSinceReferenceDate();
    const double length = program.endTime.timeIntervalSinceReferenceDate() - start;
    // Written as a negation so that a length that is not a number is caught together with zero and
    // negative ones, before the division.
    if (!(length > 0)) return 0;
    // Capped at 1 once the programme is over. One that runs from -600 to 600 around now gives 600
    // / 1200 = 0.5.
    const double p = std::min(1.0, (now - start) / length);
    // Before the start the share is negative, for instance -300 / 600 = -0.5, and becomes 0.
    return (std::isnan(p) || p < 0) ? 0 : p;
}

AnyView programFlagChips(bool isLive, bool isNew, double fontSize) {
    if (!isLive && !isNew) return EmptyView();
    std::vector<AnyView> chips;
    if (isLive) chips.push_back(chip("LIVE", Color::rgb(0.93, 0.29, 0.36), fontSize));
    if (isNew) chips.push_back(chip("NEW", Color::rgb(0.24, 0.76, 0.44), fontSize));
    return HStack(HStackOptions{VerticalAlignment::center, fontSize / 2}, chips).fixedSize();
}

// The order also protects body: it dereferences errorMessage only in the error phase and program
// only in the programme phase, and each is known to be set there.
ProgramCardView::Phase ProgramCardView::phase() const {
    if (isLoading) return Phase::loading;
    if (errorMessage) return Phase::error;
    if (program) return Phase::program;
    return Phase::empty;
}

// One line beside a subtitle and two without, plus one more in the taller focused card, so the
// range is 1 to 3.
int ProgramCardView::titleLineLimit() const { return (hasSubtitle(program) ? 1 : 2) + (isRowFocused ? 1 : 0); }

// The subtitle costs the description one line: a maximum of 3 leaves 2. The lower bound of 1 keeps
// a small maximum from reaching zero or below when there is a subtitle.
int ProgramCardView::descriptionLineLimit() const {
    return hasSubtitle(program) ? std::max(1, maxDescriptionLines - 1) : maxDescriptionLines;
}

// Only the low card with a subtitle gets the tighter padding, as it has to fit an extra line into
// the default height.
double ProgramCardView::programVerticalPadding() const { return hasSubtitle(program) && !isRowFocused ? 4 : 6; }

AnyView ProgramCardView::body() const {
    const Shape shape = RoundedRectangle(12, RoundedCornerStyle::continuous);
    AnyView content;
    switch (phase()) {
        case Phase::loading:
            content = card(VStack(VStackOptions{HorizontalAlignment::leading, 6.0}, {ProgressView()}), 6, 12,
                           Shape(shape).fill(emptyBackground));
            break;
        case Phase::error: {
            std::vector<AnyView> lines{
                orvaneCustomFont(Label("EPG Error", "exclamationmark.triangle"), 18, FontWeight::semibold)
                    .foregroundStyle(Color::orange()),
                orvaneCustomFont(Text("Unable to load"), 16, FontWeight::medium)
                    .foregroundStyle(Color::orange().opacity(0.85))};
            // The full message appears only on the highlighted card; the others keep to the two
            // fixed lines.
            if (isHighlighted)
                lines.push_back(orvaneCustomFont(Text(*errorMessage), 15, FontWeight::regular)
                                    .foregroundStyle(Color::orange().opacity(0.9))
                                    .lineLimit(2));
            content = card(VStack(VStackOptions{HorizontalAlignment::leading, 8.0}, lines), 8, 12,
                           Shape(shape).fill(Color::orange().opacity(0.22)))
                          .overlay(Shape(shape).stroke(Color::orange().opacity(0.45), 1));
            break;
        }
        case Phase::program: {
            const EPGProgram& p = *program;
            // The title may shrink to 0.7 of its size, from 20 to 14, before it is cut off.
            std::vector<AnyView> lines{orvaneCustomFont(Text(p.title), 20, FontWeight::semibold)
                                           .foregroundStyle(Color::white().opacity(isHighlighted ? 1 : 0.92))
                                           .lineLimit(titleLineLimit())
                                           .minimumScaleFactor(0.7)
                                           .layoutPriority(1)};
            if (hasSubtitle(program))
                lines.push_back(orvaneCustomFont(Text(*p.subtitle), 15, FontWeight::medium)
                                    .foregroundStyle(Color::white().opacity(isHighlighted ? 0.88 : 0.76))
                                    .lineLimit(1)
                                    .minimumScaleFactor(0.8));
            // Descriptions need the tall card, so the row's flag decides here and not the
            // highlight; an empty text adds no line.
            if (isRowFocused && p.description && !p.description->empty())
                lines.push_back(orvaneCustomFont(Text(*p.description), 16, FontWeight::regular)
                                    .foregroundStyle(Color::white().opacity(0.92))
                                    .lineLimit(descriptionLineLimit())
                                    .transition(Transition::opacity()));
            // Takes up the spare height, which keeps the row of chips and times at the bottom
            // however many lines are above.
            lines.push_back(Spacer(0));
            // The time range keeps its full width and has the highest layout priority, so it is
            // not squeezed by its neighbours.
            lines.push_back(HStack(HStackOptions{VerticalAlignment::center, 8.0},
                                   {programFlagChips(p.isLive, p.isNew, 11), Spacer(4),
                                    orvaneCustomFont(Text(timeRangeText(p)), 16, FontWeight::medium)
                                        .foregroundStyle(Color::white().opacity(0.75))
                                        .lineLimit(1)
                                        .fixedSize(true, false)
                                        .layoutPriority(2)}));
            // Copied into locals because the timeline's closure runs again long after body has
            // returned.
            const LinearGradient fill = isHighlighted ? highlightedBackground : unfocusedBackground;
            const LinearGradient empty = emptyBackground;
            const EPGProgram programCopy = p;
            AnyView background =
                TimelineView(std::chrono::seconds(30), [programCopy, fill, empty, shape](const TimelineContext& t) {
                    // Checked again at each tick, so the progress fill appears and goes as the
                    // programme starts and ends, even if the card itself is not rebuilt.
                    if (isProgramOnAir(programCopy, t.date))
                        return AnyView(LiveProgressBackground{programCardProgress(programCopy, t.date), fill, empty});
                    return AnyView(Shape(shape).fill(fill));
                });
            // The highlight outweighs row focus, and the line width below doubles with it.
            const double outline = isHighlighted ? 0.55 : (isRowFocused ? 0.12 : 0.05);
            content = card(VStack(VStackOptions{HorizontalAlignment::leading, 2.0}, lines), 2, programVerticalPadding(),
                           background)
                          .overlay(Shape(shape).stroke(Color::white().opacity(outline), isHighlighted ? 2 : 1));
            break;
        }
        case Phase::empty:
            content = card(VStack(VStackOptions{HorizontalAlignment::leading, 6.0},
                                  {orvaneCustomFont(Text(emptyTitle), 20, FontWeight::medium)
                                       .foregroundStyle(Color::white().opacity(isRowFocused ? 0.82 : 0.6))
                                       .lineLimit(1)
                                       .minimumScaleFactor(0.7),
                                   Spacer(0)}),
                           6, 12, Shape(shape).fill(emptyBackground))
                          .overlay(Shape(shape).stroke(Color::white().opacity(isRowFocused ? 0.12 : 0.05), 1));
            break;
    }
    // Equal minimum and maximum fix the height, 84 or 130 by default, whatever the content needs.
    // The animation is tied to isRowFocused, so a change of highlight alone does not trigger it.
    return content
        .frame(FlexFrame{.minWidth = 0,
                         .maxWidth = infinity,
                         .minHeight = height(),
                         .maxHeight = height(),
                         .alignment = Alignment::top()})
        .animation(Animation::spring(0.3, 0.8, 0), isRowFocused);
}

}  // namespace orvane
