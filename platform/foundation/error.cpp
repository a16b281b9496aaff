/*
 * Builds the error values that the network and file layers throw or pass on. The factory functions
 * translate a URL-loading code or an errno into a domain, a code and a map of user-info texts, and
 * hand these to the Error constructor, which fixes the message once. Errors link to their cause
 * through a shared pointer to a const Error, so a chain can be searched but not altered. A code
 * without a known text is left without a description, and the error itself then supplies a generic
 * sentence.
 */
#include "platform/foundation/error.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/foundation/url.h"

namespace foundation {

namespace {

// One row of the table that URLError::description scans. The text views a string literal, so it
// can be handed out without a copy and stays valid for the whole run.
struct CodeText {
    int code;
    std::string_view text;
};

// The order of rows has no meaning as long as a code appears once; with a duplicate, the first row
// would win. Two codes may share a text, as badURL and unsupportedURL do, so the text can't be
// used to tell codes apart.
constexpr CodeText kURLErrorTexts[] = {
    {URLError::unknown, "unknown error"},
    {URLError::cancelled, "cancelled"},
    {URLError::badURL, "unsupported URL"},
    {URLError::timedOut, "The request timed out."},
    {URLError::unsupportedURL, "unsupported URL"},
    {URLError::cannotFindHost, "A server with the specified hostname could not be found."},
    {URLError::cannotConnectToHost, "Could not connect to the server."},
    {URLError::networkConnectionLost, "The network connection was lost."},
    {URLError::dnsLookupFailed, "The DNS lookup failed."},
    {URLError::httpTooManyRedirects, "too many HTTP redirects"},
    {URLError::resourceUnavailable, "The requested resource is not available."},
    {URLError::notConnectedToInternet, "The Internet connection appears to be offline."},
    {URLError::redirectToNonExistentLocation, "redirected to nowhere"},
    {URLError::badServerResponse, "The server returned a bad response."},
    {URLError::userCancelledAuthentication, "The user canceled authentication."},
    {URLError::userAuthenticationRequired, "The user needs to authenticate."},
    {URLError::zeroByteResource, "zero byte resource"},
    {URLError::cannotDecodeRawData, "cannot decode raw data"},
    {URLError::cannotDecodeContentData, "cannot decode content data"},
    {URLError::cannotParseResponse, "cannot parse response"},
    {URLError::internationalRoamingOff, "International roaming is currently off."},
    {URLError::callIsActive, "A data connection cannot be established since a call is currently active."},
    {URLError::dataNotAllowed, "A data connection is not currently allowed."},
    {URLError::requestBodyStreamExhausted, "request body stream exhausted"},
    {URLError::appTransportSecurityRequiresSecureConnection,
     "The resource could not be loaded because the App Transport Security policy requires the use of a secure "
     "connection."},
    {URLError::fileDoesNotExist, "The requested URL was not found on this server."},
    {URLError::fileIsDirectory, "file is directory"},
    {URLError::noPermissionsToReadFile, "You do not have permission to access the requested resource."},
    {URLError::dataLengthExceedsMaximum, "resource exceeds maximum size"},
    {URLError::fileOutsideSafeArea, "The file is outside the permitted area."},
    {URLError::secureConnectionFailed,
     "An SSL error has occurred and a secure connection to the server cannot be made."},
    {URLError::serverCertificateHasBadDate, "The certificate for this server has expired."},
    {URLError::serverCertificateUntrusted, "The certificate for this server is invalid."},
    {URLError::serverCertificateHasUnknownRoot,
     "The certificate for this server was signed by an unknown certifying authority."},
    {URLError::serverCertificateNotYetValid, "The certificate for this server is not yet valid."},
    {URLError::clientCertificateRejected, "The server did not accept the certificate."},
    {URLError::clientCertificateRequired, "The server requires a client certificate."},
    {URLError::cannotLoadFromNetwork, "can\u2019t load from network"},
    {URLError::cannotCreateFile, "Cannot create file"},
    {URLError::cannotOpenFile, "Cannot open file"},
    {URLError::cannotCloseFile, "Failure occurred while closing file"},
    {URLError::cannotWriteToFile, "Cannot write file"},
    {URLError::cannotRemoveFile, "Cannot remove file"},
    {URLError::cannotMoveFile, "Cannot move file"},
    {URLError::downloadDecodingFailedMidStream, "Download decoding failed"},
    {URLError::downloadDecodingFailedToComplete, "Download decoding failed"},
    {URLError::backgroundSessionRequiresSharedContainer, "The background session requires a shared container."},
    {URLError::backgroundSessionInUseByAnotherProcess, "The background session is in use by another process."},
    {URLError::backgroundSessionWasDisconnected, "The background session was disconnected."},
};

std::string genericDescription(const std::string& domain, int code) {
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

// Keeps only what follows the last slash, so "/tmp/nope.json" becomes “nope.json”. A path without
// a slash is quoted whole, and one that ends in a slash gives empty quotes.
std::string quotedName(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return "\u201c" + std::string(name) + "\u201d";
}

}  // namespace

Error::Error(std::string domain, int code, UserInfo userInfo, std::shared_ptr<const Error> underlying)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)), underlying_(std::move(underlying)) {
    // Runs in the body because it reads domain_, code_ and userInfo_, which must be set first.
    // Storing the text lets what() stay noexcept: it returns a pointer into this string without
    // allocating, valid as long as this Error lives.
    what_ = localizedDescription();
}

std::optional<std::string> Error::userInfoValue(std::string_view key) const {
    // The map's default comparison takes only std::string keys, so the view has to be copied for
    // the lookup.
    auto it = userInfo_.find(std::string(key));
    if (it == userInfo_.end()) return std::nullopt;
    return it->second;
}

std::string Error::localizedDescription() const {
    // Only a missing key leads to the generic sentence; a description that is present but empty is
    // returned as it is.
    if (auto d = userInfoValue(localizedDescriptionKey)) return *d;
    return genericDescription(domain_, code_);
}

// Starts with this error itself and follows the causes until a null pointer ends the chain. Plain
// pointers are enough, since each error owns a share of the next one and this object outlives the
// call.
bool Error::chainContains(std::string_view domain, int code) const {
    for (const Error* e = this; e; e = e->underlying_.get())
        if (e->is(domain, code)) return true;
    return false;
}

std::optional<std::string_view> URLError::description(int code) {
    for (const auto& entry : kURLErrorTexts)
        if (entry.code == code) return entry.text;
    // Callers test for this and leave the description out, which brings in the generic sentence of
    // localizedDescription.
    return std::nullopt;
}

Error makeURLError(int code, const std::optional<URL>& failingURL, std::shared_ptr<const Error> underlying) {
    // With a URL, the string overload does all the work, so both ways of naming the URL give equal
    // errors. Without one, failingURLStringKey stays absent rather than empty, and
    // failingURLString() returns nullopt.
    if (failingURL) return makeURLError(code, failingURL->absoluteString(), std::move(underlying));
    Error::UserInfo info;
    if (auto d = URLError::description(code)) info[Error::localizedDescriptionKey] = std::string(*d);
    return Error(URLError::errorDomain, code, std::move(info), std::move(underlying));
}

Error makeURLError(int code, std::string_view failingURLString, std::shared_ptr<const Error> underlying) {
    Error::UserInfo info;
    // A code outside the table, such as -123456, adds no entry here, so its message becomes "The
    // operation couldn’t be completed. (NSURLErrorDomain error -123456.)".
    if (auto d = URLError::description(code)) info[Error::localizedDescriptionKey] = std::string(*d);
    info[Error::failingURLStringKey] = std::string(failingURLString);
    return Error(URLError::errorDomain, code, std::move(info), std::move(underlying));
}

bool isURLError(const std::exception& e, int code) {
    // The pointer form of dynamic_cast gives null for an exception of another type instead of
    // throwing, so any std::exception can be passed in.
    auto* err = dynamic_cast<const Error*>(&e);
    return err && err->is(URLError::errorDomain, code);
}

Error makePOSIXError(int errnoValue, std::optional<std::string_view> path) {
    Error::UserInfo info;
    // The text is copied at once, because a later strerror call may overwrite the buffer it points
    // to.
    info[Error::localizedDescriptionKey] = std::strerror(errnoValue);
    if (path) info[Error::filePathKey] = std::string(*path);
    return Error(POSIXErrorDomain, errnoValue, std::move(info));
}

// Takes errno as an argument, so the caller must save it right after the failed call. The value
// picks both code and sentence: ENOENT on reading "/tmp/nope.json" gives fileReadNoSuchFile (260)
// and "The file “nope.json” couldn’t be opened because there is no such file." Where a failure can
// happen in both directions, `writing` chooses between the read and write code.
Error makeFileError(int errnoValue, std::string_view path, bool writing) {
    int code;
    std::string text;
    const std::string name = quotedName(path);
    const std::string verb = writing ? "saved" : "opened";
    switch (errnoValue) {
        case ENOENT:
        case ENOTDIR:
            code = writing ? CocoaError::fileNoSuchFile : CocoaError::fileReadNoSuchFile;
            text = "The file " + name + " couldn\u2019t be " + verb + " because there is no such file.";
            break;
        case EACCES:
        case EPERM:
            code = writing ? CocoaError::fileWriteNoPermission : CocoaError::fileReadNoPermission;
            text = writing ? "You don\u2019t have permission to save the file " + name + "."
                           : "The file " + name +
                                 " couldn\u2019t be opened because you don\u2019t have permission to view it.";
            break;
        case ENOSPC:
        case EDQUOT:
            // From here on, the out-of-space, already-exists and read-only cases use a write code
            // and "saved" whatever `writing` says.
            code = CocoaError::fileWriteOutOfSpace;
            text = "The file " + name + " couldn\u2019t be saved because there isn\u2019t enough space.";
            break;
        case EEXIST:
            code = CocoaError::fileWriteFileExists;
            text = "The file " + name + " couldn\u2019t be saved because a file with the same name already exists.";
            break;
        case EROFS:
            code = CocoaError::fileWriteVolumeReadOnly;
            text = "The file " + name + " couldn\u2019t be saved because the volume is read only.";
            break;
        case ENAMETOOLONG:
            code = writing ? CocoaError::fileWriteInvalidFileName : CocoaError::fileReadInvalidFileName;
            text = "The file name " + name + " is invalid.";
            break;
        case EFBIG:
            // There is a too-large code for reading only; a write gets the unknown code, but its
            // sentence still names the size as the reason.
            code = writing ? CocoaError::fileWriteUnknown : CocoaError::fileReadTooLarge;
            text = "The file " + name + " couldn\u2019t be " + verb + " because it is too large.";
            break;
        default:
            // Any other errno, for example EIO, ends here. The cause is not lost, because the
            // underlying error keeps the number and its system text.
            code = writing ? CocoaError::fileWriteUnknown : CocoaError::fileReadUnknown;
            text = "The file " + name + " couldn\u2019t be " + verb + ".";
            break;
    }
    Error::UserInfo info;
    info[Error::localizedDescriptionKey] = std::move(text);
    // The sentence shows only the last path component, so the full path is kept here.
    info[Error::filePathKey] = std::string(path);
    return Error(CocoaError::errorDomain, code, std::move(info),
                 std::make_shared<const Error>(makePOSIXError(errnoValue, path)));
}

}  // namespace foundation
