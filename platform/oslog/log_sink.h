#pragma once

// Internal to the log: the one place lines go through. Not for use outside platform/oslog.

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/oslog/log_capture.h"

namespace oslog {

struct CaptureScope::State {
    CaptureOptions options;
    mutable std::mutex mutex;
    std::vector<CapturedLine> lines;
};

namespace detail {

struct Event {
    Level level;
    std::string_view subsystem;
    std::string_view category;
    std::string_view text;
    bool printed = false;
};

// Redacts the text and hands the line to the captures and, unless silenced, to stderr (log lines)
// or stdout (printed lines). `written` is false for a debug line whose switch is off: only captures
// that ask for such lines see it.
void emit(const Event& event, bool written);

bool anyCaptureWantsDisabledDebug();
void addCapture(const std::shared_ptr<CaptureScope::State>& state);
void removeCapture(const std::shared_ptr<CaptureScope::State>& state);

}  // namespace detail
}  // namespace oslog
