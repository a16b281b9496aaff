#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/track_descriptors.h"

namespace orvane {

// Text keys to text values for the few options and custom attributes of one entry: a flat list
// (an entry has a handful at most, and a hash map per entry cost more than the rest of it), with
// the map calls the parser and its callers use. Keys are unique; order is not part of equality.
class EntryFields {
public:
    using value_type = std::pair<std::string, std::string>;
    using const_iterator = std::vector<value_type>::const_iterator;

    std::string& operator[](std::string_view key) {
        for (auto& field : fields_)
            if (field.first == key) return field.second;
        return fields_.emplace_back(std::string(key), std::string()).second;
    }
    const std::string& at(std::string_view key) const {
        for (const auto& field : fields_)
            if (field.first == key) return field.second;
        throw std::out_of_range("no field " + std::string(key));
    }
    const_iterator find(std::string_view key) const {
        for (auto it = fields_.begin(); it != fields_.end(); ++it)
            if (it->first == key) return it;
        return fields_.end();
    }
    bool contains(std::string_view key) const { return find(key) != fields_.end(); }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }
    const_iterator begin() const { return fields_.begin(); }
    const_iterator end() const { return fields_.end(); }

    friend bool operator==(const EntryFields& a, const EntryFields& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            auto it = b.find(key);
            if (it == b.end() || it->second != value) return false;
        }
        return true;
    }
    friend bool operator==(const EntryFields& a, const std::unordered_map<std::string, std::string>& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            auto it = b.find(key);
            if (it == b.end() || it->second != value) return false;
        }
        return true;
    }

private:
    std::vector<value_type> fields_;
};

// The entry an "#EXTINF:" line opens: filled by its attributes and the option lines after it,
// turned into a Channel by the stream address that closes it.
struct ChannelInfo {
    std::int64_t number = 0;
    std::string name;
    std::string category = "Uncategorized";
    std::optional<std::string> epgId;
    ChannelLogo logo{"tv", std::nullopt, std::nullopt};
    ChannelMetadata metadata;
    std::vector<AudioTrack> audioTracks;
    std::vector<SubtitleTrack> subtitleTracks;
    EntryFields streamOptions;
    EntryFields customFields;
    std::optional<std::string> catchupMode;
    std::optional<std::string> catchupSource;
    std::optional<std::int64_t> catchupDays;
    std::optional<std::string> catchupCorrection;
    std::optional<std::string> timeshift;
    std::optional<std::string> tvgRec;
    std::optional<std::string> httpUserAgent;
    std::optional<std::string> httpReferrer;
    std::optional<std::string> httpOrigin;

    bool operator==(const ChannelInfo&) const = default;
};

// Catch-up defaults of the "#EXTM3U" header line; `correction` is the signed decimal as written.
struct GlobalCatchupSettings {
    std::optional<std::string> mode;
    std::optional<std::string> source;
    std::optional<std::int64_t> days;
    std::optional<std::string> correction;

    bool operator==(const GlobalCatchupSettings&) const = default;
};

}  // namespace orvane
