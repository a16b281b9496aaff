#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/services/nowplaying/now_playing_model.h"
#include "platform/dispatch/actor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/data.h"
#include "platform/foundation/url.h"

namespace ui::images {
struct DecodedImage;
}

namespace orvane {

// The bytes of Now Playing pictures, downloaded once and kept for the most recently used ones
// (at most 12 pictures and 12 MiB). Concurrent requests for one picture share one download. Keyed
// by the artwork's id alone. An actor: its state is touched on its own executor; downloads run off
// it, so a slow host never holds up other requests.
class NowPlayingArtworkCache : public dispatch::Actor {
public:
    static constexpr std::size_t maximumEntries = 12;
    static constexpr std::size_t maximumBytes = 12'582'912;

    // Fetches the bytes of an address; absent on any failure. The default one is download().
    using Downloader = std::function<dispatch::Task<std::optional<foundation::Data>>(foundation::URL)>;

    static NowPlayingArtworkCache& shared();
    // The shared cache as a counted reference, for tasks that may outlive their starter.
    static std::shared_ptr<NowPlayingArtworkCache> sharedPointer();
    static std::shared_ptr<NowPlayingArtworkCache> make(Downloader downloader = {});

    dispatch::Task<std::optional<foundation::Data>> data(NowPlayingArtwork artwork);
    dispatch::Task<void> removeAll();

    // What is kept, for tests: keys least recently used first, and the bytes they hold.
    dispatch::Task<std::vector<std::string>> keys();
    dispatch::Task<std::size_t> heldBytes();

    // The default download: http and https through the shared URL session (8 s timeout, cached data
    // used whatever its age), data: addresses decoded in place. Addresses come from guide data and
    // servers, so every other scheme (file: above all) is refused rather than read from the disk.
    static dispatch::Task<std::optional<foundation::Data>> download(foundation::URL url);

    explicit NowPlayingArtworkCache(Downloader downloader);

private:
    void store(const foundation::Data& data, const std::string& key);
    void touch(const std::string& key);

    Downloader downloader_;
    std::unordered_map<std::string, foundation::Data> payloads_;
    std::vector<std::string> order_;
    std::size_t bytesHeld_ = 0;
    std::unordered_map<std::string, dispatch::TaskHandle<std::optional<foundation::Data>>> inFlight_;
};

// Decodes picture bytes into an image whose longer side is at most the larger of `maxPixelSize`
// and 64 pixels; nothing when the bytes are not a picture.
std::shared_ptr<const ui::images::DecodedImage> makeNowPlayingThumbnail(const foundation::Data& data,
                                                                        double maxPixelSize);

}  // namespace orvane
