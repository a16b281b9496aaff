#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/services/playlist/channel_info.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/uuid.h"

namespace orvane {

class IPTVLogger;

// Reads the text of an M3U playlist into its live channels and the guide address of its header.
// Bound to the main executor: a parse runs there in slices, yielding every few hundred lines so
// the screen stays responsive. Keeps no state between calls.
//
// Create it with std::make_shared when the caller may stop waiting before a parse ends: the parse
// then keeps the parser alive by itself.
class M3UParser : public std::enable_shared_from_this<M3UParser> {
public:
    struct ParseResult {
        std::vector<Channel> channels;
        std::optional<std::string> epgURL;
    };

    // What identifies a duplicate: the same address in the same category.
    struct DedupKey {
        std::string streamUrl;
        std::string category;
        bool operator==(const DedupKey&) const = default;
    };

    // One element of the portal's live-stream catalogue, as catch-up discovery reads it.
    struct XtreamStream {
        std::optional<std::int64_t> streamId;
        std::int64_t tvArchive = 0;
        std::optional<std::int64_t> tvArchiveDuration;
        bool operator==(const XtreamStream&) const = default;
    };
    struct XtreamCatchupEntry {
        bool hasArchive = false;
        std::int64_t days = 0;
        bool operator==(const XtreamCatchupEntry&) const = default;
    };
    using CatchupTable = std::unordered_map<std::int64_t, XtreamCatchupEntry>;

    struct SplitEXTINF {
        std::string_view attributes;  // a slice of the text handed in
        std::string title;
    };

    explicit M3UParser(const IPTVLogger& logger);
    virtual ~M3UParser();
    M3UParser(const M3UParser&) = delete;
    M3UParser& operator=(const M3UParser&) = delete;

    const IPTVLogger& logger() const { return logger_; }

    // Runs the parse as a job of its own on the main executor (user-initiated, inheriting neither
    // the caller's task-locals nor its cancellation) and waits for it. Throws the IPTVError of the
    // parse.
    virtual dispatch::Task<ParseResult> parse(std::string content, std::string source);
    // The parse proper, on the main executor. Takes the text by value: the task is lazy, so a view
    // of the caller's text could outlive it. Throws IPTVError invalidM3UFormat ("Empty M3U
    // content", "Missing #EXTM3U header").
    virtual dispatch::Task<ParseResult> parseContent(std::string content, std::string source);

    // Fills in the catch-up days of channels served by an Xtream portal, with one request to the
    // portal of the first Xtream-shaped address. Never throws: on any failure the list comes back
    // as it was.
    virtual dispatch::Task<std::vector<Channel>> discoverXtreamCatchup(std::vector<Channel> channels);
    // The portal's archive per stream id. Throws IPTVError or the transport's error.
    virtual dispatch::Task<CatchupTable> fetchXtreamCatchupInfo(std::string server, std::string username,
                                                                std::string password);

    // The entry of one trimmed "#EXTINF:" line.
    virtual ChannelInfo parseEXTINF(std::string_view line, std::int64_t channelNumber);
    virtual void parseVLCOption(std::string_view line, ChannelInfo& info);
    virtual void parseKodiProperty(std::string_view line, ChannelInfo& info);
    // Takes its own copy of the entry; the line loop hands its pending entry over.
    virtual Channel makeChannel(ChannelInfo info, std::string_view streamURL,
                                const std::optional<GlobalCatchupSettings>& globalCatchup);

    static std::optional<std::string> extractEPGURL(std::string_view header);
    static std::optional<GlobalCatchupSettings> parseGlobalCatchupSettings(std::string_view header);
    void parseHTTPHeaders(std::string_view line, ChannelInfo& info) const;
    // Attribute text and title of the text after "#EXTINF:".
    static SplitEXTINF splitEXTINF(std::string_view text);
    static void parseAttributes(std::string_view attributes, ChannelInfo& info);
    static std::optional<StreamQuality> qualityFromName(std::string_view name);
    // The finishing step of every channel: a missing quality guessed from the name, no programmes.
    static Channel fillMissingQuality(Channel channel);
    // The same, in place; the finishing pass uses it so that no channel is moved for it.
    static void fillMissingQualityInPlace(Channel& channel);

    // The id of a live channel: the first 16 bytes of SHA-256 over its guide id and name (or its
    // address, for recordings), or over name and address when it has no guide id. Pure.
    static foundation::UUID stableChannelID(std::string_view name, std::string_view streamURL,
                                            const std::optional<std::string>& epgID);
    static bool looksLikeCatchupEntry(std::string_view name, std::string_view streamURL);
    // Gives every channel that repeats an earlier id of the list an id of its own, derived from
    // the repeated id and its occurrence, so ids stay unique in the list and the same on every load.
    static void makeChannelIDsUnique(std::vector<Channel>& channels);

private:
    void removeDuplicates(std::vector<Channel>& channels, std::size_t& duplicateCount) const;

    const IPTVLogger& logger_;
};

}  // namespace orvane

template <>
struct std::hash<orvane::M3UParser::DedupKey> {
    std::size_t operator()(const orvane::M3UParser::DedupKey& key) const noexcept;
};
