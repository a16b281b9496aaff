#pragma once

// Pure helpers of the playlist hub, callable from any thread without a hub instance.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/model/playlist/playlist_loading_progress.h"

namespace orvane {

// "<count>-<FNV-1a 64 of the sorted upper-case ids, each followed by '/'>" in lower-case hex.
std::string channelSignature(const std::vector<Channel>& channels);

// How a load failure is shown in the loading progress; never `timeout`.
LoadingError::ErrorType loadingErrorType(const std::exception_ptr& error);

// Whether an error means the server could not be reached, so the next address is worth trying.
bool isConnectionFailure(const std::exception_ptr& error);

// Whether two server addresses name the same server (same host and port once normalised).
bool isSameServerAddress(std::string_view a, std::string_view b);

// Whether a newly added playlist is offered as default VOD playlist instead of becoming it.
bool shouldPromptForDefaultVOD(const MultiPlaylistConfiguration& configuration);

}  // namespace orvane
