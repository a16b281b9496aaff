/*
 * Creates the native engine and the log broadcaster on top of it, either from libvlc arguments or
 * over an engine passed in, and keeps one lazily made instance for the whole process.
 */
#include "binding/vlc_instance.h"

#include <mutex>

#include "binding/vlc3_engine.h"
#include "binding/vlc_error.h"

namespace tesmora {

const std::vector<std::string>& VLCInstance::defaultArguments() {
    // Without a session bus libvlc's desktop keystores wait on one; credentials never go to a
    // keystore of libvlc's anyway (dialogs reach the app), so memory is enough.
    static const std::vector<std::string> arguments{"--no-video-title-show", "--no-snapshot-preview",
                                                    "--keystore=memory"};
    return arguments;
}

// arguments_ is filled first because create reads the member, not the moved-from parameter.
VLCInstance::VLCInstance(std::vector<std::string> arguments, std::optional<std::string> userAgentName,
                         std::optional<std::string> httpUserAgent)
    : arguments_(std::move(arguments)),
      engine_(Vlc3Engine::create(arguments_, userAgentName.value_or("Tesmora"), httpUserAgent.value_or("Tesmora"))),
      logBroadcaster_(std::make_unique<LogBroadcaster>(*engine_)) {}

// The engine must not be null: it is dereferenced at once for the broadcaster.
VLCInstance::VLCInstance(std::shared_ptr<NativeEngine> engine, std::vector<std::string> arguments)
    : arguments_(std::move(arguments)),
      engine_(std::move(engine)),
      logBroadcaster_(std::make_unique<LogBroadcaster>(*engine_)) {}

std::shared_ptr<VLCInstance> VLCInstance::shared() {
    static std::once_flag once;
    static std::shared_ptr<VLCInstance> instance;
    static std::optional<VLCError> failure;
    std::call_once(once, [] {
        // Caught inside because an exception leaving call_once leaves the flag unset, and the next
        // caller would start libvlc again.
        try {
            instance = std::make_shared<VLCInstance>();
        } catch (const VLCError& error) {
            failure = error;
        }
    });
    if (failure) throw *failure;
    return instance;
}

std::string VLCInstance::version() { return Vlc3Engine::version(); }

}  // namespace tesmora
