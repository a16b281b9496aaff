#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url.h"

namespace foundation {

// A platform error: a domain, a code within it, user info texts and an optional underlying error.
// Thrown as an exception by the platform layers (network, files) and carried as a value where an
// error is reported rather than thrown.
class Error : public std::exception {
public:
    using UserInfo = std::map<std::string, std::string>;

    // User-info keys.
    static constexpr const char* localizedDescriptionKey = "NSLocalizedDescription";
    static constexpr const char* localizedFailureReasonKey = "NSLocalizedFailureReason";
    static constexpr const char* localizedRecoverySuggestionKey = "NSLocalizedRecoverySuggestion";
    static constexpr const char* filePathKey = "NSFilePath";
    static constexpr const char* failingURLStringKey = "NSErrorFailingURLStringKey";

    Error(std::string domain, int code, UserInfo userInfo = {}, std::shared_ptr<const Error> underlying = nullptr);

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const UserInfo& userInfo() const { return userInfo_; }
    std::optional<std::string> userInfoValue(std::string_view key) const;
    const std::shared_ptr<const Error>& underlyingError() const { return underlying_; }

    // The user-info description, or the generic sentence
    // "The operation couldn’t be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;
    std::optional<std::string> localizedFailureReason() const { return userInfoValue(localizedFailureReasonKey); }
    std::optional<std::string> localizedRecoverySuggestion() const {
        return userInfoValue(localizedRecoverySuggestionKey);
    }
    std::optional<std::string> failingURLString() const { return userInfoValue(failingURLStringKey); }

    // Same as localizedDescription().
    const char* what() const noexcept override { return what_.c_str(); }

    // Same domain and code (user info and chain are details, as on the platform).
    bool is(std::string_view domain, int code) const { return domain_ == domain && code_ == code; }
    // This error or any error down the underlying chain has the domain and code.
    bool chainContains(std::string_view domain, int code) const;

    bool operator==(const Error& o) const {
        return domain_ == o.domain_ && code_ == o.code_ && userInfo_ == o.userInfo_;
    }

private:
    std::string domain_;
    int code_;
    UserInfo userInfo_;
    std::shared_ptr<const Error> underlying_;
    std::string what_;
};

// URL-loading error codes, in the domain "NSURLErrorDomain".
struct URLError {
    static constexpr const char* errorDomain = "NSURLErrorDomain";

    static constexpr int unknown = -1;
    static constexpr int cancelled = -999;
    static constexpr int badURL = -1000;
    static constexpr int timedOut = -1001;
    static constexpr int unsupportedURL = -1002;
    static constexpr int cannotFindHost = -1003;
    static constexpr int cannotConnectToHost = -1004;
    static constexpr int networkConnectionLost = -1005;
    static constexpr int dnsLookupFailed = -1006;
    static constexpr int httpTooManyRedirects = -1007;
    static constexpr int resourceUnavailable = -1008;
    static constexpr int notConnectedToInternet = -1009;
    static constexpr int redirectToNonExistentLocation = -1010;
    static constexpr int badServerResponse = -1011;
    static constexpr int userCancelledAuthentication = -1012;
    static constexpr int userAuthenticationRequired = -1013;
    static constexpr int zeroByteResource = -1014;
    static constexpr int cannotDecodeRawData = -1015;
    static constexpr int cannotDecodeContentData = -1016;
    static constexpr int cannotParseResponse = -1017;
    static constexpr int internationalRoamingOff = -1018;
    static constexpr int callIsActive = -1019;
    static constexpr int dataNotAllowed = -1020;
    static constexpr int requestBodyStreamExhausted = -1021;
    static constexpr int appTransportSecurityRequiresSecureConnection = -1022;
    static constexpr int fileDoesNotExist = -1100;
    static constexpr int fileIsDirectory = -1101;
    static constexpr int noPermissionsToReadFile = -1102;
    static constexpr int dataLengthExceedsMaximum = -1103;
    static constexpr int fileOutsideSafeArea = -1104;
    static constexpr int secureConnectionFailed = -1200;
    static constexpr int serverCertificateHasBadDate = -1201;
    static constexpr int serverCertificateUntrusted = -1202;
    static constexpr int serverCertificateHasUnknownRoot = -1203;
    static constexpr int serverCertificateNotYetValid = -1204;
    static constexpr int clientCertificateRejected = -1205;
    static constexpr int clientCertificateRequired = -1206;
    static constexpr int cannotLoadFromNetwork = -2000;
    static constexpr int cannotCreateFile = -3000;
    static constexpr int cannotOpenFile = -3001;
    static constexpr int cannotCloseFile = -3002;
    static constexpr int cannotWriteToFile = -3003;
    static constexpr int cannotRemoveFile = -3004;
    static constexpr int cannotMoveFile = -3005;
    static constexpr int downloadDecodingFailedMidStream = -3006;
    static constexpr int downloadDecodingFailedToComplete = -3007;
    static constexpr int backgroundSessionRequiresSharedContainer = -995;
    static constexpr int backgroundSessionInUseByAnotherProcess = -996;
    static constexpr int backgroundSessionWasDisconnected = -997;

    // The English description of a code; nullopt for a code not in the table.
    static std::optional<std::string_view> description(int code);
};

// An NSURLErrorDomain error with the code's description and, when given, the failing URL in the
// user info (failingURLStringKey).
Error makeURLError(int code, const std::optional<URL>& failingURL = std::nullopt,
                   std::shared_ptr<const Error> underlying = nullptr);
Error makeURLError(int code, std::string_view failingURLString, std::shared_ptr<const Error> underlying = nullptr);
// True for an error of NSURLErrorDomain with that code.
bool isURLError(const std::exception& e, int code);

// File and POSIX errors.
struct CocoaError {
    static constexpr const char* errorDomain = "NSCocoaErrorDomain";
    static constexpr int fileNoSuchFile = 4;
    static constexpr int fileLocking = 255;
    static constexpr int fileReadUnknown = 256;
    static constexpr int fileReadNoPermission = 257;
    static constexpr int fileReadInvalidFileName = 258;
    static constexpr int fileReadCorruptFile = 259;
    static constexpr int fileReadNoSuchFile = 260;
    static constexpr int fileReadTooLarge = 263;
    static constexpr int fileWriteUnknown = 512;
    static constexpr int fileWriteNoPermission = 513;
    static constexpr int fileWriteInvalidFileName = 514;
    static constexpr int fileWriteFileExists = 516;
    static constexpr int fileWriteOutOfSpace = 640;
    static constexpr int fileWriteVolumeReadOnly = 642;
    static constexpr int coderReadCorrupt = 4864;
    static constexpr int coderValueNotFound = 4865;
    static constexpr int coderInvalidValue = 4866;
};
constexpr const char* POSIXErrorDomain = "NSPOSIXErrorDomain";

// NSPOSIXErrorDomain error with the C library's text for `errnoValue`.
Error makePOSIXError(int errnoValue, std::optional<std::string_view> path = std::nullopt);
// A Cocoa file error for a failed read or write of `path`, chosen from errno (no such file, no
// permission, out of space, exists, ...), with the POSIX error as the underlying error.
Error makeFileError(int errnoValue, std::string_view path, bool writing);

}  // namespace foundation
