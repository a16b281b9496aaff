#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/playlist/channel.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// One entry of the quality picker: another copy of the programme being watched.
struct ChannelVariant {
    foundation::UUID id;
    Channel channel;
    std::string qualityLabel;
    bool isCurrent = false;

    // Identity only: entries are the same when they stand for the same channel.
    bool operator==(const ChannelVariant& other) const { return id == other.id; }
};

// Finds the other qualities and encodings of a channel in a list ("News One FHD", "UK: News One
// HD", ...), labels them by the tail of their names and orders them best first. Pure; any thread.
class ChannelQualityMatcher {
public:
    struct ParsedChannelName {
        std::string baseName;
        std::string qualityLabel;
        bool hadQualitySuffix = false;
        bool operator==(const ParsedChannelName&) const = default;
    };

    // Identifies a (channel, list) pair cheaply: the channel, the list's size and its two ends.
    struct MatchKey {
        foundation::UUID channelId;
        std::int64_t channelCount = 0;
        std::optional<foundation::UUID> firstChannelId;
        std::optional<foundation::UUID> lastChannelId;

        MatchKey(const Channel& channel, const std::vector<Channel>& channels);
        bool operator==(const MatchKey&) const = default;
    };

    // The last result, in one slot shared by all callers.
    class VariantCache {
    public:
        std::optional<std::vector<ChannelVariant>> variants(const MatchKey& key) const;
        void store(std::vector<ChannelVariant> variants, const MatchKey& key);

    private:
        mutable std::mutex lock_;
        std::optional<MatchKey> key_;
        std::vector<ChannelVariant> variants_;
    };
    static VariantCache& sharedCache();

    static const std::array<std::string_view, 12> countryPrefixes;
    static const std::array<std::string_view, 47> qualitySuffixes;
    static const std::array<std::pair<std::string_view, int>, 17> qualityScoreTable;
    static const std::array<std::string_view, 17> qualityTokens;

    static std::vector<ChannelVariant> findVariants(const Channel& current, const std::vector<Channel>& channels);

    static ParsedChannelName parseName(std::string_view name);
    static std::string normalizedEPGKey(const std::optional<std::string>& epgId);
    static bool isQualityToken(std::string_view text);
    static int qualityScore(std::string_view label);
    static std::vector<ChannelVariant> makeVariants(const foundation::UUID& currentId,
                                                    const std::vector<Channel>& group);
    static bool variantPrecedes(const ChannelVariant& a, const ChannelVariant& b);
};

}  // namespace orvane
