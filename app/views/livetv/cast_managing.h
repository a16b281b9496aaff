#pragma once

// What the cast picker needs of the app's Chromecast manager: discovery, the published cast state,
// and starting and ending a cast. A recording implementation stands in until the real manager is
// installed. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/combine/published.h"
#include "platform/foundation/url.h"

namespace orvane {

struct CastDevice {
    std::string id;
    std::string name;
    std::string endpoint;  // host:port of the receiver
    bool operator==(const CastDevice&) const = default;
};

// One load request: the stream, its content type and the HTTP headers the receiver must send.
struct CastRequest {
    foundation::URL url;
    std::string contentType;
    std::map<std::string, std::string> headers;
};

class CastManaging : public combine::ObservableObject {
public:
    // Runs on the main thread once the receiver accepted the load (no error) or refused it.
    using Completion = std::function<void(std::optional<std::string> error)>;

    virtual std::vector<CastDevice> discoveredDevices() const = 0;
    virtual bool isCasting() const = 0;
    virtual std::optional<CastDevice> activeDevice() const = 0;

    virtual void startDiscovery() = 0;
    virtual void stopDiscovery() = 0;
    virtual void cast(const CastRequest& request, const CastDevice& device, Completion completion) = 0;
    virtual void stopCasting() = 0;

    static std::shared_ptr<CastManaging> shared();
    static std::shared_ptr<CastManaging> install(std::shared_ptr<CastManaging> manager);
};

// Keeps every call and publishes what a manager would; a test (or a demo) decides how a cast ends.
class RecordingCastManager final : public CastManaging {
public:
    combine::Published<std::vector<CastDevice>> devices{this};
    combine::Published<bool> casting{this, false};
    combine::Published<std::optional<CastDevice>> active{this};

    std::vector<std::string> calls;  // "startDiscovery", "stopDiscovery", "cast <device id>", "stopCasting"
    std::vector<CastRequest> requests;

    std::vector<CastDevice> discoveredDevices() const override { return devices.get(); }
    bool isCasting() const override { return casting.get(); }
    std::optional<CastDevice> activeDevice() const override { return active.get(); }

    void startDiscovery() override { calls.push_back("startDiscovery"); }
    void stopDiscovery() override { calls.push_back("stopDiscovery"); }
    void cast(const CastRequest& request, const CastDevice& device, Completion completion) override;
    void stopCasting() override;

    // Ends the last cast: accepted (publishes casting) or refused with `error`.
    void finishCast(std::optional<std::string> error);

private:
    Completion pending_;
};

// The content type to announce for a stream: from its address's extension where that names one,
// otherwise `fallback`.
std::string castContentType(const foundation::URL& url, const std::string& fallback);

}  // namespace orvane
