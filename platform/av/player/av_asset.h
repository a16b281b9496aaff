#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/av/cm_time.h"
#include "platform/av/format_description.h"
#include "platform/av/hls/hls_playlist.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/network/http_url_response.h"

namespace av {

class PlayerQueue;
}
namespace network {
class URLSession;
class URLSessionTask;
}  // namespace network
namespace av {

// Media types of tracks and selection options.
enum class AVMediaType { video, audio, text, subtitle, closedCaption, metadata };
std::string_view toString(AVMediaType type);

// Characteristics for media-selection groups.
enum class AVMediaCharacteristic { audible, legible, visual };

// The option key that carries request header fields for every request of the asset (playlists,
// segments, keys, file ranges): a map of field name to value.
inline constexpr std::string_view AVURLAssetHTTPHeaderFieldsKey = "AVURLAssetHTTPHeaderFieldsKey";
inline constexpr std::string_view AVURLAssetPreferPreciseDurationAndTimingKey =
    "AVURLAssetPreferPreciseDurationAndTimingKey";
struct AVURLAssetOptions {
    std::map<std::string, std::string> httpHeaderFields;  // AVURLAssetHTTPHeaderFieldsKey
    // Carried for callers that set it: durations and times here are always the exact ones.
    bool preferPreciseDurationAndTiming = false;  // AVURLAssetPreferPreciseDurationAndTimingKey
};

struct AVAssetTrack {
    int trackID = 0;
    AVMediaType mediaType = AVMediaType::video;
    std::vector<CMFormatDescription::Ref> formatDescriptions;
    bool isPlayable = true;
    std::optional<std::string> languageCode;
    CMVideoDimensions naturalSize;
};

// One choice in a media-selection group: an HLS rendition, or a track of a file.
struct AVMediaSelectionOption {
    std::string displayName;
    std::optional<std::string> extendedLanguageTag;  // BCP 47, from LANGUAGE
    AVMediaType mediaType = AVMediaType::audio;
    bool isDefault = false;  // DEFAULT=YES
    bool isForced = false;   // FORCED=YES ("public.subtitles.forced-only")
    bool isPlayable = true;
    std::vector<std::string> mediaCharacteristics;
    // Which rendition of the master (index into its renditions), or which file track.
    int identifier = -1;
    bool operator==(const AVMediaSelectionOption& o) const {
        return identifier == o.identifier && mediaType == o.mediaType;
    }
};

struct AVMediaSelectionGroup {
    std::vector<AVMediaSelectionOption> options;
    std::optional<AVMediaSelectionOption> defaultOption;
    bool allowsEmptySelection = false;
};

// A variant of an HLS master, with the codec types its CODECS attribute names.
struct AVAssetVariant {
    double peakBitRate = 0;
    std::optional<double> averageBitRate;
    struct VideoAttributes {
        std::vector<FourCharCode> codecTypes;
        CMVideoDimensions presentationSize;
        double nominalFrameRate = 0;
        std::optional<std::string> videoRange;
    };
    struct AudioAttributes {
        std::vector<FourCharCode> formatIDs;
    };
    std::optional<VideoAttributes> videoAttributes;
    std::optional<AudioAttributes> audioAttributes;
    foundation::URL url;
};

enum class AVKeyValueStatus { unknown, loading, loaded, failed, cancelled };

// An asset at a URL: a file, a progressive HTTP(S) resource or an HLS playlist. Loading reads the
// URL once (on the asset thread) and keeps what it found; every load after that answers from it.
// HLS assets have no tracks of their own (the item's tracks say what plays); files have theirs.
class AVURLAsset : public std::enable_shared_from_this<AVURLAsset> {
public:
    using Ref = std::shared_ptr<AVURLAsset>;
    static Ref create(foundation::URL url, AVURLAssetOptions options = {});
    ~AVURLAsset();

    const foundation::URL& url() const { return url_; }
    const AVURLAssetOptions& options() const { return options_; }

    // Loads "playable", "tracks", "duration", "variants", "availableMediaCharacteristicsWithMediaSelectionOptions"
    // (all at once: one read of the URL); `completion` runs on the asset thread.
    void loadValuesAsynchronously(std::vector<std::string> keys, std::function<void()> completion);
    AVKeyValueStatus statusOfValue(std::string_view key, std::optional<foundation::Error>* error = nullptr) const;

    // Values once loaded (empty or invalid before).
    bool isPlayable() const;
    std::vector<AVAssetTrack> tracks() const;
    std::vector<AVAssetTrack> tracksWithMediaType(AVMediaType type) const;
    CMTime duration() const;  // indefinite for live playlists
    std::vector<AVAssetVariant> variants() const;
    std::optional<AVMediaSelectionGroup> mediaSelectionGroup(AVMediaCharacteristic characteristic) const;

    // The async loads; they throw the load's error.
    dispatch::Task<bool> loadIsPlayable();
    dispatch::Task<std::vector<AVAssetTrack>> loadTracks();
    dispatch::Task<CMTime> loadDuration();
    dispatch::Task<std::vector<AVAssetVariant>> loadVariants();
    dispatch::Task<std::optional<AVMediaSelectionGroup>> loadMediaSelectionGroup(AVMediaCharacteristic characteristic);

    // What loading found (the player's items read it).
    struct Loaded {
        enum class Kind { file, hls } kind = Kind::file;
        std::optional<hls::MasterPlaylist> master;
        std::optional<hls::MediaPlaylist> media;  // when the URL is a media playlist itself
        foundation::URL mediaURL;                 // the URL of `media`
        std::vector<AVAssetTrack> tracks;
        CMTime duration = kCMTimeInvalid;
        // A progressive resource without a length (a live transport stream): read as it arrives,
        // never seeked.
        bool unboundedStream = false;
        std::optional<foundation::Error> error;
    };
    std::shared_ptr<const Loaded> loaded() const;

private:
    AVURLAsset(foundation::URL url, AVURLAssetOptions options);
    void load();
    dispatch::Task<void> awaitLoad();
    foundation::URL url_;
    AVURLAssetOptions options_;
    std::shared_ptr<PlayerQueue> queue_;
    mutable std::mutex mutex_;
    bool loading_ = false;
    std::shared_ptr<const Loaded> loaded_;
    std::vector<std::function<void()>> waiting_;
};

struct FetchResult {
    std::string body;
    int status = 0;
    std::optional<foundation::Error> error;
};

// Blocking HTTP fetches for a loading thread, through a URL session of its own whose request
// timeouts run on the system clock: the error is a URL error, HTTP failures mapped as av_error.h
// says. One request at a time; cancel() ends the one in flight and refuses later ones.
class HTTPFetcher {
public:
    HTTPFetcher();
    ~HTTPFetcher();
    FetchResult fetch(const foundation::URL& url, const std::map<std::string, std::string>& headers,
                      std::optional<std::pair<std::int64_t, std::int64_t>> byteRange = std::nullopt);
    // Cancels the request in flight (it then fails with cancelled).
    void cancel();

private:
    std::unique_ptr<network::URLSession> session_;
    std::mutex mutex_;
    std::shared_ptr<network::URLSessionTask> current_;
    bool cancelled_ = false;
};

// A response body read as it arrives, for bodies that may never end (a live transport stream over
// HTTP). At most `bound` bytes wait here for the reader; past that the session holds the transfer
// (it stops reading the socket), so a reader that stops reading stops the connection, not memory.
// cancel() (or destruction) ends the request and wakes a blocked reader.
class HTTPBodyStream {
public:
    static constexpr std::size_t kDefaultBound = 1 << 20;
    HTTPBodyStream(const foundation::URL& url, const std::map<std::string, std::string>& headers,
                   std::size_t bound = kDefaultBound);
    // Through `session`, whose delegate executor serves body streams alone (a full buffer holds
    // it); the session must outlive the stream. Connections are kept for the next request.
    HTTPBodyStream(network::URLSession& session, const foundation::URL& url,
                   const std::map<std::string, std::string>& headers, std::size_t bound = kDefaultBound);
    // A session for the constructor above, with its own delegate queue.
    static std::unique_ptr<network::URLSession> makeSession(std::shared_ptr<PlayerQueue>& queue);
    ~HTTPBodyStream();
    HTTPBodyStream(const HTTPBodyStream&) = delete;
    HTTPBodyStream& operator=(const HTTPBodyStream&) = delete;

    // Blocks until the response head arrived; the URL error for a transport failure or an HTTP
    // failure status (as av_error.h says), nullopt for a usable answer.
    std::optional<foundation::Error> waitForResponse();
    std::optional<network::HTTPURLResponse> response() const;
    // Blocks until bytes are there: how many were copied, 0 at the end of the body, -1 on a
    // failure (failure() says which) or after cancel().
    std::ptrdiff_t read(char* into, std::size_t size);
    // The first `count` bytes of the body (fewer when it is shorter), left for read().
    std::string peek(std::size_t count);
    std::optional<foundation::Error> failure() const;
    void cancel();

    std::size_t bound() const { return bound_; }
    std::size_t bufferedBytes() const;
    // The most bytes any body stream of this process held at once since the last reset: the
    // figure that shows the bound holds.
    static std::size_t peakBufferedBytes();
    static void resetPeakBufferedBytes();

    struct State;

private:
    std::size_t bound_;
    std::shared_ptr<State> state_;
    std::shared_ptr<PlayerQueue> queue_;
    std::unique_ptr<network::URLSession> session_;
    std::shared_ptr<network::URLSessionTask> task_;
    void begin(network::URLSession& session, const foundation::URL& url,
               const std::map<std::string, std::string>& headers);
};

}  // namespace av
