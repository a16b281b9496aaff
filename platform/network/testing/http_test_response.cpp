/*
 * Builds canned HTTP answers for a test server, and the compressed bodies that go with them. The
 * factories fill in a few fields and leave the rest at their defaults; nothing is sent from here.
 * Both compressors share one zlib routine and differ in the container put around the data.
 */
#include "platform/network/testing/http_test_response.h"

#include <stdexcept>

#include <zlib.h>

namespace network::testing {

namespace {

// Compresses in a single call. The windowBits value also selects the container: 15 gives a zlib
// header and trailer, and adding 16 gives gzip.
std::string compress(std::string_view data, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out;
    // deflateBound() gives the worst-case size, so one deflate() call with Z_FINISH can complete
    // even for data that does not shrink, or for empty input.
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    // Released before the result is checked, so the throw below does not leak zlib's state. The
    // total_out field lies in the stream struct itself and can still be read.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(z.total_out);
    return out;
}

}  // namespace

std::string gzipCompress(std::string_view data) { return compress(data, 15 + 16); }
std::string deflateCompress(std::string_view data) { return compress(data, 15); }

HTTPTestResponse HTTPTestResponse::text(std::string body, int status, std::string_view contentType) {
    HTTPTestResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.set("Content-Type", contentType);
    return r;
}

// The target also goes into the body, so a client that does not follow the redirect has a
// recognizable text to compare.
HTTPTestResponse HTTPTestResponse::redirect(std::string location, int status) {
    HTTPTestResponse r;
    r.status = status;
    r.headers.set("Location", location);
    r.body = "redirecting to " + location;
    return r;
}

// The status stays at 200. The byte count matters for a fault that cuts the body short: with a
// body of 10 and a count of 4, four bytes go out before the close.
HTTPTestResponse HTTPTestResponse::failure(Fault fault, std::string body, std::size_t closeAfterBodyBytes) {
    HTTPTestResponse r;
    r.fault = fault;
    r.body = std::move(body);
    r.closeAfterBodyBytes = closeAfterBodyBytes;
    return r;
}

// Codes not listed get the neutral word "Status", so the result is never empty; 418, for example,
// ends up there.
std::string HTTPTestResponse::standardReason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace network::testing
