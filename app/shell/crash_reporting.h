#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json_value.h"
#include "platform/foundation/notification_center.h"

namespace orvane {

// A report as the reporting client hands it to the filter before sending.
struct CrashEvent {
    struct Exception {
        std::string type;
        std::string value;
        bool operator==(const Exception&) const = default;
    };
    std::vector<Exception> exceptions;
    std::map<std::string, std::map<std::string, foundation::JSONValue>> context;
    std::map<std::string, std::string> tags;

    bool operator==(const CrashEvent&) const = default;
};

// How the reporting client is started.
struct CrashReportingOptions {
    std::string dsn;
    bool debug = false;
    double tracesSampleRate = 0.1;
    bool enableNetworkTracking = false;
    std::function<std::optional<CrashEvent>(CrashEvent)> beforeSend;
};

// The crash and performance reporting client. Nothing here sends reports off the machine; the
// recording client keeps what it was started with, for tests and diagnostics.
class CrashReportingClient {
public:
    virtual ~CrashReportingClient() = default;
    virtual void start(CrashReportingOptions options) = 0;
};

class RecordingCrashReportingClient final : public CrashReportingClient {
public:
    void start(CrashReportingOptions options) override { started_ = std::move(options); }
    const std::optional<CrashReportingOptions>& startedOptions() const { return started_; }

private:
    std::optional<CrashReportingOptions> started_;
};

// The setting that holds the reporting service's data source name (empty: nothing configured).
inline constexpr const char* kCrashReportingDSNKey = "com.pellmark.orvane.crashReporting.dsn";
// The system's low-memory notification.
inline constexpr const char* kMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

// The filter the client runs on each report: drops ordinary network failures and adds the running
// background jobs (`jobs`, the tracker's snapshot) to hang reports. Job names are reported only up
// to their first character outside letters, digits, blanks and "-_.", so an address or a
// credential that found its way into a name never leaves in a report.
std::optional<CrashEvent> filterCrashEvent(CrashEvent event,
                                           const std::vector<std::map<std::string, std::string>>& jobs);

// The name of a job as a report may carry it.
std::string crashReportJobLabel(std::string_view name);

// Starts `client` with the fixed options and the filter over the shared tracker, and turns every
// memory warning posted on `center` into a breadcrumb. Call once, on the main executor; the
// returned observer lives for the process.
foundation::NotificationCenter::ObserverToken startCrashReporting(CrashReportingClient& client,
                                                                  foundation::NotificationCenter& center);

}  // namespace orvane
