/*
 * Turns the bytes of a portal answer into text, undoing gzip or deflate and refusing results over
 * a size cap. decodedResponseBody picks the attempts from the Content-Encoding header and leaves
 * the zlib work to inflateBody. An overrun travels between them as a private exception and leaves
 * as an IPTVError.
 */
#include "app/services/xtream/xtream_http_body.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "app/services/foundation/iptv_error.h"

namespace orvane {

namespace {

struct InflatedTooLarge {};

// windowBits: 15 + 32 reads zlib and gzip streams alike; -15 reads a raw deflate stream. Stops with
// InflatedTooLarge past `maximumBytes`, so a small bomb cannot take the memory.
std::optional<std::string> inflateBody(const foundation::Data& body, int windowBits, std::size_t maximumBytes) {
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(body.data());
    stream.avail_in = static_cast<uInt>(body.size());
    std::string out;
    char buffer[64 * 1024];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        out.append(buffer, sizeof buffer - stream.avail_out);
        // Checked after each chunk, so `out` passes the cap by at most one 64 KiB buffer.
        if (out.size() > maximumBytes) {
            inflateEnd(&stream);
            throw InflatedTooLarge{};
        }
        // A full output buffer may mean zlib still holds output, so only a buffer with room left
        // proves the input ran out early.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;  // truncated input
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

// Drops whitespace everywhere, not just at the ends: " GZip " becomes "gzip".
std::string lowercasedTrimmed(std::string text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string oversizeResponseReason(std::int64_t maximumBytes) {
    return "Server response is larger than " + std::to_string(maximumBytes) + " bytes";
}

std::string decodedResponseBody(const foundation::Data& body, const network::HTTPURLResponse& response,
                                std::int64_t maximumBytes) {
    const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(0, maximumBytes));
    auto encoding = response.value("Content-Encoding");
    try {
        if (encoding && !body.empty()) {
            std::string kind = lowercasedTrimmed(*encoding);
            if (kind == "gzip" || kind == "x-gzip" || kind == "deflate") {
                if (auto inflated = inflateBody(body, 15 + 32, cap)) return *inflated;
                // Some servers send "deflate" without the zlib wrapper, which the first attempt
                // rejects, so the raw form is tried second.
                if (kind == "deflate")
                    if (auto inflated = inflateBody(body, -15, cap)) return *inflated;
            }
        }
    } catch (const InflatedTooLarge&) {
        throw IPTVError::xtreamInvalidResponse(oversizeResponseReason(maximumBytes));
    }
    // The cap also holds for bodies returned as sent; a negative maximum counts as 0 and refuses
    // anything but an empty body.
    if (body.size() > cap) throw IPTVError::xtreamInvalidResponse(oversizeResponseReason(maximumBytes));
    return body.toString();
}

}  // namespace orvane
