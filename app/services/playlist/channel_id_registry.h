#pragma once

#include <cstddef>
#include <vector>

#include "app/model/playlist/channel.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// The ids handed out in one list so far. A channel whose id is taken gets one derived from that id
// and its occurrence ("<id>#2", "<id>#3", ... through SHA-256), so ids are unique in the list and
// the same on every load of the same list.
class ChannelIDRegistry {
public:
    explicit ChannelIDRegistry(std::size_t expectedChannels);
    void claim(Channel& channel);

private:
    bool insert(const foundation::UUID& id);

    std::size_t mask_;
    std::vector<foundation::UUID> slots_;
    std::vector<bool> used_;
};

}  // namespace orvane
