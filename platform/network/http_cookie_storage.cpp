/*
 * Turns Set-Cookie fields into cookies, keeps them in memory and picks those to send with a
 * request. fromSetCookie parses one field and refuses cookies the host may not set; store then
 * adds, replaces or removes an entry in a list guarded by a mutex. For a request, cookies(url)
 * drops expired entries, filters the rest with matches and sorts them, and cookieHeader joins the
 * result into one header value. Host and domain comparisons rely on the parser and matches
 * lowercasing their input first.
 */
#include "platform/network/http_cookie_storage.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "platform/dispatch/clock.h"

namespace network {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string lowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result points into the caller's text, so it must not outlive it. All-blank input gives an
// empty view.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The buffer holds 16 bytes, the size of an IPv6 address, and the address written there is not
// used. Brackets are removed because inet_pton does not accept them.
bool isIPAddress(const std::string& host) {
    unsigned char buffer[16];
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    return ::inet_pton(AF_INET, bare.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, bare.c_str(), buffer) == 1;
}

// RFC 6265 5.1.3: the host is the domain, or inside it (never for an IP address).
bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    if (isIPAddress(host) || host.size() <= domain.size()) return false;
    return host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265 5.1.4.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    // A prefix must end at a slash: "/docs" covers "/docs/a" but not "/docsets", while "/docs/"
    // needs no further test.
    return (!cookiePath.empty() && cookiePath.back() == '/') ||
           (requestPath.size() > cookiePath.size() && requestPath[cookiePath.size()] == '/');
}

std::string requestPathOf(const foundation::URL& url) {
    const std::string& path = url.percentEncodedPath();
    return path.empty() || path.front() != '/' ? std::string("/") : path;
}

// Cuts the path at its last slash: "/a/b" gives "/a", "/a/" gives "/a", and "/a" gives "/".
std::string defaultPath(const foundation::URL& url) {
    std::string path = url.percentEncodedPath();
    if (path.empty() || path.front() != '/') return "/";
    auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A URL without a scheme counts as not secure.
bool isSecureScheme(const foundation::URL& url) { return url.scheme() && lowercased(*url.scheme()) == "https"; }

// RFC 6265 5.1.1: the lenient cookie-date algorithm. Seconds since 1970, or nullopt.
std::optional<double> parseCookieDate(std::string_view text) {
    // The colon (0x3A) is left out so that "10:20:30" stays one token, while the hyphen is
    // included, so "05-Mar-24" splits into three.
    auto isDelimiter = [](unsigned char c) {
        return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
               (c >= 0x7B && c <= 0x7E);
    };
    // Each field is filled by the first token that fits, tried as time, day, month, then year. In
    // "05 Mar 24 10:20:30" the 05 becomes the day, so 24 can only be the year. Tokens that fit
    // nothing, such as weekday or zone names, are skipped.
    std::optional<int> hour, minute, second, day, month, year;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !isDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::string_view token = text.substr(start, i - start);
        if (token.empty()) continue;
        // Reads between least and most digits and fails if another digit follows, so "1994" is no
        // day but "5th" gives 5. With at most four digits the int cannot overflow.
        auto digitsAt = [&](std::size_t at, std::size_t least, std::size_t most,
                            std::size_t& end) -> std::optional<int> {
            std::size_t n = 0;
            int value = 0;
            while (at + n < token.size() && n < most && std::isdigit(static_cast<unsigned char>(token[at + n]))) {
                value = value * 10 + (token[at + n] - '0');
                ++n;
            }
            if (n < least) return std::nullopt;
            if (at + n < token.size() && std::isdigit(static_cast<unsigned char>(token[at + n]))) return std::nullopt;
            end = at + n;
            return value;
        };
        std::size_t end = 0;
        if (!hour) {
            // hms-time = 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT ( non-digit *OCTET )
            std::size_t e1, e2, e3;
            auto h = digitsAt(0, 1, 2, e1);
            if (h && e1 < token.size() && token[e1] == ':') {
                auto m = digitsAt(e1 + 1, 1, 2, e2);
                if (m && e2 < token.size() && token[e2] == ':') {
                    auto s = digitsAt(e2 + 1, 1, 2, e3);
                    if (s) {
                        // Set only when all three parts fit. Otherwise the token falls through to
                        // the tests below, where "10:20" would be taken as day 10.
                        hour = h, minute = m, second = s;
                        continue;
                    }
                }
            }
        }
        if (!day) {
            if (auto d = digitsAt(0, 1, 2, end)) {
                day = d;
                continue;
            }
        }
        if (!month && token.size() >= 3) {
            static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
            // Three letters decide, in either case, so "March" and "MAR" both give month 3.
            std::string prefix = lowercased(token.substr(0, 3));
            bool found = false;
            for (int m = 0; m < 12; ++m)
                if (prefix == names[m]) {
                    month = m + 1;
                    found = true;
                }
            if (found) continue;
        }
        if (!year) {
            if (auto y = digitsAt(0, 2, 4, end)) {
                year = y;
                continue;
            }
        }
    }
    // Minute and second are set together with the hour, so testing the hour covers them.
    if (!hour || !day || !month || !year) return std::nullopt;
    int y = *year;
    // Two-digit years from 70 belong to the 1900s and the rest to the 2000s: 94 becomes 1994 and
    // 24 becomes 2024. A three-digit year stays as it is and fails the 1601 test.
    if (y >= 70 && y <= 99) y += 1900;
    if (y >= 0 && y <= 69) y += 2000;
    if (*day < 1 || *day > 31 || y < 1601 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    static const int daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (*day > daysIn[*month - 1]) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    // timegm reads the fields as UTC, so the machine's time zone has no effect.
    return static_cast<double>(::timegm(&tm));
}

}  // namespace

// Returns nullopt when the URL has no host, the field has no "=" or no name, or the domain is
// refused. A malformed attribute never refuses the cookie.
std::optional<HTTPCookie> HTTPCookie::fromSetCookie(std::string_view setCookie, const foundation::URL& url,
                                                    foundation::Date now) {
    auto host = url.host();
    if (!host || host->empty()) return std::nullopt;
    const std::string requestHost = lowercased(*host);

    std::string_view pair = setCookie.substr(0, setCookie.find(';'));
    std::string_view attributes =
        setCookie.find(';') == std::string_view::npos ? std::string_view() : setCookie.substr(setCookie.find(';') + 1);
    // Only the first "=" splits the pair, so "a=b=c" has the value "b=c".
    auto equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    HTTPCookie cookie;
    cookie.name = std::string(trimmed(pair.substr(0, equals)));
    cookie.value = std::string(trimmed(pair.substr(equals + 1)));
    if (cookie.name.empty()) return std::nullopt;

    std::optional<foundation::Date> expires, maxAge;
    std::optional<std::string> domainAttribute, pathAttribute;
    while (!attributes.empty()) {
        auto semicolon = attributes.find(';');
        std::string_view av = attributes.substr(0, semicolon);
        attributes = semicolon == std::string_view::npos ? std::string_view() : attributes.substr(semicolon + 1);
        auto eq = av.find('=');
        // Without an "=", eq is npos and substr takes the whole piece, which is how bare flags
        // such as Secure are read.
        std::string name = lowercased(trimmed(av.substr(0, eq)));
        std::string_view value = eq == std::string_view::npos ? std::string_view() : trimmed(av.substr(eq + 1));
        if (name == "expires") {
            if (auto t = parseCookieDate(value)) expires = foundation::Date::fromTimeIntervalSince1970(*t);
        } else if (name == "max-age") {
            if (value.empty() || !(std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-')) continue;
            // Only an optional minus sign followed by digits is accepted; "+5" and "1.5" leave any
            // earlier Max-Age in force.
            bool digits = std::all_of(value.begin() + 1, value.end(),
                                      [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
            if (!digits || value == "-") continue;
            double seconds = 0;
            // The cap keeps a very long run of digits from growing the value without bound.
            for (char c : value.substr(value[0] == '-' ? 1 : 0)) seconds = std::min(seconds * 10 + (c - '0'), 1e12);
            // Zero or a negative age gives a date long past, which makes store remove the matching
            // cookie. This is how a server deletes one.
            maxAge = value[0] == '-' || seconds == 0 ? foundation::Date::distantPast() : now + seconds;
        } else if (name == "domain") {
            if (value.empty()) continue;
            std::string domain = lowercased(value);
            // ".site.test" and "site.test" mean the same. A lone dot leaves an empty domain, which
            // is handled below as if no domain was given.
            if (domain.front() == '.') domain.erase(0, 1);
            domainAttribute = domain;
        } else if (name == "path") {
            // An unusable path also cancels an earlier Path attribute, so the default path
            // applies.
            pathAttribute = value.empty() || value.front() != '/' ? std::optional<std::string>() : std::string(value);
        } else if (name == "secure") {
            cookie.isSecure = true;
        } else if (name == "httponly") {
            cookie.isHTTPOnly = true;
        }
    }
    // Max-Age wins over Expires in whatever order they came. With neither, the date stays empty
    // and the cookie is never dropped as expired.
    cookie.expiresDate = maxAge ? maxAge : expires;

    if (domainAttribute && !domainAttribute->empty()) {
        // A cookie for a domain the host is not inside, or for a whole top-level domain, is refused.
        if (!domainMatches(requestHost, *domainAttribute)) return std::nullopt;
        // A domain without a dot is accepted only if it is the host itself, as with "localhost".
        if (domainAttribute->find('.') == std::string::npos && *domainAttribute != requestHost) return std::nullopt;
        cookie.domain = *domainAttribute;
        // Holds even when the domain equals the host, so the cookie then also goes to hosts below
        // it.
        cookie.isHostOnly = false;
    } else {
        cookie.domain = requestHost;
        cookie.isHostOnly = true;
    }
    cookie.path = pathAttribute ? *pathAttribute : defaultPath(url);
    cookie.creationDate = now;
    return cookie;
}

// Does not look at expiry; cookies(url) removes expired entries before calling this.
bool HTTPCookie::matches(const foundation::URL& url) const {
    auto host = url.host();
    if (!host) return false;
    std::string requestHost = lowercased(*host);
    if (isHostOnly ? requestHost != domain : !domainMatches(requestHost, domain)) return false;
    if (!pathMatches(requestPathOf(url), path)) return false;
    return !isSecure || isSecureScheme(url);
}

// One time and one lock serve the whole batch, so other threads see all of its changes or none.
// Fields that fromSetCookie refuses are skipped.
void HTTPCookieStorage::storeCookies(const std::vector<std::string>& setCookieFields, const foundation::URL& url) {
    foundation::Date now = dispatch::clock().wallNow();
    std::lock_guard lock(mutex_);
    for (const auto& field : setCookieFields)
        if (auto cookie = HTTPCookie::fromSetCookie(field, url, now)) store(std::move(*cookie), now);
}

// Takes the domain and path as given, with no check against a host. Passing an expired cookie
// removes the stored one.
void HTTPCookieStorage::setCookie(HTTPCookie cookie) {
    foundation::Date now = dispatch::clock().wallNow();
    std::lock_guard lock(mutex_);
    store(std::move(cookie), now);
}

// The caller must hold mutex_. Name, domain, host-only flag and path together identify a cookie,
// so no two entries share all four.
void HTTPCookieStorage::store(HTTPCookie cookie, foundation::Date now) {
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const HTTPCookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.isHostOnly == cookie.isHostOnly &&
               c.path == cookie.path;
    });
    // A cookie expiring exactly now already counts as expired.
    bool expired = cookie.expiresDate && *cookie.expiresDate <= now;
    if (same == cookies_.end()) {
        if (!expired) cookies_.push_back(std::move(cookie));
    } else if (expired) {
        cookies_.erase(same);
    } else {
        cookie.creationDate = same->creationDate;  // a replaced cookie keeps its place in the order
        *same = std::move(cookie);
    }
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    // The host-only flag is not compared, so both the host-only and the domain-wide cookie with
    // this name, domain and path go.
    std::erase_if(cookies_, [&](const HTTPCookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
}

void HTTPCookieStorage::removeAll() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

// The caller must hold mutex_, because the list changes although the method is const.
void HTTPCookieStorage::dropExpired(foundation::Date now) const {
    std::erase_if(cookies_, [&](const HTTPCookie& c) { return c.expiresDate && *c.expiresDate <= now; });
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies(const foundation::URL& url) const {
    foundation::Date now = dispatch::clock().wallNow();
    std::vector<HTTPCookie> out;
    {
        std::lock_guard lock(mutex_);
        dropExpired(now);
        for (const auto& c : cookies_)
            if (c.matches(url)) out.push_back(c);
    }
    // Longer paths come first, so a cookie for "/docs" precedes one for "/"; equal lengths go
    // oldest first. Cookies stored in one batch share a creation time, and the stable sort keeps
    // them in list order. Sorting copies lets the lock go beforehand.
    std::stable_sort(out.begin(), out.end(), [](const HTTPCookie& a, const HTTPCookie& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        return a.creationDate < b.creationDate;
    });
    return out;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
    foundation::Date now = dispatch::clock().wallNow();
    std::lock_guard lock(mutex_);
    dropExpired(now);
    return cookies_;
}

// Takes no lock itself, since cookies(url) locks the same mutex. No match gives nullopt, so the
// caller can leave the header out; two cookies give "a=1; b=2".
std::optional<std::string> HTTPCookieStorage::cookieHeader(const foundation::URL& url) const {
    auto matching = cookies(url);
    if (matching.empty()) return std::nullopt;
    std::string header;
    for (const auto& c : matching) {
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

}  // namespace network
