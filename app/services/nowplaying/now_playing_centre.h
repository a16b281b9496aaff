#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/nowplaying/now_playing_model.h"
#include "platform/foundation/date.h"
#include "platform/oslog/logger.h"

namespace orvane {

class NowPlayingArtworkCache;

// The one place through which the app publishes Now Playing. Several players may exist; the system
// shows one entry, so the centre keeps at most one session, owned by the player that opened it (held
// weakly). Publications of the owner update the session, another player's replace it, the owner
// ends it. Playback updates are thinned: changes of state or presence and jumps of more than 2 s go
// through, steady progress once every 15 s. Main thread only.
class NowPlayingCentre {
public:
    struct Step {
        std::string name;
        double milliseconds = 0;
    };
    using PublisherFactory = std::function<std::shared_ptr<NowPlayingPublishing>()>;

    // The shared centre; making it also publishes the process's Now Playing entry on the session
    // bus (MPRIS) when one exists.
    static NowPlayingCentre& shared();
    // A new publisher for a session. Linux has no media-session service of its own, so every session
    // publishes through the info and command centres (which the desktop sees over MPRIS).
    static std::shared_ptr<NowPlayingPublishing> makePublisher();

    // `cache` nullptr: the shared artwork cache.
    explicit NowPlayingCentre(PublisherFactory factory = makePublisher,
                              std::shared_ptr<NowPlayingArtworkCache> cache = nullptr);

    void publish(const NowPlayingItem& item, const NowPlayingPlayback& playback, const NowPlayingCommands& commands,
                 const std::shared_ptr<const void>& owner);
    void end(const std::shared_ptr<const void>& owner);

    // Receives the centre's diagnostic lines; the last one set wins.
    std::function<void(const std::string&)> diagnostic;

    // For tests and the player wrappers.
    bool isOpen() const { return publisher_ != nullptr; }
    const std::shared_ptr<NowPlayingPublishing>& publisher() const { return publisher_; }
    bool isOwnedBy(const void* object) const;

private:
    void open(const NowPlayingItem& item, const NowPlayingPlayback& playback, const NowPlayingCommands& commands,
              const std::shared_ptr<const void>& owner);
    bool shouldPublish(const NowPlayingPlayback& playback) const;
    void close();

    oslog::Logger logger_{"com.Orvane.player", "NowPlaying"};
    PublisherFactory factory_;
    std::shared_ptr<NowPlayingArtworkCache> cache_;
    std::shared_ptr<NowPlayingPublishing> publisher_;
    std::weak_ptr<const void> owner_;
    std::optional<NowPlayingPlayback> lastPlayback_;
    foundation::Date lastPublishedAt_ = foundation::Date::distantPast();
    std::optional<NowPlayingCommands::Shape> lastShape_;
};

}  // namespace orvane
