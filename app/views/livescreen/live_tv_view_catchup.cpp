// Programme picks in the guide: an airing programme tunes its channel, a past one inside the
// channel's archive plays as catch-up, anything else only closes the guide.

#include <memory>
#include <optional>
#include <string>

#include "app/model/vod/vod_content.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/catchup_url_builder.h"
#include "app/services/playlist/xtream_server_clock.h"
#include "app/views/livescreen/live_tv_view.h"
#include "app/views/player/vod_video_player_view.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"

namespace orvane {

namespace {

std::string catchupProgrammeLabel(const EPGProgram& program, const Channel& channel) {
    return program.title + " on " + channel.name;
}

// The catch-up cover's player: the app's full VOD player, with the title and the back action of the
// request (a recording has no next episode, artwork or stream choices).
class LiveTVCatchupVODPlayerHost final : public VODPlayerHost {
public:
    ui::AnyView makeVODPlayer(const VODPlayerRequest& request) override {
        VODPlayerInputs inputs;
        inputs.content = request.content;
        inputs.resumeFromProgress = request.resumeFromProgress;
        inputs.nextEpisode = request.nextEpisode;
        inputs.onBack = request.onBack;
        auto setting = std::dynamic_pointer_cast<PlayerEngineSetting>(request.playerConfiguration);
        if (!setting) setting = std::make_shared<PlayerEngineSetting>();
        return VODVideoPlayerView{std::move(inputs), setting};
    }
};

}  // namespace

std::shared_ptr<VODPlayerHost> LiveTVView::defaultCatchupPlayerHost() {
    static const std::shared_ptr<VODPlayerHost> host = std::make_shared<LiveTVCatchupVODPlayerHost>();
    return host;
}

void LiveTVView::handleProgramSelect(const EPGProgram& program, const Channel& channel) const {
    const auto now = dispatch::clock().wallNow();
    const std::string label = catchupProgrammeLabel(program, channel);
    log().info("handleProgramSelect called: " + label);
    if (program.startTime <= now && program.endTime > now) {
        log().info("Program is currently airing - switching to live channel");
        selectChannel(channel, false, false);
        exitEPGMode();
        return;
    }
    if (program.endTime < now && CatchupURLBuilder::isInCatchupWindow(program, channel)) {
        log().info("Program is in the past and supports catchup (effectiveCatchupDays: " +
                   std::to_string(channel.effectiveCatchupDays()) + ")");
        startCatchup(program, channel);
        return;
    }
    if (program.startTime > now) {
        log().info("Reminder set for " + label);
        exitEPGMode();
        return;
    }
    exitEPGMode();
}

void LiveTVView::startCatchup(const EPGProgram& program, const Channel& channel) const {
    // The builders write an Xtream start in the server's own time (the shared clock's zone).
    if (CatchupURLBuilder::isXtreamCatchupChannel(channel) && !CatchupURLBuilder::catchupTemplate(channel)) {
        const auto parts = CatchupURLBuilder::matchXtreamLiveURL(channel.streamUrl);
        if (parts && XtreamServerClock::shared().needsLookup(parts->server)) {
            // The guide stays open while the server answers; a pick made meanwhile runs its own
            // flow, and whichever finishes last is the one that plays.
            auto view = *this;
            dispatch::spawn(dispatch::mainExecutor(), [view, program, channel]() -> dispatch::Task<void> {
                if (const auto again = CatchupURLBuilder::matchXtreamLiveURL(channel.streamUrl))
                    co_await XtreamServerClock::shared().lookUpIfNeeded(again->server, again->username,
                                                                        again->password);
                view.playCatchup(program, channel);
            });
            return;
        }
    }
    playCatchup(program, channel);
}

void LiveTVView::playCatchup(const EPGProgram& program, const Channel& channel) const {
    const std::string label = catchupProgrammeLabel(program, channel);
    auto catchupChannel = CatchupURLBuilder::catchupChannel(channel, program);
    if (!catchupChannel) {
        log().warning("Failed to build catchup channel for " + label);
        exitEPGMode();
        return;
    }

    // The original channel, not the copy: the copy's address already carries the UTC query.
    std::optional<std::string> url = CatchupURLBuilder::templateURL(channel, program);
    if (!url) url = CatchupURLBuilder::xtreamTimeshiftPathURL(channel, program);
    if (!url && channel.streamId) url = CatchupURLBuilder::xtreamTimeshiftURL(channel, program);
    if (!url) url = CatchupURLBuilder::utcQueryURL(channel, program);
    if (!url) {
        log().warning("Failed to build catchup URL for " + label);
        exitEPGMode();
        return;
    }

    log().debug("Catchup URL: " + redactURLCredentials(*url));
    log().debug("EPG Params: " + catchupChannel->epgParams.value_or("none"));
    if (const auto alternative = CatchupURLBuilder::xtreamTimeshiftPathURL(channel, program))
        log().debug("Alternative catchup URL: " + redactURLCredentials(*alternative));

    Channel playable = std::move(*catchupChannel);
    playable.streamUrl = *url;
    playable.epgParams = std::nullopt;
    auto item = std::make_shared<const VODContent>(VODContent::catchup(playable, program));

    log().info("Playing catchup: " + label);
    log().info("Catchup URL: " + redactURLCredentials(item->streamUrl));
    if (item->httpHeaders && item->httpHeaders->hasAnyValue()) log().info("Using custom HTTP headers from M3U");

    catchupContent.set(item);
    model().isCatchupPlaying = true;
    showCatchupPlayer.set(true);
    exitEPGMode();
}

}  // namespace orvane
