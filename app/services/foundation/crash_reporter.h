#pragma once

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json_value.h"

namespace orvane {

// The levels a crash-report breadcrumb carries.
enum class BreadcrumbLevel { debug, info, warning, error, fatal };

// One entry of the trail a crash report carries: what happened just before.
struct Breadcrumb {
    BreadcrumbLevel level = BreadcrumbLevel::info;
    std::string category;
    std::string message;
    std::map<std::string, foundation::JSONValue> data;

    bool operator==(const Breadcrumb&) const = default;
};

// One error handed to the reporter, as the reporter keeps it.
struct CapturedError {
    std::string description;  // the error's localized description
    std::map<std::string, foundation::JSONValue> context;
    std::map<std::string, std::string> tags;

    bool operator==(const CapturedError&) const = default;
};

// The crash reporter as the app uses it: errors with context and tags, and breadcrumbs. The real
// client is wired in by the shell; until then (and in tests) a no-op or recording one stands in.
// Implementations are called from any thread.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;

    virtual void captureError(const std::exception& error, const std::map<std::string, foundation::JSONValue>& context,
                              const std::map<std::string, std::string>& tags) = 0;
    void captureError(const std::exception& error) { captureError(error, {}, {}); }
    virtual void addBreadcrumb(const Breadcrumb& breadcrumb) = 0;

    // The installed reporter; a no-op one until install() is called.
    static std::shared_ptr<CrashReporter> shared();
    // Installs `reporter` (nullptr: the no-op one) and returns the one installed before.
    static std::shared_ptr<CrashReporter> install(std::shared_ptr<CrashReporter> reporter);
};

// Does nothing with what it is given.
class NoopCrashReporter final : public CrashReporter {
public:
    void captureError(const std::exception&, const std::map<std::string, foundation::JSONValue>&,
                      const std::map<std::string, std::string>&) override {}
    void addBreadcrumb(const Breadcrumb&) override {}
};

// Keeps everything it is given, for tests and diagnostics.
class RecordingCrashReporter final : public CrashReporter {
public:
    void captureError(const std::exception& error, const std::map<std::string, foundation::JSONValue>& context,
                      const std::map<std::string, std::string>& tags) override;
    void addBreadcrumb(const Breadcrumb& breadcrumb) override;

    std::vector<Breadcrumb> breadcrumbs() const;
    std::vector<CapturedError> capturedErrors() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Breadcrumb> breadcrumbs_;
    std::vector<CapturedError> errors_;
};

// Installs a recording reporter for the lifetime of the object and puts the previous one back.
class ScopedRecordingCrashReporter {
public:
    ScopedRecordingCrashReporter();
    ~ScopedRecordingCrashReporter();
    ScopedRecordingCrashReporter(const ScopedRecordingCrashReporter&) = delete;
    ScopedRecordingCrashReporter& operator=(const ScopedRecordingCrashReporter&) = delete;

    RecordingCrashReporter& operator*() const { return *recorder_; }
    RecordingCrashReporter* operator->() const { return recorder_.get(); }

private:
    std::shared_ptr<RecordingCrashReporter> recorder_;
    std::shared_ptr<CrashReporter> previous_;
};

}  // namespace orvane
