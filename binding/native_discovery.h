#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tesmora {

class Media;
class NativeMedia;

// A native media list. lock/unlock are the list's own (not recursive); the *Locked members expect
// the caller to hold it.
class NativeMediaList {
public:
    virtual ~NativeMediaList() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual int countLocked() const = 0;
    virtual bool isReadOnly() const = 0;
    // 0 on success.
    virtual int appendLocked(const Media& media) = 0;
    virtual int insertLocked(const Media& media, std::int32_t index) = 0;
    virtual int removeLocked(std::int32_t index) = 0;
    // The item's address and its native medium; none when out of range.
    virtual std::optional<std::pair<std::string, std::shared_ptr<NativeMedia>>> itemLocked(
        std::int32_t index) const = 0;
    // The adapter's own handle, for a list player of the same adapter.
    virtual void* nativeHandle() const { return nullptr; }
};

enum class DiscoveryCategory : std::uint8_t { devices = 0, lan = 1, podcasts = 2, localDirectories = 3 };

struct DiscoveryService {
    std::string name;
    std::string longName;
    DiscoveryCategory category = DiscoveryCategory::devices;
    bool operator==(const DiscoveryService&) const = default;
};

class NativeMediaDiscoverer {
public:
    virtual ~NativeMediaDiscoverer() = default;
    virtual int start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual std::shared_ptr<NativeMediaList> mediaList() = 0;
};

// A receiver a stream can be sent to.
class NativeRendererItem {
public:
    virtual ~NativeRendererItem() = default;
    virtual std::string name() const = 0;
    virtual std::string type() const = 0;
    virtual std::optional<std::string> iconURI() const = 0;
    virtual int flags() const = 0;
    // The native item's address: the same receiver has the same address while libvlc lists it.
    virtual std::uintptr_t address() const = 0;
};

struct RendererService {
    std::string name;
    std::string longName;
    bool operator==(const RendererService&) const = default;
};

class NativeRendererDiscoverer {
public:
    // added (true) or deleted; called on libvlc's discovery threads.
    using Sink = std::function<void(bool added, std::shared_ptr<NativeRendererItem> item)>;
    virtual ~NativeRendererDiscoverer() = default;
    virtual int start() = 0;
    virtual void stop() = 0;
    // Detaches the sink; returns once no call of it is running.
    virtual void detach() = 0;
};

}  // namespace tesmora
