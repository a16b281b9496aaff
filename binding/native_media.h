#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "binding/media_values.h"
#include "binding/track.h"

namespace tesmora {

// How a parse request ended, as the engine reports it; `raw` is the engine's own number.
struct ParseReport {
    enum class Outcome : std::uint8_t { done, timeout, other } outcome = Outcome::other;
    int raw = 0;
};

// One native medium, made by an engine for parsing and queries (players make their own from the
// Media value when they load it). Safe to call from any thread.
class NativeMedia {
public:
    using ParsedListener = std::function<void(ParseReport)>;

    virtual ~NativeMedia() = default;

    // The listener runs on the engine's thread when a parse request ends. detach returns once no call
    // of it is running; a listener never detaches itself.
    virtual bool attachParsedListener(ParsedListener listener) = 0;
    virtual void detachParsedListener() = 0;
    // 0 when the request was accepted (local and network parsing).
    virtual int requestParse(std::int32_t timeoutMs) = 0;
    virtual void stopParse() = 0;

    virtual std::map<MetadataKey, std::string> metadata() const = 0;
    // Negative when not known.
    virtual std::int64_t durationMs() const = 0;
    virtual std::int64_t type() const = 0;
    virtual std::vector<Track> tracks() const = 0;
    virtual std::optional<std::string> mrl() const = 0;
    virtual std::optional<MediaStatistics> statistics() const = 0;
    // False when the engine refuses to write the medium's tags.
    virtual bool saveMetadata() = 0;
    virtual void setMetadata(MetadataKey key, const std::string& value) = 0;
    // 0 when accepted.
    virtual int addSlave(MediaSlaveType type, std::uint32_t priority, const std::string& uri) = 0;
    virtual void clearSlaves() = 0;
};

}  // namespace tesmora
