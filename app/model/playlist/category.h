#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/model/playlist/channel.h"

namespace orvane {

// One live-TV category as the screens show it. Identity, equality and hash follow the title
// alone (canonical equivalence, case counts), so a rebuilt category with the same title is the
// same category whatever its channels or count.
struct Category {
    std::string title;
    std::vector<Channel> channels;
    std::int64_t channelCount = 0;  // as the producer reports it; not tied to channels.size()

    const std::string& identity() const { return title; }
    bool operator==(const Category& other) const;
};

}  // namespace orvane

template <>
struct std::hash<orvane::Category> {
    std::size_t operator()(const orvane::Category& v) const noexcept;
};
