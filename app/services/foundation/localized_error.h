#pragma once

#include <exception>
#include <optional>
#include <string>

namespace orvane {

// An error of the app with user-facing texts (the platform's localized-error shape). The app's
// error types derive from it so that code handed "any error" can still show its message.
class LocalizedError : public std::exception {
public:
    virtual std::optional<std::string> errorDescription() const = 0;
    virtual std::optional<std::string> failureReason() const { return std::nullopt; }
    virtual std::optional<std::string> recoverySuggestion() const { return std::nullopt; }
};

// The localized description of any error the app meets: its own errors (errorDescription), platform
// errors, decoding and encoding errors; what() for anything else.
std::string localizedDescriptionOf(const std::exception& error);
std::string localizedDescriptionOf(const std::exception_ptr& error);

}  // namespace orvane
