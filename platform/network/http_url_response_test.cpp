/*
 * Tests three pieces that need no server: the header field container, the values HTTPURLResponse
 * derives from a response head, and the translation of curl failures into URLError codes. The curl
 * and OpenSSL headers supply the constants fed into that translation; no transfer or handshake
 * takes place. The derived-value rows build their headers through HTTPHeaderFields, so a fault in
 * the container can show up in the second test too.
 */
#include "platform/network/http_url_response.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include "platform/network/http_header_fields.h"
#include "platform/network/transfer_error.h"

namespace {

using foundation::URL;
using foundation::URLError;
using network::HTTPHeaderFields;
using network::HTTPURLResponse;

TEST(HTTPHeaderFields, NamesIgnoreCaseKeepOrderAndFoldRepeats) {
    HTTPHeaderFields h;
    h.set("Content-Type", "text/plain");
    h.set("X-B", "1");
    h.set("content-type", "application/json");  // replaces in place, keeps the first spelling
    h.add("Set-Cookie", "a=1");
    h.add("set-cookie", "b=2");
    // A third spelling, used neither when the field was set nor when it was replaced.
    EXPECT_EQ(h.value("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(h.value("Set-Cookie"), "a=1, b=2");
    // Five writes touched three names. Asserted because the next lines index into the fields.
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h.fields()[0].first, "Content-Type");
    EXPECT_EQ(h.fields()[1].first, "X-B");
    EXPECT_TRUE(h.remove("x-b"));
    // The second removal finds nothing, which shows that the first left no duplicate behind.
    EXPECT_FALSE(h.remove("x-b"));
    EXPECT_FALSE(h.value("X-B"));
    // Names that differ in letter case still compare equal, while the next line shows that values
    // do not. The extra parentheses keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(h, (HTTPHeaderFields{{"content-type", "application/json"}, {"SET-COOKIE", "a=1, b=2"}}));
    EXPECT_NE(h, (HTTPHeaderFields{{"content-type", "application/JSON"}, {"SET-COOKIE", "a=1, b=2"}}));
}

TEST(HTTPURLResponse, DerivedFieldsFromTheHead) {
    struct Case {
        std::string url;
        HTTPHeaderFields headers;
        std::int64_t length;
        std::optional<std::string> mime;
        std::optional<std::string> charset;
        std::string filename;
    };
    // A length of " 0 " gives 0, which stays distinct from the -1 of a missing or malformed one.
    // The "%2F" row decodes to slashes within one segment, so they turn into "_" instead of
    // separating folders. A refused header name falls back to the URL: ".." gives "get.ts" where
    // the URL has a name and "Unknown" where its path is just "/". In the backslash rows, C++
    // escaping leaves two backslashes in the header text; the name is cut after the last one,
    // leaving "..", which is refused, or "b.ts".
    const Case cases[] = {
        {"http://h/a/movie.mkv?x=1",
         {{"Content-Length", "1234"}, {"Content-Type", "Video/X-Matroska"}},
         1234,
         "video/x-matroska",
         std::nullopt,
         "movie.mkv"},
        {"http://h/guide",
         {{"content-type", "text/xml; Charset=\"ISO-8859-1\""}, {"Content-Length", "12x"}},
         -1,
         "text/xml",
         "iso-8859-1",
         "guide"},
        {"http://h/dl",
         {{"Content-Disposition", "attachment; filename=\"epg.xml.gz\""}},
         -1,
         std::nullopt,
         std::nullopt,
         "epg.xml.gz"},
        {"http://h/",
         {{"Content-Disposition", "attachment; filename=../../etc/passwd"}},
         -1,
         std::nullopt,
         std::nullopt,
         "passwd"},
        {"http://h/", {{"Content-Length", " 0 "}}, 0, std::nullopt, std::nullopt, "Unknown"},
        // Names that would leave the download folder.
        {"http://h.test/dir/..%2F..%2Fetc%2Fpasswd", {}, -1, std::nullopt, std::nullopt, ".._.._etc_passwd"},
        {"http://h.test/a/%2E%2E", {}, -1, std::nullopt, std::nullopt, "Unknown"},
        {"http://h.test/a/..", {}, -1, std::nullopt, std::nullopt, "Unknown"},
        {"http://h.test/a/%2e/", {}, -1, std::nullopt, std::nullopt, "Unknown"},
        {"http://h.test/a/b%5Cc%00d.ts", {}, -1, std::nullopt, std::nullopt, "b_c_d.ts"},
        {"http://h.test/",
         {{"Content-Disposition", "attachment; filename=\"..\""}},
         -1,
         std::nullopt,
         std::nullopt,
         "Unknown"},
        {"http://h.test/get.ts",
         {{"Content-Disposition", "attachment; filename=.."}},
         -1,
         std::nullopt,
         std::nullopt,
         "get.ts"},
        {"http://h.test/",
         {{"Content-Disposition", "attachment; filename=\"a\\\\..\""}},
         -1,
         std::nullopt,
         std::nullopt,
         "Unknown"},
        {"http://h.test/",
         {{"Content-Disposition", "attachment; filename=\"x/\""}},
         -1,
         std::nullopt,
         std::nullopt,
         "Unknown"},
        {"http://h.test/",
         {{"Content-Disposition", "attachment; filename=\"a\\\\b.ts\""}},
         -1,
         std::nullopt,
         std::nullopt,
         "b.ts"},
    };
    for (const auto& c : cases) {
        // The status is the same for all rows because none of the derived values depends on it.
        HTTPURLResponse r(*URL::fromString(c.url), 200, c.headers);
        EXPECT_EQ(r.expectedContentLength(), c.length) << c.url;
        EXPECT_EQ(r.mimeType(), c.mime) << c.url;
        EXPECT_EQ(r.textEncodingName(), c.charset) << c.url;
        EXPECT_EQ(r.suggestedFilename(), c.filename) << c.url;
    }
    EXPECT_EQ(HTTPURLResponse::localizedString(404), "not found");
    // 599 has no phrase of its own and takes the one for its range.
    EXPECT_EQ(HTTPURLResponse::localizedString(599), "server error");
}

TEST(TransferError, CurlFailuresMapToURLErrorCodes) {
    // `osErrno` and `verify` hold the system error and the certificate verification result that
    // refine the curl code; 0 means there is nothing to add.
    struct Case {
        CURLcode curl;
        long osErrno;
        long verify;
        int expected;
    };
    // Two curl codes need that extra detail. A failed connect means an unreachable host with
    // ECONNREFUSED but no internet connection with ENETUNREACH, and a failed peer verification
    // splits into untrusted, expired, not yet valid and unknown root according to the OpenSSL
    // result. Running out of memory expects `unknown`, as it says nothing about the network.
    const Case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, 0, URLError::cannotFindHost},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, 0, URLError::cannotConnectToHost},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, 0, URLError::notConnectedToInternet},
        {CURLE_OPERATION_TIMEDOUT, 0, 0, URLError::timedOut},
        {CURLE_PARTIAL_FILE, 0, 0, URLError::networkConnectionLost},
        {CURLE_RECV_ERROR, ECONNRESET, 0, URLError::networkConnectionLost},
        {CURLE_GOT_NOTHING, 0, 0, URLError::networkConnectionLost},
        {CURLE_WEIRD_SERVER_REPLY, 0, 0, URLError::badServerResponse},
        {CURLE_SSL_CONNECT_ERROR, 0, 0, URLError::secureConnectionFailed},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
         URLError::serverCertificateUntrusted},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_CERT_HAS_EXPIRED, URLError::serverCertificateHasBadDate},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_CERT_NOT_YET_VALID, URLError::serverCertificateNotYetValid},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
         URLError::serverCertificateHasUnknownRoot},
        {CURLE_BAD_CONTENT_ENCODING, 0, 0, URLError::cannotDecodeContentData},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, 0, URLError::unsupportedURL},
        {CURLE_OUT_OF_MEMORY, 0, 0, URLError::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(network::detail::urlErrorCodeForTransfer(c.curl, c.osErrno, c.verify), c.expected) << c.curl;

    // The resulting error has two layers: the outer one carries the URLError domain, code and
    // failing URL, and the underlying one keeps curl's own code and the detail text for diagnosis.
    auto e = network::detail::makeTransferError(URLError::timedOut, *URL::fromString("http://h/x"),
                                                CURLE_OPERATION_TIMEDOUT, "after 200 ms");
    EXPECT_TRUE(e.is(URLError::errorDomain, URLError::timedOut));
    EXPECT_EQ(e.failingURLString(), "http://h/x");
    // Asserted because the checks below dereference the underlying error.
    ASSERT_TRUE(e.underlyingError());
    EXPECT_EQ(e.underlyingError()->domain(), network::detail::curlErrorDomain);
    EXPECT_EQ(e.underlyingError()->code(), CURLE_OPERATION_TIMEDOUT);
    // Looks for the detail anywhere in the description, so the wording around it may change.
    EXPECT_NE(e.underlyingError()->localizedDescription().find("after 200 ms"), std::string::npos);
}

}  // namespace
