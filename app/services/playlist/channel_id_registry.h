#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/model/playlist/channel.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// The ids handed out in one list so far. A channel whose id is taken gets one derived from that id
// and its occurrence ("<id>#2", "<id>#3", ... through SHA-256), so ids are unique in the list and
// the same on every load of the same list.
class ChannelIDRegistry {
public:
    // The channels are claimed in list order; the registry keeps their places, not copies of ids.
    explicit ChannelIDRegistry(std::vector<Channel>& channels);
    // Claims the id of channels[index]; every channel before it must have been claimed.
    void claim(std::size_t index);

private:
    bool insert(const foundation::UUID& id, std::uint32_t index);

    std::vector<Channel>& channels_;
    std::size_t mask_;
    std::vector<std::uint32_t> slots_;  // places in the list; kFree where unused
};

}  // namespace orvane
