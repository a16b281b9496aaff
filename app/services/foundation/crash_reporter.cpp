/*
 * Holds the process-wide crash reporter behind a mutex, and implements the recording reporter with
 * its scoped installer. Callers receive a shared pointer, so a reporter replaced meanwhile lives
 * until they let go of it. The recording reporter guards both its lists with a mutex of its own
 * and returns copies.
 */
#include "app/services/foundation/crash_reporter.h"

#include "app/services/foundation/localized_error.h"

namespace orvane {
namespace {

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}

// Use only with installMutex() held. It starts as the no-op reporter and install() replaces
// nullptr, so it is never null.
std::shared_ptr<CrashReporter>& installed() {
    static std::shared_ptr<CrashReporter> reporter = std::make_shared<NoopCrashReporter>();
    return reporter;
}

}  // namespace

std::shared_ptr<CrashReporter> CrashReporter::shared() {
    std::lock_guard lock(installMutex());
    return installed();
}

std::shared_ptr<CrashReporter> CrashReporter::install(std::shared_ptr<CrashReporter> reporter) {
    if (!reporter) reporter = std::make_shared<NoopCrashReporter>();
    std::lock_guard lock(installMutex());
    // The former reporter ends up in the parameter and is returned, so its destructor cannot run
    // under the lock.
    std::swap(installed(), reporter);
    return reporter;
}

void RecordingCrashReporter::captureError(const std::exception& error,
                                          const std::map<std::string, foundation::JSONValue>& context,
                                          const std::map<std::string, std::string>& tags) {
    // The description is taken before locking, which keeps the lock short.
    CapturedError captured{localizedDescriptionOf(error), context, tags};
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(captured));
}

void RecordingCrashReporter::addBreadcrumb(const Breadcrumb& breadcrumb) {
    std::lock_guard lock(mutex_);
    breadcrumbs_.push_back(breadcrumb);
}

std::vector<Breadcrumb> RecordingCrashReporter::breadcrumbs() const {
    std::lock_guard lock(mutex_);
    return breadcrumbs_;
}

std::vector<CapturedError> RecordingCrashReporter::capturedErrors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

void RecordingCrashReporter::clear() {
    std::lock_guard lock(mutex_);
    breadcrumbs_.clear();
    errors_.clear();
}

ScopedRecordingCrashReporter::ScopedRecordingCrashReporter()
    : recorder_(std::make_shared<RecordingCrashReporter>()), previous_(CrashReporter::install(recorder_)) {}

// Nested scopes must end in reverse order, or an older recorder is put back.
ScopedRecordingCrashReporter::~ScopedRecordingCrashReporter() { CrashReporter::install(previous_); }

}  // namespace orvane
