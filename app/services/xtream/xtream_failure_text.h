#pragma once

// Shared by the sign-in and the generic request: how failures become log lines, reasons and crash
// reports.

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/services/foundation/iptv_error.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/json_value.h"

namespace orvane {

struct AuthDecodingFailureReport {
    std::vector<std::string> lines;  // logged one by one, after the heading line
    std::string reason;              // of the thrown invalid-response error
};

// The lines and reason of an account reply that did not decode.
AuthDecodingFailureReport describeAuthDecodingFailure(const foundation::DecodingError& error);

// The reason of a catalogue body that did not decode (before the size and preview are added).
std::string requestDecodingReason(const foundation::DecodingError& error);

// The error as it is logged: itself when it is an IPTVError, else wrapped as unknown.
IPTVError asIPTVError(const std::exception_ptr& error);

// Sends the caught error itself (or `fallback` when it is not a std::exception) to the crash
// reporter with one named context and the "operation" tag.
void captureWithCrashReporter(const std::exception_ptr& error, const IPTVError& fallback,
                              std::vector<std::pair<std::string, foundation::JSONValue>> entries,
                              const std::string& contextName, const std::string& operation);

}  // namespace orvane
