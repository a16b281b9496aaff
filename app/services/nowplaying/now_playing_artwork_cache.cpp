/*
 * Keeps downloaded artwork bytes in memory by artwork id and drops the least recently used ones
 * when there are too many entries or bytes. A request is answered from the held payloads, else by
 * joining a download already running for that id, else by a new download whose result is stored.
 * The maps and the byte count are shared state, so the public coroutines first switch to the
 * actor. Decoding is separate: the thumbnail function turns such bytes into an image and caches
 * nothing.
 */
#include "app/services/nowplaying/now_playing_artwork_cache.h"

#include <algorithm>

#include "platform/network/url_request.h"
#include "platform/network/url_session.h"
#include "platform/ui/images/image_decoder.h"
#include "platform/ui/images/image_fetcher.h"

namespace orvane {

NowPlayingArtworkCache& NowPlayingArtworkCache::shared() { return *sharedPointer(); }

std::shared_ptr<NowPlayingArtworkCache> NowPlayingArtworkCache::sharedPointer() {
    // Allocated and never deleted, so no destructor runs for it at exit.
    static std::shared_ptr<NowPlayingArtworkCache>* cache = new std::shared_ptr(make());  // kept for the process
    return *cache;
}

std::shared_ptr<NowPlayingArtworkCache> NowPlayingArtworkCache::make(Downloader downloader) {
    return std::make_shared<NowPlayingArtworkCache>(std::move(downloader));
}

// An empty downloader selects the built-in download, so downloader_ can always be called.
NowPlayingArtworkCache::NowPlayingArtworkCache(Downloader downloader)
    : Actor("com.orvane.nowplaying.artwork"), downloader_(downloader ? std::move(downloader) : Downloader(download)) {}

dispatch::Task<std::optional<foundation::Data>> NowPlayingArtworkCache::data(NowPlayingArtwork artwork) {
    co_await isolated();
    // The id alone is the key: the same id with another address gets the bytes already held or on
    // their way.
    const std::string key = artwork.id;
    if (auto it = payloads_.find(key); it != payloads_.end()) {
        touch(key);
        co_return it->second;
    }
    // The handle is copied before waiting, because the request that started the download erases
    // the map entry when it ends.
    if (auto it = inFlight_.find(key); it != inFlight_.end()) {
        auto running = it->second;
        co_return co_await running.value();
    }
    auto downloader = downloader_;
    auto handle =
        dispatch::detached([downloader, url = artwork.url]() -> dispatch::Task<std::optional<foundation::Data>> {
            co_return co_await downloader(url);
        });
    inFlight_.emplace(key, handle);
    auto result = co_await handle.value();
    inFlight_.erase(key);
    // Failures are not stored, so the next request for this id downloads again.
    if (result) store(*result, key);
    co_return result;
}

dispatch::Task<void> NowPlayingArtworkCache::removeAll() {
    co_await isolated();
    payloads_.clear();
    order_.clear();
    bytesHeld_ = 0;
}

dispatch::Task<std::vector<std::string>> NowPlayingArtworkCache::keys() {
    co_await isolated();
    co_return order_;
}

dispatch::Task<std::size_t> NowPlayingArtworkCache::heldBytes() {
    co_await isolated();
    co_return bytesHeld_;
}

void NowPlayingArtworkCache::store(const foundation::Data& data, const std::string& key) {
    if (auto old = payloads_.find(key); old != payloads_.end()) {
        // A second store of one key replaces its bytes; keep the count true to what is held.
        bytesHeld_ -= old->second.size();
    }
    payloads_[key] = data;
    touch(key);
    bytesHeld_ += data.size();
    // A payload larger than maximumBytes pushes out everything, itself included; its caller still
    // gets the bytes from data().
    while (!order_.empty() && (order_.size() > maximumEntries || bytesHeld_ > maximumBytes)) {
        auto oldest = order_.front();
        order_.erase(order_.begin());
        if (auto it = payloads_.find(oldest); it != payloads_.end()) {
            bytesHeld_ -= it->second.size();
            payloads_.erase(it);
        }
    }
}

// Keeps order_ free of duplicates, with the least recently used key in front, where eviction takes
// it.
void NowPlayingArtworkCache::touch(const std::string& key) {
    std::erase(order_, key);
    order_.push_back(key);
}

dispatch::Task<std::optional<foundation::Data>> NowPlayingArtworkCache::download(foundation::URL url) {
    auto scheme = url.scheme().value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "data") {
        auto bytes = ui::images::decodeDataURL(url.absoluteString());
        if (!bytes || bytes->size() == 0) co_return std::nullopt;
        co_return bytes;
    }
    // A URL without a scheme ends here too.
    if (scheme != "http" && scheme != "https") co_return std::nullopt;
    network::URLRequest request(url, network::URLRequestCachePolicy::returnCacheDataElseLoad, 8);
    std::optional<foundation::Data> body;
    // Transport errors become an empty result, the same as a bad status or an empty body.
    try {
        auto [data, response] = co_await network::URLSession::shared().data(request);
        if (response.statusCode() < 200 || response.statusCode() > 299) co_return std::nullopt;
        body = std::move(data);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!body || body->size() == 0) co_return std::nullopt;
    co_return body;
}

std::shared_ptr<const ui::images::DecodedImage> makeNowPlayingThumbnail(const foundation::Data& data,
                                                                        double maxPixelSize) {
    // The box is never smaller than 64 by 64: asking for 40 decodes to fit 64, asking for 600 to
    // fit 600.
    double side = std::max(maxPixelSize, 64.0);
    ui::images::DecodeOptions options;
    options.targetPixelSize = ui::Size{static_cast<ui::Float>(side), static_cast<ui::Float>(side)};
    options.contentMode = ui::ContentMode::fit;
    options.maxFrames = 1;
    auto result = ui::images::decodeImage(data.data(), data.size(), options);
    if (!result.image || result.image->frames.empty()) return nullptr;
    return result.image;
}

}  // namespace orvane
