#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/ui/images/image_decoder.h"
#include "platform/ui/images/image_fetcher.h"
#include "platform/ui/images/memory_cache.h"

namespace ui::images {

// What to load: an address, and optionally the pixel size it is shown at (the picture is then
// scaled down to it; the original is kept beside the scaled copy).
struct ImageRequest {
    foundation::URL url = {};
    std::optional<Size> targetPixelSize = std::nullopt;
    ContentMode contentMode = ContentMode::fill;
    // The cache key: the address plus the processing ("" for the original).
    std::string key() const;
    std::string processing() const;
};

enum class CacheType : std::uint8_t { none, memory, disk };

struct ImageLoadResult {
    enum class Outcome : std::uint8_t { success, failure, cancelled };
    Outcome outcome = Outcome::failure;
    std::shared_ptr<const DecodedImage> image;  // success
    std::optional<foundation::Error> error;     // failure, and cancelled (URLError cancelled)
    CacheType cacheType = CacheType::none;
    bool isCancelled() const { return outcome == Outcome::cancelled; }
};

// A load in flight. cancel() ends it at once with the cancelled outcome (not a failure); its
// fetch stops when no other load waits for the same picture.
class ImageLoad {
public:
    virtual ~ImageLoad() = default;
    virtual void cancel() = 0;
};

// Fetches, decodes, scales and caches pictures, shared by every screen with artwork.
//
// - Memory: decoded pictures by key, capped by cost and count (LRU).
// - Disk (when a folder is given): the fetched bytes by address, and the scaled copies by key,
//   each file holding its key (a hash collision reads as a miss).
// - Loads of the same key in flight share one fetch and one decode.
// - A failure is remembered for `failureLifetime` on the dispatch clock: loads within it fail
//   at once without fetching; after it the next load tries again.
// Completions run on the main executor. Thread-safe.
class ImagePipeline : public std::enable_shared_from_this<ImagePipeline> {
public:
    struct Options {
        std::size_t memoryCostLimit = 80u * 1024 * 1024;
        std::size_t memoryCountLimit = 300;
        std::optional<std::filesystem::path> diskDirectory = std::nullopt;
        std::size_t maxBodyBytes = 25u * 1024 * 1024;
        std::chrono::nanoseconds failureLifetime = std::chrono::seconds(60);
        DecodeOptions decode = {};
    };

    static std::shared_ptr<ImagePipeline> create(Options options, std::shared_ptr<ImageFetcher> fetcher = nullptr);

    using Completion = std::function<void(const ImageLoadResult&)>;
    std::shared_ptr<ImageLoad> load(ImageRequest request, Completion done);

    // What memory holds for a request: the scaled copy, or one made now from the original when
    // only that is in memory (kept for next time). Never fetches or reads the disk.
    std::shared_ptr<const DecodedImage> cachedImage(const ImageRequest& request);

    MemoryCache& memoryCache() { return memory_; }
    void setMemoryLimits(std::size_t cost, std::size_t count) { memory_.setLimits(cost, count); }
    // Forgets remembered failures (a user's retry).
    void clearFailures();
    // Fetches started so far (for tests of coalescing and failure expiry).
    std::size_t fetchCount() const;

    struct Shared;

private:
    ImagePipeline(Options options, std::shared_ptr<ImageFetcher> fetcher);
    // Each round of loads of a key has a generation: results of a round that was cancelled while
    // a new one started are dropped instead of reaching the new round's waiters.
    void start(const ImageRequest& request, std::uint64_t generation);
    void finish(const std::string& key, std::uint64_t generation, const ImageLoadResult& result);
    void decodeAndStore(const ImageRequest& request, std::uint64_t generation, foundation::Data bytes, CacheType from);
    bool isCurrent(const std::string& key, std::uint64_t generation) const;

    Options options_;
    std::shared_ptr<ImageFetcher> fetcher_;
    MemoryCache memory_;

    struct Waiter {
        std::uint64_t id;
        Completion done;
    };
    struct InFlight {
        std::vector<Waiter> waiters;
        std::shared_ptr<FetchHandle> fetch;
        std::uint64_t generation = 0;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, InFlight> inFlight_;
    std::unordered_map<std::string, std::pair<foundation::Error, std::int64_t>> failures_;  // key -> error, expiry (ns)
    std::uint64_t nextWaiter_ = 1;
    std::uint64_t nextGeneration_ = 1;
    std::size_t fetches_ = 0;

    friend class PipelineLoad;
};

}  // namespace ui::images
