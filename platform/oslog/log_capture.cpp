/*
 * Gives tests a window on the log lines written while a scope lives. The constructor registers a
 * shared state with the sink and the destructor removes it; the queries read the lines gathered
 * there. They lock the state's mutex and return copies, so a result does not change when more
 * lines arrive.
 */
#include "platform/oslog/log_capture.h"

#include <algorithm>

#include "platform/oslog/log_sink.h"

namespace oslog {

CaptureScope::CaptureScope() : CaptureScope(CaptureOptions{}) {}

CaptureScope::CaptureScope(CaptureOptions options) : state_(std::make_shared<State>()) {
    // Set before registering, so the sink does not see this state with default options.
    state_->options = options;
    detail::addCapture(state_);
}

CaptureScope::~CaptureScope() { detail::removeCapture(state_); }

std::vector<CapturedLine> CaptureScope::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<CapturedLine> CaptureScope::lines(std::string_view subsystem, std::string_view category) const {
    std::vector<CapturedLine> out;
    std::lock_guard lock(state_->mutex);
    for (const auto& line : state_->lines)
        if (line.subsystem == subsystem && (category.empty() || line.category == category)) out.push_back(line);
    return out;
}

std::vector<std::string> CaptureScope::texts() const {
    std::vector<std::string> out;
    std::lock_guard lock(state_->mutex);
    for (const auto& line : state_->lines) out.push_back(line.text);
    return out;
}

bool CaptureScope::contains(std::string_view text) const {
    std::lock_guard lock(state_->mutex);
    // Compares whole texts: "load" does not match a line reading "load: 1.235s".
    return std::any_of(state_->lines.begin(), state_->lines.end(),
                       [&](const CapturedLine& l) { return l.text == text; });
}

std::size_t CaptureScope::count(Level level) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->lines.begin(), state_->lines.end(),
                                                  [&](const CapturedLine& l) { return l.level == level; }));
}

// Drops the lines so far but leaves the scope registered, so a test can check one phase at a time.
void CaptureScope::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace oslog
