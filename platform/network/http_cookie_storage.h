#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/foundation/url.h"

namespace network {

// One cookie as a server set it (RFC 6265, section 5.3).
struct HTTPCookie {
    std::string name;
    std::string value;
    // Lower case, without a leading dot. A host-only cookie goes back to exactly this host; any
    // other to this domain and its subdomains.
    std::string domain;
    bool isHostOnly = true;
    std::string path = "/";
    // nullopt: a session cookie, kept until the store is dropped.
    std::optional<foundation::Date> expiresDate;
    bool isSecure = false;    // sent over https only
    bool isHTTPOnly = false;  // not for scripts; HTTP requests always carry it
    foundation::Date creationDate;

    bool isSessionOnly() const { return !expiresDate; }

    // The cookie of one Set-Cookie field value received from `url`, following RFC 6265's parsing
    // and storage rules (a Domain that `url`'s host is not inside, or a bare top-level domain, is
    // refused). nullopt for a field that sets nothing. `now` (wall time) dates Max-Age.
    static std::optional<HTTPCookie> fromSetCookie(std::string_view setCookie, const foundation::URL& url,
                                                   foundation::Date now);

    // Whether a request to `url` carries this cookie (domain, path and Secure rules; expiry is the
    // store's business).
    bool matches(const foundation::URL& url) const;

    bool operator==(const HTTPCookie&) const = default;
};

// The cookies of one session, in memory. Thread-safe. Expiry is judged against the wall time of
// the installed dispatch clock.
class HTTPCookieStorage {
public:
    // Stores what the Set-Cookie fields (one value each, as they arrived) of a response from
    // `url` set; a cookie with an expiry in the past removes the stored one of its name, domain
    // and path.
    void storeCookies(const std::vector<std::string>& setCookieFields, const foundation::URL& url);
    void setCookie(HTTPCookie cookie);
    void deleteCookie(const HTTPCookie& cookie);
    void removeAll();

    // The unexpired cookies a request to `url` carries, in the order they are sent: longer paths
    // first, then older first.
    std::vector<HTTPCookie> cookies(const foundation::URL& url) const;
    // Every unexpired cookie.
    std::vector<HTTPCookie> cookies() const;
    // The Cookie field value for a request to `url` ("a=1; b=2"), or nullopt when none applies.
    std::optional<std::string> cookieHeader(const foundation::URL& url) const;

private:
    void store(HTTPCookie cookie, foundation::Date now);
    void dropExpired(foundation::Date now) const;

    mutable std::mutex mutex_;
    mutable std::vector<HTTPCookie> cookies_;
};

}  // namespace network
