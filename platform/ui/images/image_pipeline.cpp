/*
 * Answers picture requests from memory, then disk, then a fetcher, and hands one result to every
 * load waiting on the same key. load() replies from memory or a remembered failure when it can;
 * otherwise it joins or opens a round in inFlight_, and the load that opens one calls start().
 * Work there runs on a background executor and ends in finish(), passing through decodeAndStore()
 * when there are encoded bytes to decode. mutex_ guards rounds, failures and counters, and is
 * released before a fetcher, handle or completion is called. The generation number lets finish()
 * drop results of a cancelled round.
 */
#include "platform/ui/images/image_pipeline.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/oslog/logger.h"

namespace ui::images {

namespace {

const oslog::Logger& log() {
    static const oslog::Logger l("orvane.ui", "images");
    return l;
}

// Reads the dispatch clock rather than the system's, so a virtual clock in tests moves failure
// expiry too.
std::int64_t nowNs() { return dispatch::clock().now().nanoseconds(); }

// ---- disk files: "OIMG" magic, key length, key, then the payload.

std::string fileName(const std::string& prefix, const std::string& key) {
    // FNV-1a, 64 bits: only a file name; the key inside the file decides a hit.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
    char b[40];
    std::snprintf(b, sizeof b, "%s-%016llx", prefix.c_str(), static_cast<unsigned long long>(h));
    return b;
}

// Writes to a temporary name and renames at the end, so a reader opening path does not meet a
// half-written file. A failure to create the folder is not checked here; it shows up as the open
// failing.
bool writeFile(const std::filesystem::path& path, const std::string& key, const std::uint8_t* data, std::size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // A name of its own: two loads may store the same key at once.
    static std::atomic<unsigned> counter{0};
    auto tmp = path;
    tmp += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    {
        // The block closes the stream before the rename below, so its buffer has been handed over
        // by the time the file gets its final name.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        std::uint32_t n = static_cast<std::uint32_t>(key.size());
        out.write("OIMG", 4);
        out.write(reinterpret_cast<const char*>(&n), 4);
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

// Returns nullopt for a file that is absent, too short, of another format or written for another
// key, which callers treat as a miss. The payload itself is not checked here; an empty one comes
// back as an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, const std::string& key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    char magic[4];
    std::uint32_t n = 0;
    // The stored length is compared with the key's before a string of that length is allocated, so
    // a damaged length field ends here.
    if (!in.read(magic, 4) || std::memcmp(magic, "OIMG", 4) != 0 || !in.read(reinterpret_cast<char*>(&n), 4) ||
        n != key.size())
        return std::nullopt;
    std::string k(n, '\0');
    if (!in.read(k.data(), n) || k != key) return std::nullopt;
    std::vector<std::uint8_t> rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return rest;
}

// A scaled copy on disk: width, height, frame count, then per frame its delay and pixels.
std::vector<std::uint8_t> serialize(const DecodedImage& img) {
    // Numbers go out in the machine's own byte order, with no padding between fields. A still of
    // 100x150 takes 12 + 8 + 15000 * 4 = 60020 bytes.
    std::vector<std::uint8_t> out;
    auto put = [&](const void* p, std::size_t n) {
        out.insert(out.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    };
    std::int32_t head[3] = {img.width, img.height, static_cast<std::int32_t>(img.frames.size())};
    put(head, sizeof head);
    for (std::size_t i = 0; i < img.frames.size(); ++i) {
        // A still may have no delays; it gets a zero so that each frame's record has the same
        // shape, which deserialize relies on for its size check.
        double d = i < img.delays.size() ? img.delays[i] : 0;
        put(&d, sizeof d);
        put(img.frames[i]->pixels.data(), img.frames[i]->pixels.size() * 4);
    }
    return out;
}

// Reverses serialize. The total size must match the header exactly, so a truncated or extended
// blob gives nullptr and start() goes on to the original's bytes.
std::shared_ptr<const DecodedImage> deserialize(const std::vector<std::uint8_t>& b) {
    if (b.size() < 12) return nullptr;
    std::int32_t head[3];
    std::memcpy(head, b.data(), 12);
    if (head[0] <= 0 || head[1] <= 0 || head[2] <= 0 || head[2] > 10000) return nullptr;
    std::size_t framePixels = static_cast<std::size_t>(head[0]) * head[1];
    if (b.size() != 12 + static_cast<std::size_t>(head[2]) * (8 + framePixels * 4)) return nullptr;
    auto img = std::make_shared<DecodedImage>();
    img->width = head[0];
    img->height = head[1];
    std::size_t at = 12;
    for (int i = 0; i < head[2]; ++i) {
        double d;
        std::memcpy(&d, b.data() + at, 8);
        at += 8;
        auto f = std::make_shared<render::Bitmap>();
        f->width = head[0];
        f->height = head[1];
        f->pixels.resize(framePixels);
        std::memcpy(f->pixels.data(), b.data() + at, framePixels * 4);
        at += framePixels * 4;
        img->frames.push_back(std::move(f));
        img->delays.push_back(d);
    }
    // Undoes the zero delay that serialize writes for a still, so a one-frame picture comes back
    // without timing.
    if (img->frames.size() == 1) img->delays.clear();
    return img;
}

}  // namespace

std::string ImageRequest::processing() const {
    if (!targetPixelSize) return "";
    char b[64];
    // Sizes are rounded to whole pixels, so 99.6 and 100 share one key. The mode is part of the
    // text because fit and fill give different pictures: 100x100 in fill mode reads
    // "downsample(100x100,fill)".
    std::snprintf(b, sizeof b, "downsample(%dx%d,%s)", static_cast<int>(std::lround(targetPixelSize->width)),
                  static_cast<int>(std::lround(targetPixelSize->height)),
                  contentMode == ContentMode::fit ? "fit" : "fill");
    return b;
}

std::string ImageRequest::key() const {
    std::string p = processing();
    return p.empty() ? url.string() : url.string() + "@" + p;
}

// memory_ takes its limits from options_, which works because options_ is declared first and so is
// built first. A null fetcher means the network one.
ImagePipeline::ImagePipeline(Options options, std::shared_ptr<ImageFetcher> fetcher)
    : options_(std::move(options)),
      fetcher_(fetcher ? std::move(fetcher) : std::make_shared<NetworkImageFetcher>()),
      memory_(options_.memoryCostLimit, options_.memoryCountLimit) {}

// The constructor is private, so std::make_shared cannot reach it. Shared ownership is required
// because load() and start() call weak_from_this().
std::shared_ptr<ImagePipeline> ImagePipeline::create(Options options, std::shared_ptr<ImageFetcher> fetcher) {
    return std::shared_ptr<ImagePipeline>(new ImagePipeline(std::move(options), std::move(fetcher)));
}

// Rounds in flight are left alone: one that fails after this call is remembered again.
void ImagePipeline::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

std::size_t ImagePipeline::fetchCount() const {
    std::lock_guard lock(mutex_);
    return fetches_;
}

// Scaling happens on the caller's thread, without mutex_ held. With a 400x600 original in memory,
// a 40x40 fit request yields 27x40 and stores it under the request's own key.
std::shared_ptr<const DecodedImage> ImagePipeline::cachedImage(const ImageRequest& request) {
    if (auto hit = memory_.get(request.key())) return hit;
    if (!request.targetPixelSize) return nullptr;
    ImageRequest original = request;
    original.targetPixelSize.reset();
    auto full = memory_.get(original.key());
    if (!full) return nullptr;
    auto scaled = downsample(full, *request.targetPixelSize, request.contentMode);
    memory_.put(request.key(), scaled);
    return scaled;
}

// Names its load by key and waiter id and holds the pipeline weakly, so keeping a handle does not
// keep the pipeline alive. Dropping the handle does not cancel anything.
class PipelineLoad final : public ImageLoad {
public:
    PipelineLoad(std::weak_ptr<ImagePipeline> p, std::string key, std::uint64_t id)
        : pipeline_(std::move(p)), key_(std::move(key)), id_(id) {}
    // Removes this load's waiter and calls its completion on the calling thread before returning.
    // Once finish() has taken the waiters, or after an earlier cancel, no waiter matches and
    // nothing happens; a completion that finish() has already queued still runs with its result.
    void cancel() override {
        auto p = pipeline_.lock();
        if (!p) return;
        ImagePipeline::Completion done;
        std::shared_ptr<FetchHandle> stop;
        {
            std::lock_guard lock(p->mutex_);
            auto it = p->inFlight_.find(key_);
            if (it == p->inFlight_.end()) return;
            auto& ws = it->second.waiters;
            for (auto w = ws.begin(); w != ws.end(); ++w)
                if (w->id == id_) {
                    done = std::move(w->done);
                    ws.erase(w);
                    break;
                }
            // The last waiter gone: the fetch stops too. Its late result is dropped.
            if (ws.empty()) {
                // Null when the fetch has not been started yet; start() then notices that the
                // round is gone. The handle is cancelled after the lock is released, because a
                // callback made from it would reach finish(), which locks the same mutex.
                stop = it->second.fetch;
                p->inFlight_.erase(it);
            }
        }
        if (stop) stop->cancel();
        if (done) {
            ImageLoadResult r;
            r.outcome = ImageLoadResult::Outcome::cancelled;
            r.error = foundation::Error(foundation::URLError::errorDomain, foundation::URLError::cancelled);
            done(r);
        }
    }

private:
    std::weak_ptr<ImagePipeline> pipeline_;
    std::string key_;
    std::uint64_t id_;
};

namespace {
// The handle for a load whose answer is already queued: cancelling it does nothing, and the
// completion still runs.
class DoneLoad final : public ImageLoad {
public:
    void cancel() override {}
};
}  // namespace

// Memory is tried before remembered failures, so a cached picture wins over an earlier error. Even
// an immediate answer goes through the main executor's queue.
std::shared_ptr<ImageLoad> ImagePipeline::load(ImageRequest request, Completion done) {
    const std::string key = request.key();
    if (auto hit = cachedImage(request)) {
        ImageLoadResult r;
        r.outcome = ImageLoadResult::Outcome::success;
        r.image = hit;
        r.cacheType = CacheType::memory;
        dispatch::mainExecutor().enqueue([done = std::move(done), r] { done(r); });
        return std::make_shared<DoneLoad>();
    }
    std::uint64_t id, generation = 0;
    bool first;
    {
        std::lock_guard lock(mutex_);
        // Failures are stored per full key, so a failure for one target size does not hold back a
        // request for another size of the same address.
        if (auto f = failures_.find(key); f != failures_.end()) {
            if (nowNs() < f->second.second) {
                ImageLoadResult r;
                r.outcome = ImageLoadResult::Outcome::failure;
                r.error = f->second.first;
                dispatch::mainExecutor().enqueue([done = std::move(done), r] { done(r); });
                return std::make_shared<DoneLoad>();
            }
            failures_.erase(f);
        }
        id = nextWaiter_++;
        auto& slot = inFlight_[key];
        // A slot stays in the map only while it has waiters, as both cancel() and finish() erase
        // it, so an empty list means it was just created. Later loads join that round and keep its
        // generation.
        first = slot.waiters.empty();
        if (first) slot.generation = generation = nextGeneration_++;
        slot.waiters.push_back({id, std::move(done)});
    }
    if (first) start(request, generation);
    return std::make_shared<PipelineLoad>(weak_from_this(), key, id);
}

bool ImagePipeline::isCurrent(const std::string& key, std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    auto it = inFlight_.find(key);
    return it != inFlight_.end() && it->second.generation == generation;
}

// Tries the scaled copy on disk, then the original's bytes on disk, then the fetcher. The queued
// work holds the pipeline weakly: if it is destroyed first, its waiters go with it and are not
// called.
void ImagePipeline::start(const ImageRequest& request, std::uint64_t generation) {
    std::weak_ptr<ImagePipeline> weak = weak_from_this();
    dispatch::globalExecutor(dispatch::Priority::utility).enqueue([weak, request, generation] {
        auto self = weak.lock();
        if (!self || !self->isCurrent(request.key(), generation)) return;
        ImageRequest original = request;
        original.targetPixelSize.reset();
        // A scaled copy on disk is read as it is; the original's bytes are decoded again.
        if (self->options_.diskDirectory) {
            const auto& dir = *self->options_.diskDirectory;
            if (request.targetPixelSize) {
                if (auto bytes = readFile(dir / fileName("p", request.key()), request.key()))
                    if (auto img = deserialize(*bytes)) {
                        // Only the scaled copy enters memory here. A request for a further size
                        // therefore goes back to the original file.
                        self->memory_.put(request.key(), img);
                        ImageLoadResult r;
                        r.outcome = ImageLoadResult::Outcome::success;
                        r.image = img;
                        r.cacheType = CacheType::disk;
                        return self->finish(request.key(), generation, r);
                    }
            }
            if (auto bytes = readFile(dir / fileName("o", original.key()), original.key()))
                return self->decodeAndStore(request, generation, foundation::Data(std::move(*bytes)), CacheType::disk);
        }
        {
            // Reading the disk takes time, so the round is checked again. Counting under the same
            // lock keeps a round already cancelled out of fetches_.
            std::lock_guard lock(self->mutex_);
            auto it = self->inFlight_.find(request.key());
            if (it == self->inFlight_.end() || it->second.generation != generation) return;  // cancelled meanwhile
            ++self->fetches_;
        }
        auto handle = self->fetcher_->fetch(
            request.url, self->options_.maxBodyBytes,
            [weak, request, generation](std::optional<foundation::Data> data, std::optional<foundation::Error> error) {
                auto self = weak.lock();
                if (!self) return;
                // A cancelled fetch is kept apart from a failed one because finish() remembers
                // failures only. An answer with neither data nor error counts as an unknown
                // failure.
                if (error || !data) {
                    ImageLoadResult r;
                    r.outcome = error && error->code() == foundation::URLError::cancelled
                                    ? ImageLoadResult::Outcome::cancelled
                                    : ImageLoadResult::Outcome::failure;
                    r.error = error
                                  ? *error
                                  : foundation::Error(foundation::URLError::errorDomain, foundation::URLError::unknown);
                    return self->finish(request.key(), generation, r);
                }
                // Decoding is queued as separate work, so the fetcher's callback returns without
                // waiting for it.
                dispatch::globalExecutor(dispatch::Priority::utility)
                    .enqueue([weak, request, generation, d = std::move(*data)]() mutable {
                        if (auto s = weak.lock()) s->decodeAndStore(request, generation, std::move(d), CacheType::none);
                    });
            });
        // Also ends up true if the callback has already finished the round before this check; the
        // handle of a completed fetch is then cancelled.
        bool stale = false;
        {
            std::lock_guard lock(self->mutex_);
            auto it = self->inFlight_.find(request.key());
            if (it != self->inFlight_.end() && it->second.generation == generation)
                it->second.fetch = handle;
            else
                stale = true;
        }
        // Every load of this round was cancelled while the fetch was being started.
        if (stale) handle->cancel();
    });
}

// Decodes at full size even for a scaled request, since the original is cached and the scaled copy
// is made from it. The generation is looked at only in finish(), so bytes that arrive after a
// cancel still fill the caches.
void ImagePipeline::decodeAndStore(const ImageRequest& request, std::uint64_t generation, foundation::Data bytes,
                                   CacheType from) {
    ImageRequest original = request;
    original.targetPixelSize.reset();
    DecodeOptions full = options_.decode;
    full.targetPixelSize.reset();
    auto decoded = decodeImage(bytes.data(), bytes.size(), full);
    if (!decoded.image) {
        log().error("Cannot decode the picture at " + request.url.string() + ": " + decoded.error->reason);
        ImageLoadResult r;
        r.outcome = ImageLoadResult::Outcome::failure;
        r.error = imageURLError(foundation::URLError::cannotDecodeContentData, request.url, decoded.error->reason);
        return finish(request.key(), generation, r);
    }
    // Bytes that came from disk are already there. Writing after the decode keeps undecodable
    // answers out of the folder, and a failed write costs only a later fetch.
    if (options_.diskDirectory && from == CacheType::none)
        writeFile(*options_.diskDirectory / fileName("o", original.key()), original.key(), bytes.data(), bytes.size());
    // The original stays beside the scaled copy: another size is made from it without fetching.
    memory_.put(original.key(), decoded.image);
    std::shared_ptr<const DecodedImage> result = decoded.image;
    if (request.targetPixelSize) {
        result = downsample(decoded.image, *request.targetPixelSize, request.contentMode);
        memory_.put(request.key(), result);
        if (options_.diskDirectory) {
            auto blob = serialize(*result);
            writeFile(*options_.diskDirectory / fileName("p", request.key()), request.key(), blob.data(), blob.size());
        }
    }
    ImageLoadResult r;
    r.outcome = ImageLoadResult::Outcome::success;
    r.image = result;
    r.cacheType = from;
    finish(request.key(), generation, r);
}

// Taking the waiters and erasing the round under one lock means each waiter is handed over once.
void ImagePipeline::finish(const std::string& key, std::uint64_t generation, const ImageLoadResult& result) {
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(mutex_);
        auto it = inFlight_.find(key);
        if (it == inFlight_.end() || it->second.generation != generation)
            return;  // every load of that round was cancelled
        waiters = std::move(it->second.waiters);
        inFlight_.erase(it);
        // Recorded under the same lock that ends the round, so a load arriving next finds the
        // failure instead of starting a fetch. A cancelled outcome is not recorded.
        if (result.outcome == ImageLoadResult::Outcome::failure && result.error)
            failures_.insert_or_assign(key, std::make_pair(*result.error, nowNs() + options_.failureLifetime.count()));
    }
    // Runs without mutex_, so a completion may call load() again.
    dispatch::mainExecutor().enqueue([waiters = std::move(waiters), result] {
        for (auto& w : waiters)
            if (w.done) w.done(result);
    });
}

}  // namespace ui::images
