#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/format_description.h"
#include "platform/av/sample_buffer.h"

namespace av {

// One stream of a demuxed container, as the player describes it.
struct DemuxedTrack {
    int index = 0;
    CMMediaType mediaType = 0;            // kCMMediaType_Video / _Audio, or 0 for others
    CMFormatDescription::Ref format;      // nullptr when no description could be made
    std::string codecName;                // FFmpeg's codec name ("h264", "aac", "mpeg2video")
    int codecId = 0;                      // FFmpeg's AVCodecID
    std::optional<std::string> language;  // the container's language tag
    // The stream's codec parameters (an AVCodecParameters), for the player's audio decoder.
    std::shared_ptr<const void> codecParameters;
};

// One compressed sample in the container's media time. Video samples of H.264 and HEVC carry
// length-prefixed NAL units, as the decompression session takes them, whatever the container.
struct DemuxedSample {
    int track = 0;
    CMSampleBuffer::Ref sample;
    double pts = 0;
    double dts = 0;
    double duration = 0;
    bool sync = false;
};

// libavformat over a file, a URL it can read itself (progressive HTTP with request headers), or
// bytes in memory (an HLS init section and segment). Blocking; one thread at a time.
class MediaDemuxer {
public:
    struct OpenError {
        int averror = 0;     // FFmpeg's error code
        int httpStatus = 0;  // for AVERROR_HTTP_* answers
        bool notFound = false;
        std::string message;
    };

    static std::unique_ptr<MediaDemuxer> openURL(const std::string& url,
                                                 const std::map<std::string, std::string>& headers, OpenError& error);
    static std::unique_ptr<MediaDemuxer> openBytes(std::shared_ptr<const std::string> bytes, OpenError& error);
    // Bytes as a reader hands them over, never seeked (a body still arriving). `read` blocks until
    // it has some: how many it copied, 0 at the end, < 0 on a failure. The streams are described
    // from the first second or so, so playback can start long before an endless body ends.
    using Reader = std::function<std::ptrdiff_t(char* into, std::size_t size)>;
    static std::unique_ptr<MediaDemuxer> openReader(Reader read, OpenError& error);
    ~MediaDemuxer();
    MediaDemuxer(const MediaDemuxer&) = delete;
    MediaDemuxer& operator=(const MediaDemuxer&) = delete;

    const std::vector<DemuxedTrack>& tracks() const { return tracks_; }
    // Seconds; nullopt when the container does not say (a transport stream segment).
    std::optional<double> duration() const;
    // The first timestamp of the container, seconds (0 when unknown).
    double startTime() const;
    // The next sample of a described track; nullopt at the end (or after a read error: error()).
    std::optional<DemuxedSample> next();
    int error() const { return error_; }
    // To the sync sample at or before `seconds` (media time).
    bool seek(double seconds);

    struct Impl;

private:
    MediaDemuxer() = default;
    // The end of every open: the open's result, then the tracks described.
    static std::unique_ptr<MediaDemuxer> finishOpening(std::unique_ptr<MediaDemuxer> d, int openResult,
                                                       OpenError& error);
    // Opens over the AVIO context already in `impl_` (probe limits of 0 keep FFmpeg's own).
    static std::unique_ptr<MediaDemuxer> openCustomIO(std::unique_ptr<MediaDemuxer> d, OpenError& error,
                                                      std::int64_t probeSize = 0, std::int64_t analyzeDuration = 0);
    bool describe();
    std::unique_ptr<Impl> impl_;
    std::vector<DemuxedTrack> tracks_;
    int error_ = 0;
};

}  // namespace av
