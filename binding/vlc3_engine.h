#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "binding/native_player.h"

struct vlc_log_t;
typedef struct vlc_log_t libvlc_log_t;

namespace tesmora {

// The native engine on Debian's libvlc 3.0. Its .cpp, vlc3_media.cpp and vlc3_discovery.cpp are
// the only code that includes libvlc's headers. Where 3.0 differs from what the player expects:
// - the end of a medium arrives as EndReached (then, later, Stopped): it is reported once, as
//   stopped; the Stopped that follows it is swallowed;
// - a player that ran to its end ignores play() until it is stopped: play() stops it first;
// - stop is synchronous and reports Stopped from inside the call (hence: never on the main
//   executor, see native_player.h).
class Vlc3Engine final : public NativeEngine {
public:
    // Throws VLCError::instanceCreationFailed when libvlc cannot start with these arguments.
    static std::shared_ptr<Vlc3Engine> create(const std::vector<std::string>& arguments,
                                              const std::string& userAgentName, const std::string& httpUserAgent);
    ~Vlc3Engine() override;

    std::shared_ptr<NativePlayer> makePlayer(NativePlayer::EventSink sink) override;
    void setLogSink(LogSink sink) override;
    bool setDialogSink(DialogSink sink) override;
    void clearDialogSink() override;
    std::vector<AudioOutput> audioOutputs() const override;
    std::shared_ptr<NativeMedia> makeMedia(const Media& media) override;  // vlc3_media.cpp
    // vlc3_discovery.cpp
    std::shared_ptr<NativeMediaList> makeMediaList() override;
    std::shared_ptr<NativeListPlayer> makeListPlayer() override;
    std::shared_ptr<NativeMediaDiscoverer> makeMediaDiscoverer(const std::string& name) override;
    std::vector<DiscoveryService> mediaDiscoveryServices(DiscoveryCategory category) const override;
    std::shared_ptr<NativeRendererDiscoverer> makeRendererDiscoverer(const std::string& name,
                                                                     NativeRendererDiscoverer::Sink sink) override;
    std::vector<RendererService> rendererServices() const override;
    bool installDirectVideoCallbacks(std::uintptr_t player, const NativeVideoCallbacks& callbacks,
                                     void* opaque) override;
    void clearDirectVideoCallbacks(std::uintptr_t player) override;

    static std::string version();

    struct Handle;
    // The libvlc instance, for the medium adapter.
    void* nativeInstance() const;
    // A new libvlc medium (retained once) with the value's options, metadata edits and slaves.
    void* createMediaHandle(const Media& media) const;
    // Wraps a retained libvlc medium, taking over that reference.
    static std::shared_ptr<NativeMedia> adoptMedia(void* retained);

    explicit Vlc3Engine(std::unique_ptr<Handle> handle);

private:
    static void logCallback(void* data, int level, const libvlc_log_t* context, const char* format, va_list args);
    std::unique_ptr<Handle> handle_;
    std::unique_ptr<LogSink> logSink_;
    struct Dialogs;
    std::unique_ptr<Dialogs> dialogs_;
};

}  // namespace tesmora
