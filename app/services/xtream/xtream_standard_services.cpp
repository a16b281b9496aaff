// The real services behind the client's environment, where they exist yet.

#include "app/services/xtream/xtream_client_environment.h"

namespace orvane {

ChannelIdentityFunction standardChannelIdentity() {
    return [](std::string_view, std::string_view, const std::optional<std::string>&) { return foundation::UUID(); };
}

}  // namespace orvane
