#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "binding/conversions.h"
#include "binding/media_values.h"
#include "binding/track.h"
#include "platform/dispatch/task.h"

namespace tesmora {

class NativeEngine;
class NativeMedia;
class VLCInstance;

enum class ThumbnailSeekMode : std::uint8_t { fast, precise };

// A stream or file to play: its address, the per-media options (":http-user-agent=...", each with
// its leading colon), external slaves and metadata edits. Players make their native medium from
// this value when they load it. Parsing and the queries that need libvlc's view of the medium
// (duration, tracks, type, statistics) go through one native medium that the first parse makes and
// that copies of this value share; before that they report nothing.
class Media {
public:
    // Throws VLCError::mediaCreationFailed for an address that is not an absolute URL.
    explicit Media(std::string url);
    // A local file, opened by its path.
    static Media fromPath(const std::string& path);
    // An open file descriptor; invalidInput unless it fits in 32 bits.
    static Media fromFileDescriptor(std::int64_t fileDescriptor);
    // A medium libvlc already holds (an item of a list), at its address.
    static Media adopting(std::string address, std::shared_ptr<NativeMedia> native);

    // Adds one option; a missing leading colon is supplied and an option already added is not added
    // again. Throws invalidInput for an empty option.
    void addOption(std::string option);

    const std::string& url() const { return url_; }
    const std::vector<std::string>& options() const { return options_; }

    // ---- slaves ----
    // Throws invalidInput for a priority outside 0...4294967295, operationFailed when libvlc refuses.
    void addSlave(const std::string& url, MediaSlaveType type, std::int64_t priority);
    void clearSlaves();
    const std::vector<MediaSlave>& slaves() const { return slaves_; }

    // ---- metadata ----
    void setMetadata(const std::string& value, MetadataKey key);
    const std::map<MetadataKey, std::string>& metadataEdits() const { return metadataEdits_; }
    // Writes the edits into the file; operationFailed("Save metadata") when libvlc refuses.
    void saveMetadata(VLCInstance& instance);

    // Parses the medium with the instance's preparser. Throws invalidInput for a timeout outside
    // 0...2147483647 ms, parseTimeout when libvlc gives up, parseFailed with the reason otherwise
    // ("cancelled" when the task was cancelled). Never returns with a request still running.
    dispatch::Task<Metadata> parse(Duration timeout, VLCInstance& instance);

    // A still picture at a time, as PNG. libvlc 3.0 has no thumbnailer by time: after the argument
    // checks this throws operationFailed("Generate thumbnail by time").
    dispatch::Task<std::vector<std::uint8_t>> thumbnail(Duration at, std::int64_t width, std::int64_t height, bool crop,
                                                        ThumbnailSeekMode seekMode, Duration timeout,
                                                        VLCInstance& instance);

    // ---- what libvlc knows of the medium (nothing before the first parse) ----
    std::optional<std::string> mrl() const;
    std::optional<std::chrono::milliseconds> duration() const;
    MediaType mediaType() const;
    std::optional<MediaStatistics> statistics() const;
    // Audio, then video, then subtitle tracks.
    std::vector<Track> tracks() const;

    bool operator==(const Media& other) const {
        return url_ == other.url_ && options_ == other.options_ && slaves_ == other.slaves_ &&
               metadataEdits_ == other.metadataEdits_;
    }

private:
    Media() = default;
    struct Shared {
        std::mutex lock;
        std::shared_ptr<NativeMedia> native;
    };
    std::shared_ptr<NativeMedia> native() const;
    std::shared_ptr<NativeMedia> nativeFor(NativeEngine& engine);

    std::string url_;
    std::vector<std::string> options_;
    std::vector<MediaSlave> slaves_;
    std::map<MetadataKey, std::string> metadataEdits_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tesmora
