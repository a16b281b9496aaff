/*
 * Builds the now-playing card as a logo beside a column of text lines, on a dark rounded panel.
 * body() sets the sizes and the panel and calls programmeLines() for the column; both derive every
 * size from the form, so a change to one form has to be made in both. The card keeps no state of
 * its own: rewind position, pause state and scrub callbacks pass straight through to the scrubber.
 */
#include "app/views/liveoverlay/live_tv_overlay_now_playing_card.h"

#include "app/services/guide/epg_program_display.h"
#include "app/views/design/channel_logo_view.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

Color cardWhite(double opacity) { return Color::white().opacity(opacity); }

}  // namespace

// The number of lines depends on the channel, so they are gathered in a vector first. A compact
// card with no programme has two, the name and the fallback text; a wide one with both programmes
// has five, counting the divider.
AnyView LiveTVOverlayNowPlayingCard::programmeLines() const {
    const bool wide = form == Form::wide;
    std::vector<AnyView> lines;
    lines.push_back(Text(channel.name)
                        .font(Font::system(wide ? 18 : 15, FontWeight::semibold))
                        .foregroundStyle(Color::white())
                        .lineLimit(1));
    if (channel.currentProgram) {
        const EPGProgram& now = *channel.currentProgram;
        // The spacer pushes the times to the trailing edge, and the one-line limits keep a long
        // title from making the card taller.
        lines.push_back(
            HStack(HStackOptions{.spacing = 8}, {Text(now.title)
                                                     .font(Font::system(wide ? 15 : 13, FontWeight::medium))
                                                     .foregroundStyle(cardWhite(0.9))
                                                     .lineLimit(1),
                                                 Spacer(0),
                                                 Text(timeRangeText(now))
                                                     .font(Font::system(wide ? 13 : 12, FontWeight::regular))
                                                     .foregroundStyle(cardWhite(0.6))
                                                     .lineLimit(1)}));
        // The scrubber needs a programme to draw, so it exists only in this branch. Code that
        // looks up its identifier must allow for it being absent.
        LiveProgrammeScrubber bar;
        bar.program = now;
        bar.rewind = rewind;
        bar.isPaused = isPaused;
        bar.showsResumeIndicator = isPaused;
        bar.onScrub = onScrub;
        bar.onScrubbingChanged = onScrubbingChanged;
        lines.push_back(AnyView(bar).accessibilityIdentifier("overlay.card.scrubber"));
    } else {
        lines.push_back(Text("No programme information")
                            .font(Font::system(wide ? 15 : 13, FontWeight::regular))
                            .foregroundStyle(cardWhite(0.6)));
    }
    // Checked apart from the current programme, so a wide card can show what is next even while
    // the line above says there is no information.
    if (wide && channel.nextProgram) {
        // Only the height is fixed, at 1 point; the width is left open so the line runs across the
        // column.
        lines.push_back(Rectangle().fill(dividerColor).frame(std::nullopt, 1));
        lines.push_back(
            HStack(HStackOptions{.spacing = 8},
                   {Text("Next").font(Font::system(13, FontWeight::semibold)).foregroundStyle(cardWhite(0.6)),
                    Text(channel.nextProgram->title)
                        .font(Font::system(13, FontWeight::regular))
                        .foregroundStyle(cardWhite(0.85))
                        .lineLimit(1),
                    Spacer(0),
                    Text(timeRangeText(*channel.nextProgram))
                        .font(Font::system(12, FontWeight::regular))
                        .foregroundStyle(cardWhite(0.55))
                        .lineLimit(1)}));
    }
    return VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = wide ? 8.0 : 6.0},
                  std::move(lines));
}

AnyView LiveTVOverlayNowPlayingCard::body() const {
    const bool wide = form == Form::wide;
    // The wide form ignores isLandscape: its logo is 64 either way, while a compact card uses 44
    // in landscape and 48 otherwise.
    const double logo = wide ? 64 : (isLandscape ? 44 : 48);
    std::optional<foundation::URL> logoURL;
    if (channel.logo.remoteURL) logoURL = *channel.logo.remoteURL;
    // Fill and outline must keep the same corner radius, or the border would part from the panel
    // at the corners.
    AnyView panel = AnyView(RoundedRectangle(wide ? 20 : 16).fill(Color::black().opacity(0.62)))
                        .overlay(RoundedRectangle(wide ? 20 : 16).stroke(cardWhite(0.12), 1));
    // The text column takes all the width the logo leaves. Padding comes before the background so
    // that the panel covers it too. Only a compact landscape card is held to 560 points; the
    // others may fill the width they are offered.
    return HStack(HStackOptions{.spacing = wide ? 16.0 : 12.0},
                  {ChannelLogoView{logoURL, channel.name, Size{logo, logo}},
                   programmeLines().frame(FlexFrame{.maxWidth = infinity})})
        .padding(wide ? 18 : 12)
        .frame(FlexFrame{.maxWidth = wide ? infinity : (isLandscape ? 560.0 : infinity)})
        .background(panel)
        .accessibilityIdentifier(wide ? "overlay.card.wide" : "overlay.card.compact");
}

}  // namespace orvane
