/*
 * Turns caught exceptions into the texts, error values and crash reports that the portal client
 * needs. The two decoding functions word the same four kinds of failure, one with extra log lines
 * for sign-in and the other as a single reason. asIPTVError() supplies a typed error for logging
 * and decisions, which can then serve as the fallback when captureWithCrashReporter() sends the
 * original exception.
 */
#include "app/services/xtream/xtream_failure_text.h"

#include <map>

#include "app/services/foundation/crash_reporter.h"

namespace orvane {

// Fills `lines` for the log and `reason` for the error the caller throws. The reason is shorter:
// it names the path only for a type mismatch, while the log lines give the path for each kind.
AuthDecodingFailureReport describeAuthDecodingFailure(const foundation::DecodingError& error) {
    using Kind = foundation::DecodingError::Kind;
    AuthDecodingFailureReport report;
    report.lines.push_back("❌ Xtream Auth Decoding Error:");
    const std::string path = foundation::codingPathText(error.codingPath());
    const std::string description = "  - Description: " + error.debugDescription();
    switch (error.kind()) {
        case Kind::typeMismatch:
            report.lines.push_back("  - Type mismatch (expected " + error.typeName() + ") at: " + path);
            report.lines.push_back(description);
            report.reason = "Type mismatch (expected " + error.typeName() + ") at: " + path;
            break;
        case Kind::valueNotFound:
            report.lines.push_back("  - Value not found (expected " + error.typeName() + ") at: " + path);
            report.lines.push_back(description);
            report.reason = "Value not found (expected " + error.typeName() + ")";
            break;
        case Kind::keyNotFound: {
            // The key is optional in the error; without one the text reads "Missing key ''".
            std::string key = error.key() ? error.key()->stringValue : std::string();
            report.lines.push_back("  - Missing key '" + key + "' at: " + path);
            report.lines.push_back(description);
            report.reason = "Missing key '" + key + "'";
            break;
        }
        case Kind::dataCorrupted:
            report.lines.push_back("  - Data corrupted at: " + path);
            report.lines.push_back(description);
            report.reason = "Data corrupted: " + error.debugDescription();
            break;
    }
    return report;
}

std::string requestDecodingReason(const foundation::DecodingError& error) {
    using Kind = foundation::DecodingError::Kind;
    switch (error.kind()) {
        case Kind::typeMismatch:
            return "Type mismatch (expected " + error.typeName() +
                   ") at: " + foundation::codingPathText(error.codingPath());
        case Kind::valueNotFound:
            return "Value not found (expected " + error.typeName() + ")";
        case Kind::keyNotFound:
            return "Missing key '" + (error.key() ? error.key()->stringValue : std::string()) + "' in response";
        case Kind::dataCorrupted:
            return "Data corrupted: " + error.debugDescription();
    }
    // Reached only if the kind matches none of the cases above.
    return "Unknown decoding error";
}

// An IPTVError comes back as a copy with its case intact, so callers can branch on errorCase().
// Anything else is wrapped as unknown together with the original exception. The pointer must not
// be null, because it is rethrown.
IPTVError asIPTVError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const IPTVError& e) {
        return e;
    } catch (...) {
        return IPTVError::unknown(error);
    }
}

void captureWithCrashReporter(const std::exception_ptr& error, const IPTVError& fallback,
                              std::vector<std::pair<std::string, foundation::JSONValue>> entries,
                              const std::string& contextName, const std::string& operation) {
    foundation::JSONObject scope;
    // Binds by non-const reference so that the values can be moved out of the list, which this
    // function owns.
    for (auto& [key, value] : entries) scope.set(key, std::move(value));
    // Nests the entries one level down under the context name: for sign-in, "server_url" and
    // "attempt" sit inside "xtream_authentication".
    std::map<std::string, foundation::JSONValue> context{{contextName, foundation::JSONValue(std::move(scope))}};
    std::map<std::string, std::string> tags{{"operation", operation}};
    auto reporter = CrashReporter::shared();
    try {
        // Rethrowing recovers the original exception object, so the report describes that and not
        // its wrapped form. Something thrown that is not a std::exception cannot be passed on this
        // way, and the fallback is sent in its place.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reporter->captureError(e, context, tags);
    } catch (...) {
        reporter->captureError(fallback, context, tags);
    }
}

}  // namespace orvane
