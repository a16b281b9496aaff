#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/broadcaster.h"
#include "binding/media_list.h"
#include "binding/native_discovery.h"

namespace tesmora {

class VLCInstance;

// One libvlc discovery service (network shares, UPnP devices, local folders) filling a media list.
// Released in the background: stopping a module can wait for its threads.
class MediaDiscoverer {
public:
    // instanceCreationFailed when libvlc refuses the name (names starting "podcast" among them).
    MediaDiscoverer(const std::string& name, std::shared_ptr<VLCInstance> instance);

    // operationFailed("Start media discovery") when no module has that name.
    void start();
    void stop();
    bool isRunning() const;
    // A new list object for the discoverer's list on every call.
    std::optional<MediaList> mediaList() const;

    static std::vector<DiscoveryService> services(DiscoveryCategory category, VLCInstance& instance);

private:
    std::shared_ptr<VLCInstance> instance_;
    std::shared_ptr<NativeMediaDiscoverer> native_;
};

// A receiver found on the network. Equal (and hashed) by id: the item of an added event and of the
// later deleted event for the same receiver are equal.
class RendererItem {
public:
    explicit RendererItem(std::shared_ptr<NativeRendererItem> native) : native_(std::move(native)) {}
    std::string name() const { return native_->name(); }
    std::string type() const { return native_->type(); }
    std::optional<std::string> iconURI() const { return native_->iconURI(); }
    bool canRenderAudio() const { return (native_->flags() & 1) != 0; }
    bool canRenderVideo() const { return (native_->flags() & 2) != 0; }
    std::string id() const { return "renderer:" + std::to_string(native_->address()); }
    bool operator==(const RendererItem& other) const { return id() == other.id(); }
    const std::shared_ptr<NativeRendererItem>& native() const { return native_; }

private:
    std::shared_ptr<NativeRendererItem> native_;
};

struct RendererEvent {
    enum class Kind { itemAdded, itemDeleted } kind;
    RendererItem item;
};

// Finds receivers a stream can be cast to and publishes them as events; every read of events() is
// an independent stream (the newest 16 events are kept for one that falls behind). The streams end
// when the discoverer goes.
class RendererDiscoverer {
public:
    RendererDiscoverer(const std::string& name, std::shared_ptr<VLCInstance> instance);
    ~RendererDiscoverer();
    RendererDiscoverer(const RendererDiscoverer&) = delete;
    RendererDiscoverer& operator=(const RendererDiscoverer&) = delete;

    // operationFailed("Start renderer discovery") when libvlc does not know the name.
    void start();
    void stop();
    dispatch::AsyncStream<RendererEvent> events() { return broadcaster_->stream(); }

    static std::vector<RendererService> services(VLCInstance& instance);

private:
    std::shared_ptr<VLCInstance> instance_;
    std::shared_ptr<Broadcaster<RendererEvent>> broadcaster_;
    std::shared_ptr<NativeRendererDiscoverer> native_;
};

}  // namespace tesmora

template <>
struct std::hash<tesmora::RendererItem> {
    std::size_t operator()(const tesmora::RendererItem& item) const { return std::hash<std::string>{}(item.id()); }
};
