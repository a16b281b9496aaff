#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url.h"
#include "platform/network/http_header_fields.h"

namespace network {

// The head of an HTTP response: status, header fields and the URL it came from (after redirects,
// the last one). Every response the session delivers is an HTTP response.
class HTTPURLResponse {
public:
    HTTPURLResponse() = default;
    HTTPURLResponse(foundation::URL url, int statusCode, HTTPHeaderFields headerFields,
                    std::string httpVersion = "HTTP/1.1");

    const std::optional<foundation::URL>& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    const HTTPHeaderFields& allHeaderFields() const { return headers_; }
    std::optional<std::string> value(std::string_view forHTTPHeaderField) const {
        return headers_.value(forHTTPHeaderField);
    }
    const std::string& httpVersion() const { return httpVersion_; }

    // Content-Length, or -1 when the server gave none (or one that is not a number).
    std::int64_t expectedContentLength() const { return expectedContentLength_; }
    // The Content-Type without parameters, lower case; nullopt when absent.
    const std::optional<std::string>& mimeType() const { return mimeType_; }
    // The charset parameter of Content-Type, lower case, without quotes.
    const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }
    // The file name of Content-Disposition (its last component when it is a path), else the
    // decoded last path component of the URL, else "Unknown". Never a path: "/", "\\" and NUL left
    // in a name become "_", and a name that is empty, "." or ".." is passed over.
    std::string suggestedFilename() const;

    // The platform's English phrase for a status code ("not found"), "server error" for unknown
    // 5xx codes and so on.
    static std::string localizedString(int forStatusCode);

    bool operator==(const HTTPURLResponse&) const = default;

private:
    std::optional<foundation::URL> url_;
    int statusCode_ = 0;
    HTTPHeaderFields headers_;
    std::string httpVersion_ = "HTTP/1.1";
    std::int64_t expectedContentLength_ = -1;
    std::optional<std::string> mimeType_;
    std::optional<std::string> textEncodingName_;
};

}  // namespace network
