#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/services/foundation/localized_error.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// One finding of a validation handed to users: which field, what is wrong, and an optional machine
// code ("validation_error" when it comes from the store's validation).
struct MultiPlaylistValidationError {
    foundation::UUID id;
    std::string field;
    std::string message;
    std::optional<std::string> code;

    bool operator==(const MultiPlaylistValidationError&) const = default;
};

// The error of the playlist hub: every failing operation of the playlist manager and of the playlist
// store throws one of these. A plain value: the texts are built when they are read.
class MultiPlaylistError final : public LocalizedError {
public:
    enum class PlaylistType { liveTV, vod };

    enum class Case {
        playlistNotFound,
        invalidConfiguration,
        duplicatePlaylistName,
        invalidURL,
        invalidCredentials,
        loadingFailed,
        networkError,
        authenticationFailed,
        timeoutError,
        serverError,
        validationFailed,
        parsingError,
        formatError,
        activePlaylistNotSet,
        playlistNotLoaded,
        epgSourceNotFound,
        epgRefreshFailed,
        epgParsingError,
        storageError,
        migrationError,
        cacheError,
        permissionDenied,
        systemError,
        noPlaylistsConfigured,
        insufficientStorage,
    };
    static constexpr std::size_t caseCount = 25;

    // ---- the cases ----
    static MultiPlaylistError playlistNotFound(const foundation::UUID& id) {
        return withId(Case::playlistNotFound, id);
    }
    static MultiPlaylistError invalidConfiguration(std::vector<MultiPlaylistValidationError> findings) {
        return withFindings(Case::invalidConfiguration, std::move(findings));
    }
    static MultiPlaylistError duplicatePlaylistName(std::string name) {
        return withText(Case::duplicatePlaylistName, std::move(name));
    }
    static MultiPlaylistError invalidURL(std::string text) { return withText(Case::invalidURL, std::move(text)); }
    static MultiPlaylistError invalidCredentials(std::string text) {
        return withText(Case::invalidCredentials, std::move(text));
    }
    // `underlying` is the error that made the load fail, kept as thrown.
    static MultiPlaylistError loadingFailed(const foundation::UUID& id, std::exception_ptr underlying);
    template <class E>
    requires std::derived_from<E, std::exception>
    static MultiPlaylistError loadingFailed(const foundation::UUID& id, const E& underlying) {
        return loadingFailed(id, std::make_exception_ptr(underlying));
    }
    static MultiPlaylistError networkError(std::string text) { return withText(Case::networkError, std::move(text)); }
    static MultiPlaylistError authenticationFailed(std::string text) {
        return withText(Case::authenticationFailed, std::move(text));
    }
    static MultiPlaylistError timeoutError(std::string text) { return withText(Case::timeoutError, std::move(text)); }
    static MultiPlaylistError serverError(std::int64_t status, std::string message);
    static MultiPlaylistError validationFailed(std::vector<MultiPlaylistValidationError> findings) {
        return withFindings(Case::validationFailed, std::move(findings));
    }
    static MultiPlaylistError parsingError(std::string what, std::exception_ptr underlying);
    static MultiPlaylistError formatError(std::string text) { return withText(Case::formatError, std::move(text)); }
    static MultiPlaylistError activePlaylistNotSet(PlaylistType type);
    static MultiPlaylistError playlistNotLoaded(const foundation::UUID& id) {
        return withId(Case::playlistNotLoaded, id);
    }
    static MultiPlaylistError epgSourceNotFound(const foundation::UUID& id) {
        return withId(Case::epgSourceNotFound, id);
    }
    static MultiPlaylistError epgRefreshFailed(std::string sourceName, std::exception_ptr underlying);
    static MultiPlaylistError epgParsingError(std::string text) {
        return withText(Case::epgParsingError, std::move(text));
    }
    static MultiPlaylistError storageError(std::string text) { return withText(Case::storageError, std::move(text)); }
    static MultiPlaylistError migrationError(std::string text) {
        return withText(Case::migrationError, std::move(text));
    }
    static MultiPlaylistError cacheError(std::string text) { return withText(Case::cacheError, std::move(text)); }
    static MultiPlaylistError permissionDenied(std::string text) {
        return withText(Case::permissionDenied, std::move(text));
    }
    static MultiPlaylistError systemError(std::string text) { return withText(Case::systemError, std::move(text)); }
    static MultiPlaylistError noPlaylistsConfigured() { return MultiPlaylistError(Case::noPlaylistsConfigured); }
    static MultiPlaylistError insufficientStorage() { return MultiPlaylistError(Case::insufficientStorage); }

    // ---- what it is ----
    Case errorCase() const { return case_; }
    std::string_view caseName() const;

    // The payloads; empty or absent for cases that do not carry them.
    const std::optional<foundation::UUID>& playlistId() const { return id_; }
    // The text of a one-text case, the name of duplicatePlaylistName, the message of serverError,
    // what was parsed for parsingError, the source's name for epgRefreshFailed.
    const std::string& text() const { return text_; }
    const std::vector<MultiPlaylistValidationError>& findings() const { return findings_; }
    std::optional<std::int64_t> status() const { return status_; }
    std::optional<PlaylistType> playlistType() const { return playlistType_; }
    std::exception_ptr underlyingError() const { return underlying_; }

    // ---- texts ----
    std::optional<std::string> errorDescription() const override { return what_; }
    std::optional<std::string> recoverySuggestion() const override;
    const char* what() const noexcept override { return what_.c_str(); }

    // Whether the error is worth a crash report; callers that capture errors ask this first.
    bool isReportable() const;

    // "Live TV" or "VOD".
    static std::string_view displayWord(PlaylistType type);

private:
    explicit MultiPlaylistError(Case c) : case_(c) { finish(); }
    static MultiPlaylistError withId(Case c, const foundation::UUID& id);
    static MultiPlaylistError withText(Case c, std::string text);
    static MultiPlaylistError withFindings(Case c, std::vector<MultiPlaylistValidationError> findings);
    void finish();

    Case case_;
    std::optional<foundation::UUID> id_;
    std::string text_;
    std::vector<MultiPlaylistValidationError> findings_;
    std::optional<std::int64_t> status_;
    std::optional<PlaylistType> playlistType_;
    std::exception_ptr underlying_;
    std::string underlyingDescription_;
    std::string what_;
};

// Whether any error deserves a crash report, by the rules the playlist hub applies to a wrapped
// error: the app's own errors answer for themselves, URL-loading errors of a lost or absent
// connection do not, anything else does.
bool isReportablePlaylistFailure(const std::exception_ptr& error);

}  // namespace orvane
