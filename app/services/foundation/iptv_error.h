#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/foundation/localized_error.h"
#include "platform/foundation/error.h"

namespace orvane {

// The app-wide error vocabulary. Each case carries a user-facing description and a recovery
// suggestion; nine carry a failure reason. Thrown as an exception; copied freely (a wrapped error is
// shared, never changed).
class IPTVError final : public LocalizedError {
public:
    enum class Case {
        networkError,
        networkTimeout,
        networkUnavailable,
        invalidURL,
        parseError,
        invalidM3UFormat,
        invalidEPGFormat,
        missingRequiredData,
        streamError,
        streamUnavailable,
        streamFormatUnsupported,
        streamAuthenticationFailed,
        streamGeoblocked,
        cacheError,
        cacheCorrupted,
        cacheExpired,
        cacheFull,
        cachePermissionDenied,
        configurationError,
        missingConfiguration,
        invalidCredentials,
        configurationCorrupted,
        missingCredentials,
        xtreamAPIError,
        xtreamAuthenticationFailed,
        xtreamInvalidResponse,
        xtreamRateLimited,
        xtreamServerUnavailable,
        plexAPIError,
        plexAuthenticationFailed,
        plexLibraryNotFound,
        embyAPIError,
        embyAuthenticationFailed,
        jellyfinAPIError,
        jellyfinAuthenticationFailed,
        epgLoadFailed,
        epgParseFailed,
        epgDataCorrupted,
        epgTooLarge,
        invalidStreamURL,
        invalidContentType,
        unknown,
        permissionDenied,
        operationCancelled,
        insufficientStorage,
    };
    static constexpr std::size_t caseCount = 45;

    // ---- the cases ----
    static IPTVError networkError(const foundation::Error& urlLoadingError);
    static IPTVError networkTimeout() { return IPTVError(Case::networkTimeout); }
    static IPTVError networkUnavailable() { return IPTVError(Case::networkUnavailable); }
    static IPTVError invalidURL(std::string text) { return withText(Case::invalidURL, std::move(text)); }
    static IPTVError parseError(std::string message, std::optional<std::string> context = std::nullopt);
    static IPTVError invalidM3UFormat(std::string text) { return withText(Case::invalidM3UFormat, std::move(text)); }
    static IPTVError invalidEPGFormat(std::string text) { return withText(Case::invalidEPGFormat, std::move(text)); }
    static IPTVError missingRequiredData(std::string text) {
        return withText(Case::missingRequiredData, std::move(text));
    }
    template <class E>
    requires std::derived_from<E, std::exception>
    static IPTVError streamError(const E& mediaError) {
        return wrapping(Case::streamError, std::make_exception_ptr(mediaError), mediaError);
    }
    static IPTVError streamUnavailable(std::string text) { return withText(Case::streamUnavailable, std::move(text)); }
    static IPTVError streamFormatUnsupported(std::string text) {
        return withText(Case::streamFormatUnsupported, std::move(text));
    }
    static IPTVError streamAuthenticationFailed() { return IPTVError(Case::streamAuthenticationFailed); }
    static IPTVError streamGeoblocked() { return IPTVError(Case::streamGeoblocked); }
    template <class E>
    requires std::derived_from<E, std::exception>
    static IPTVError cacheError(const E& error) {
        return wrapping(Case::cacheError, std::make_exception_ptr(error), error);
    }
    static IPTVError cacheError(std::exception_ptr error) { return wrapping(Case::cacheError, std::move(error)); }
    static IPTVError cacheCorrupted(std::string text) { return withText(Case::cacheCorrupted, std::move(text)); }
    static IPTVError cacheExpired() { return IPTVError(Case::cacheExpired); }
    static IPTVError cacheFull() { return IPTVError(Case::cacheFull); }
    static IPTVError cachePermissionDenied() { return IPTVError(Case::cachePermissionDenied); }
    static IPTVError configurationError(std::string text) {
        return withText(Case::configurationError, std::move(text));
    }
    static IPTVError missingConfiguration(std::string text) {
        return withText(Case::missingConfiguration, std::move(text));
    }
    static IPTVError invalidCredentials() { return IPTVError(Case::invalidCredentials); }
    static IPTVError configurationCorrupted() { return IPTVError(Case::configurationCorrupted); }
    static IPTVError missingCredentials() { return IPTVError(Case::missingCredentials); }
    static IPTVError xtreamAPIError(std::string message, std::optional<std::int64_t> code = std::nullopt);
    static IPTVError xtreamAuthenticationFailed(std::optional<std::int64_t> statusCode,
                                                std::optional<std::string> message);
    static IPTVError xtreamInvalidResponse(std::optional<std::string> reason);
    static IPTVError xtreamRateLimited(std::optional<std::int64_t> retryAfter);
    static IPTVError xtreamServerUnavailable() { return IPTVError(Case::xtreamServerUnavailable); }
    static IPTVError plexAPIError(std::string text) { return withText(Case::plexAPIError, std::move(text)); }
    static IPTVError plexAuthenticationFailed(std::string message) {
        return withText(Case::plexAuthenticationFailed, std::move(message));
    }
    static IPTVError plexLibraryNotFound(std::string libraryKey) {
        return withText(Case::plexLibraryNotFound, std::move(libraryKey));
    }
    static IPTVError embyAPIError(std::string text) { return withText(Case::embyAPIError, std::move(text)); }
    static IPTVError embyAuthenticationFailed(std::string message) {
        return withText(Case::embyAuthenticationFailed, std::move(message));
    }
    static IPTVError jellyfinAPIError(std::string text) { return withText(Case::jellyfinAPIError, std::move(text)); }
    static IPTVError jellyfinAuthenticationFailed(std::string message) {
        return withText(Case::jellyfinAuthenticationFailed, std::move(message));
    }
    static IPTVError epgLoadFailed(std::string text) { return withText(Case::epgLoadFailed, std::move(text)); }
    static IPTVError epgParseFailed(std::string text) { return withText(Case::epgParseFailed, std::move(text)); }
    static IPTVError epgDataCorrupted() { return IPTVError(Case::epgDataCorrupted); }
    static IPTVError epgTooLarge() { return IPTVError(Case::epgTooLarge); }
    static IPTVError invalidStreamURL(std::string text) { return withText(Case::invalidStreamURL, std::move(text)); }
    static IPTVError invalidContentType(std::string text) {
        return withText(Case::invalidContentType, std::move(text));
    }
    template <class E>
    requires std::derived_from<E, std::exception>
    static IPTVError unknown(const E& error) { return wrapping(Case::unknown, std::make_exception_ptr(error), error); }
    static IPTVError unknown(std::exception_ptr error) { return wrapping(Case::unknown, std::move(error)); }
    static IPTVError permissionDenied(std::string text) { return withText(Case::permissionDenied, std::move(text)); }
    static IPTVError operationCancelled() { return IPTVError(Case::operationCancelled); }
    static IPTVError insufficientStorage() { return IPTVError(Case::insufficientStorage); }

    // ---- what it is ----
    Case errorCase() const { return case_; }
    // The case's name ("networkError").
    std::string_view caseName() const;

    // Payloads, by the names the cases give them; empty / absent for cases without that payload.
    // The text of a one-text case (invalidURL, ...), the message of parseError, xtreamAPIError and
    // the authentication failures of Plex, Emby and Jellyfin, the library key of
    // plexLibraryNotFound.
    const std::string& text() const { return text_; }
    const std::string& message() const { return text_; }
    const std::string& libraryKey() const { return text_; }
    // parseError's context, xtreamAuthenticationFailed's message, xtreamInvalidResponse's reason.
    const std::optional<std::string>& context() const { return optionalText_; }
    const std::optional<std::string>& authenticationMessage() const { return optionalText_; }
    const std::optional<std::string>& reason() const { return optionalText_; }
    // xtreamAPIError's code, xtreamAuthenticationFailed's status code, xtreamRateLimited's seconds.
    const std::optional<std::int64_t>& code() const { return number_; }
    const std::optional<std::int64_t>& statusCode() const { return number_; }
    const std::optional<std::int64_t>& retryAfter() const { return number_; }
    // The wrapped error of networkError, streamError, cacheError and unknown; nullptr otherwise.
    std::exception_ptr wrappedError() const;
    // The wrapped error when it is a platform error (always so for networkError).
    const foundation::Error* wrappedPlatformError() const;

    // ---- texts ----
    std::optional<std::string> errorDescription() const override;
    std::optional<std::string> failureReason() const override;
    std::optional<std::string> recoverySuggestion() const override;
    const char* what() const noexcept override { return what_.c_str(); }

    // The identity for presentation: the case name and, for payload cases, the rendered payload.
    std::string id() const;

    // Whether the error goes to the crash reporter after it has been logged.
    bool isReportable() const;
    // The app never raises its alert for these errors.
    bool shouldPresentAlert() const { return false; }

    // A lost connection, as the movie and series screens tell it from other failures: a URL-loading
    // error (or a networkError wrapping one) whose code is one of cannotConnectToHost,
    // cannotFindHost, dnsLookupFailed, timedOut, networkConnectionLost, notConnectedToInternet.
    static bool isNetworkConnectivityError(const std::exception& error);
    static bool isNetworkConnectivityError(const std::exception_ptr& error);

private:
    struct Wrapped {
        std::exception_ptr error;
        std::string description;
        std::optional<foundation::Error> platformError;
    };

    explicit IPTVError(Case c);
    static IPTVError withText(Case c, std::string text);
    static IPTVError wrapping(Case c, std::exception_ptr error, const std::exception& described);
    static IPTVError wrapping(Case c, std::exception_ptr error);
    void finish();

    Case case_;
    std::string text_;
    std::optional<std::string> optionalText_;
    std::optional<std::int64_t> number_;
    std::shared_ptr<const Wrapped> wrapped_;
    std::string what_;
};

// For "try?": runs `body` and gives its value, or nothing when it throws.
template <class F>
auto tryOptional(F&& body) -> std::optional<decltype(body())> {
    try {
        return body();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace orvane
