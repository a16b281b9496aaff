/*
 * Wraps two kinds of native discoverer: one fills a media list that callers fetch, the other
 * pushes receivers through a callback into a broadcaster that feeds event streams. Construction
 * throws when the engine returns no native object, so the other methods use native_ without a null
 * check. A non-zero start result also becomes an exception.
 */
#include "binding/discovery.h"

#include "binding/vlc_error.h"
#include "binding/vlc_instance.h"
#include "platform/dispatch/executor.h"

namespace tesmora {

MediaDiscoverer::MediaDiscoverer(const std::string& name, std::shared_ptr<VLCInstance> instance)
    : instance_(std::move(instance)), native_(instance_->engine().makeMediaDiscoverer(name)) {
    if (!native_) throw VLCError::instanceCreationFailed();
}

void MediaDiscoverer::start() {
    if (native_->start() != 0) throw VLCError::operationFailed("Start media discovery");
}

void MediaDiscoverer::stop() { native_->stop(); }
bool MediaDiscoverer::isRunning() const { return native_->isRunning(); }

std::optional<MediaList> MediaDiscoverer::mediaList() const {
    auto list = native_->mediaList();
    if (!list) return std::nullopt;
    return MediaList(instance_, std::move(list));
}

std::vector<DiscoveryService> MediaDiscoverer::services(DiscoveryCategory category, VLCInstance& instance) {
    return instance.engine().mediaDiscoveryServices(category);
}

RendererDiscoverer::RendererDiscoverer(const std::string& name, std::shared_ptr<VLCInstance> instance)
    : instance_(std::move(instance)), broadcaster_(Broadcaster<RendererEvent>::make(16)) {
    // The native callback gets only a weak reference, so it cannot prolong the broadcaster's life,
    // and an event that arrives after the broadcaster is gone is dropped.
    std::weak_ptr<Broadcaster<RendererEvent>> weak = broadcaster_;
    native_ =
        instance_->engine().makeRendererDiscoverer(name, [weak](bool added, std::shared_ptr<NativeRendererItem> item) {
            auto b = weak.lock();
            if (!b) return;
            b->broadcast(RendererEvent{added ? RendererEvent::Kind::itemAdded : RendererEvent::Kind::itemDeleted,
                                       RendererItem(std::move(item))});
        });
    if (!native_) throw VLCError::instanceCreationFailed();
}

RendererDiscoverer::~RendererDiscoverer() {
    // Detach, end the streams and release, in that order, off the releasing thread.
    auto native = std::move(native_);
    auto broadcaster = std::move(broadcaster_);
    auto instance = std::move(instance_);
    // The job owns everything it touches and does not capture this, so the destructor can return
    // without waiting for it.
    dispatch::globalExecutor(dispatch::Priority::utility).enqueue([native, broadcaster, instance]() mutable {
        native->detach();
        broadcaster->finish();
        // Explicit resets fix the order, native object before instance, which destruction of the
        // captures would not guarantee.
        native.reset();
        broadcaster.reset();
        instance.reset();
    });
}

void RendererDiscoverer::start() {
    if (native_->start() != 0) throw VLCError::operationFailed("Start renderer discovery");
}

void RendererDiscoverer::stop() { native_->stop(); }

std::vector<RendererService> RendererDiscoverer::services(VLCInstance& instance) {
    return instance.engine().rendererServices();
}

}  // namespace tesmora
