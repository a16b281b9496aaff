#include "app/services/matchcentre/match_centre_view_model.h"

#include "platform/dispatch/executor.h"
#include "platform/foundation/text.h"

namespace orvane {

MatchCentreViewModel::MatchCentreViewModel(SportEvent event, ChannelLoader channelLoader)
    : event_(std::move(event)), channelLoader_(std::move(channelLoader)) {}

dispatch::Task<void> MatchCentreViewModel::loadChannels() {
    co_await dispatch::hop(dispatch::mainExecutor());
    // Upper-case first, then trim spaces and tabs only: a status ending in a line break stays
    // unmatched.
    const auto status = foundation::trimmingWhitespace(foundation::uppercased(event_.status.value_or("")));
    if (SportEvent::notLiveStatuses().count(status)) {
        isLoadingChannels = false;
        co_return;
    }
    auto found = co_await channelLoader_();
    channels = std::move(found);
    isLoadingChannels = false;
}

}  // namespace orvane
