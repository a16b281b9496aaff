#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/oslog/logger.h"

namespace oslog {

// One line as it was written (after redaction).
struct CapturedLine {
    Level level = Level::notice;
    std::string subsystem;
    std::string category;
    std::string text;
    bool printed = false;  // from print(), not from a logger

    bool operator==(const CapturedLine&) const = default;
};

struct CaptureOptions {
    // Keep the captured lines off stderr and stdout while the scope lives.
    bool silence = true;
    // Also collect debug lines whose debug switch is off (they still stay off stderr).
    bool includeDisabledDebug = false;
};

// Collects every line written anywhere in the process while it lives. Scopes may nest; each sees
// every line. For tests.
class CaptureScope {
public:
    CaptureScope();
    explicit CaptureScope(CaptureOptions options);
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

    std::vector<CapturedLine> lines() const;
    // Lines of one subsystem, and of one category of it when a category is given.
    std::vector<CapturedLine> lines(std::string_view subsystem, std::string_view category = {}) const;
    std::vector<std::string> texts() const;
    // Whether some line has exactly this text.
    bool contains(std::string_view text) const;
    std::size_t count(Level level) const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace oslog
