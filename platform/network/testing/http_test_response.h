#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/network/http_header_fields.h"

namespace network::testing {

// A request as the test server read it.
struct HTTPTestRequest {
    std::string method;
    std::string target;  // as on the request line: path and query
    std::string path;
    std::optional<std::string> query;
    std::string version;
    HTTPHeaderFields headers;
    std::string body;
    // Which accepted connection (counting from 1) carried it: shows connection reuse.
    std::size_t connectionNumber = 0;

    std::optional<std::string> header(std::string_view name) const { return headers.value(name); }
};

// What the test server answers, and how. The default is a plain 200 with the body and its
// Content-Length.
struct HTTPTestResponse {
    int status = 200;
    std::string reason;  // default: a standard phrase for the status
    HTTPHeaderFields headers;
    std::string body;

    // Shaping, with short real delays (the server runs on its own threads).
    std::chrono::milliseconds delayBeforeHead{0};
    std::size_t trickleBytes = 0;                  // > 0: the body goes out in pieces of this size...
    std::chrono::milliseconds trickleInterval{0};  // ...with this pause before each piece
    bool gzipBody = false;                         // send the body gzip-compressed with Content-Encoding: gzip
    bool deflateBody = false;                      // the same with zlib "deflate"
    bool chunked = false;                          // Transfer-Encoding: chunked instead of Content-Length
    bool omitContentLength = false;                // no length: the body ends when the connection closes
    bool closeConnection = false;                  // close after this response (Connection: close)
    bool supportsRanges = false;                   // answer "Range: bytes=..." with 206 or 416
    // > 0: in place of `body`, this many bytes of `body` repeated ('x' when empty), made as they go
    // out, so a test can stand for a huge or endless answer without holding it; sent chunked when
    // `chunked`, else with a Content-Length of that many bytes unless `headers` claims one itself
    // (a 5 GB claim, say). The connection closes after it, or as soon as the client goes away.
    std::uint64_t generatedBodyBytes = 0;

    enum class Fault {
        none,
        closeMidBody,  // announce the whole body, send closeAfterBodyBytes of it, then close
        garbageHead,   // answer with bytes that are not HTTP, then close
        noResponse,    // close the connection without answering
        hang,          // read the request and never answer (until the server stops)
    };
    Fault fault = Fault::none;
    std::size_t closeAfterBodyBytes = 0;

    // Written to the socket as it stands in place of a composed response; the connection is then
    // closed.
    std::optional<std::string> raw;

    static HTTPTestResponse text(std::string body, int status = 200, std::string_view contentType = "text/plain");
    static HTTPTestResponse redirect(std::string location, int status = 302);
    static HTTPTestResponse failure(Fault fault, std::string body = {}, std::size_t closeAfterBodyBytes = 0);

    static std::string standardReason(int status);
};

// gzip (RFC 1952) and zlib (RFC 1950) compression of a text, for fixtures.
std::string gzipCompress(std::string_view data);
std::string deflateCompress(std::string_view data);

}  // namespace network::testing
