/*
 * Translates a failed libcurl transfer into the URL-loading error that callers see.
 * urlErrorCodeForTransfer picks the code, using the socket error and OpenSSL's verdict where
 * curl's own code is too coarse and a table otherwise. makeTransferError then wraps a chosen code
 * with the failing URL and, for a curl failure, the curl error underneath. Nothing here keeps
 * state between calls.
 */
#include "platform/network/transfer_error.h"

#include <cerrno>
#include <memory>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace network::detail {

namespace {

using foundation::URLError;

// One row of the table; the lookup is a linear search that stops at the first row whose curl code
// matches.
struct CurlMapping {
    CURLcode curl;
    int urlError;
};

// Transfer failures as the URL-loading errors callers test for. Codes not listed are "unknown".
constexpr CurlMapping kCurlMappings[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, URLError::unsupportedURL},
    {CURLE_URL_MALFORMAT, URLError::badURL},
    {CURLE_COULDNT_RESOLVE_PROXY, URLError::cannotFindHost},
    {CURLE_COULDNT_RESOLVE_HOST, URLError::cannotFindHost},
    {CURLE_COULDNT_CONNECT, URLError::cannotConnectToHost},
    {CURLE_WEIRD_SERVER_REPLY, URLError::badServerResponse},
    {CURLE_HTTP2, URLError::badServerResponse},
    {CURLE_PARTIAL_FILE, URLError::networkConnectionLost},
    {CURLE_READ_ERROR, URLError::requestBodyStreamExhausted},
    {CURLE_OPERATION_TIMEDOUT, URLError::timedOut},
    {CURLE_RANGE_ERROR, URLError::badServerResponse},
    {CURLE_SSL_CONNECT_ERROR, URLError::secureConnectionFailed},
    {CURLE_ABORTED_BY_CALLBACK, URLError::cancelled},
    {CURLE_TOO_MANY_REDIRECTS, URLError::httpTooManyRedirects},
    {CURLE_GOT_NOTHING, URLError::networkConnectionLost},
    {CURLE_SSL_ENGINE_NOTFOUND, URLError::secureConnectionFailed},
    {CURLE_SSL_ENGINE_SETFAILED, URLError::secureConnectionFailed},
    {CURLE_SEND_ERROR, URLError::networkConnectionLost},
    {CURLE_RECV_ERROR, URLError::networkConnectionLost},
    {CURLE_SSL_CERTPROBLEM, URLError::clientCertificateRejected},
    {CURLE_SSL_CIPHER, URLError::secureConnectionFailed},
    {CURLE_PEER_FAILED_VERIFICATION, URLError::serverCertificateUntrusted},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, URLError::serverCertificateUntrusted},  // not the approved server
    {CURLE_BAD_CONTENT_ENCODING, URLError::cannotDecodeContentData},
    {CURLE_FILESIZE_EXCEEDED, URLError::dataLengthExceedsMaximum},
    {CURLE_SEND_FAIL_REWIND, URLError::requestBodyStreamExhausted},
    {CURLE_LOGIN_DENIED, URLError::userAuthenticationRequired},
    {CURLE_SSL_CACERT_BADFILE, URLError::secureConnectionFailed},
    {CURLE_SSL_SHUTDOWN_FAILED, URLError::networkConnectionLost},
    {CURLE_SSL_CRL_BADFILE, URLError::secureConnectionFailed},
    {CURLE_SSL_ISSUER_ERROR, URLError::serverCertificateUntrusted},
    {CURLE_HTTP2_STREAM, URLError::networkConnectionLost},
    {CURLE_SSL_CLIENTCERT, URLError::clientCertificateRequired},
};

// Splits curl's single verification failure by cause. A verdict of 0 (X509_V_OK) can come with
// that failure, for example on a host name mismatch, and falls to the default, untrusted.
int certificateErrorCode(long verifyResult) {
    switch (verifyResult) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return URLError::serverCertificateHasBadDate;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return URLError::serverCertificateNotYetValid;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return URLError::serverCertificateHasUnknownRoot;
        default:
            return URLError::serverCertificateUntrusted;
    }
}

}  // namespace

// The special cases come before the table, which would otherwise answer first with a coarser code.
int urlErrorCodeForTransfer(int curlCode, long osErrno, long verifyResult) {
    auto code = static_cast<CURLcode>(curlCode);
    // A refused connection (ECONNREFUSED) goes on to the table as cannotConnectToHost; an
    // unreachable network is reported as being offline instead.
    if (code == CURLE_COULDNT_CONNECT && (osErrno == ENETUNREACH || osErrno == ENETDOWN))
        return URLError::notConnectedToInternet;
    // The table can't see verifyResult, so an expired certificate would come out as merely
    // untrusted if this ran later.
    if (code == CURLE_PEER_FAILED_VERIFICATION) return certificateErrorCode(verifyResult);
    for (const auto& m : kCurlMappings)
        if (m.curl == code) return m.urlError;
    return URLError::unknown;
}

foundation::Error makeTransferError(int urlErrorCode, const foundation::URL& url, int curlCode,
                                    std::string_view detail) {
    // Stays null when curlCode is 0, so errors raised by the session itself, such as cancelled,
    // carry no curl error.
    std::shared_ptr<const foundation::Error> underlying;
    if (curlCode != 0) {
        std::string text = curl_easy_strerror(static_cast<CURLcode>(curlCode));
        if (!detail.empty()) {
            text += ": ";
            text += detail;
        }
        // With detail "x" the description reads as curl's text for the code, then ": x".
        underlying = std::make_shared<foundation::Error>(
            curlErrorDomain, curlCode, foundation::Error::UserInfo{{foundation::Error::localizedDescriptionKey, text}});
    }
    return foundation::makeURLError(urlErrorCode, std::optional<foundation::URL>(url), std::move(underlying));
}

}  // namespace network::detail
