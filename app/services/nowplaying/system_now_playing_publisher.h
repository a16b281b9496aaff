#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/nowplaying/now_playing_model.h"
#include "platform/dispatch/task.h"
#include "platform/mediaplayer/media_session.h"
#include "platform/oslog/logger.h"

namespace orvane {

class NowPlayingArtworkCache;

// What the artwork provider throws when the picture cannot be had.
class SystemNowPlayingError : public std::runtime_error {
public:
    enum class Case { artworkUnavailable };
    explicit SystemNowPlayingError(Case c) : std::runtime_error("artworkUnavailable"), case_(c) {}
    Case errorCase() const { return case_; }

private:
    Case case_;
};

// Presents one Now Playing item, its playback and its command handlers to a media session. Its
// item, playback and handlers are observed: reads are recorded and writes announced, except that
// an equal item or playback changes nothing. Main thread.
class SystemNowPlayingModel final : public mediaplayer::MediaSessionRepresentable,
                                    public std::enable_shared_from_this<SystemNowPlayingModel> {
public:
    SystemNowPlayingModel(NowPlayingItem item, NowPlayingPlayback playback, NowPlayingCommands handlers,
                          std::shared_ptr<NowPlayingArtworkCache> cache);
    ~SystemNowPlayingModel() override;

    const NowPlayingItem& item() const;
    void setItem(NowPlayingItem item);
    const NowPlayingPlayback& playback() const;
    void setPlayback(NowPlayingPlayback playback);
    const NowPlayingCommands& handlers() const;
    void setHandlers(NowPlayingCommands handlers);

    std::string id() const override { return id_; }
    std::optional<mediaplayer::MediaContent> content() const override;
    std::optional<mediaplayer::MediaPlaybackSnapshot> playbackSnapshot() const override;
    std::vector<mediaplayer::MediaCommand> commands() const override;
    mediaplayer::ObservationRegistrar& observationRegistrar() override { return registrar_; }

    void startScan(double direction);
    void stopScan();

private:
    const std::string id_;
    NowPlayingItem item_;
    NowPlayingPlayback playback_;
    NowPlayingCommands handlers_;
    std::optional<dispatch::TaskHandle<void>> scanTask_;
    std::shared_ptr<NowPlayingArtworkCache> cache_;
    mutable mediaplayer::ObservationRegistrar registrar_;
};

// Publishes through a media session over a SystemNowPlayingModel, and asks the system to make that
// session primary. Main thread only.
class SystemNowPlayingPublisher final : public NowPlayingPublishing {
public:
    explicit SystemNowPlayingPublisher(std::shared_ptr<NowPlayingArtworkCache> cache = nullptr);
    ~SystemNowPlayingPublisher() override;

    void begin(const NowPlayingItem& item, const NowPlayingPlayback& playback,
               const NowPlayingCommands& commands) override;
    void update(const NowPlayingItem& item) override;
    void update(const NowPlayingPlayback& playback) override;
    void update(const NowPlayingCommands& commands) override;
    void end() override;
    std::string_view typeName() const override { return "SystemNowPlayingPublisher"; }

    const std::shared_ptr<SystemNowPlayingModel>& model() const { return model_; }
    const std::shared_ptr<mediaplayer::MediaSession>& session() const { return session_; }
    const std::optional<dispatch::TaskHandle<void>>& activation() const { return activation_; }

private:
    oslog::Logger logger_{"com.Orvane.player", "NowPlaying"};
    std::shared_ptr<NowPlayingArtworkCache> cache_;
    std::shared_ptr<SystemNowPlayingModel> model_;
    std::shared_ptr<mediaplayer::MediaSession> session_;
    std::optional<dispatch::TaskHandle<void>> activation_;
};

}  // namespace orvane
