/*
 * Holds a URL as separately editable parts and turns them back into text or a URL. The parts stay
 * percent-encoded in one shared parts record: plain getters decode on reading, plain setters
 * encode on writing, and the percent-encoded setters check their input and store it as given.
 * Setters look at their own part only, so a combination that cannot be written as a URL is noticed
 * when string() composes the text and parses it again. Both url() forms build on string() and so
 * fail in the same cases.
 */
#include "platform/foundation/url_components.h"

#include <cctype>
#include <stdexcept>

namespace foundation {

namespace {

// Falls back to the encoded text as a whole when decoding fails, so a getter still returns
// something: "a%20b" gives "a b", but "a%20b%FF" comes back unchanged because FF is not valid
// UTF-8.
std::string decodedOrRaw(std::string_view s) {
    auto d = percentDecode(s);
    return d ? *d : std::string(s);
}

// Accepts allowed characters and complete "%XX" groups; empty text passes. Only the form of a
// group is tested, not what it decodes to, so "%FF" is valid here.
bool validEncoded(std::string_view s, const URLCharacterSet& allowed) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so i + 2 >= 2 rejects it
            // before s[i + 2] is read.
            if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
                return false;
            i += 2;
        } else if (!allowed.contains(s[i])) {
            return false;
        }
    }
    return true;
}

// Throws before the caller assigns anything, so a setter given bad text leaves the old part in
// place.
std::string checked(std::string_view s, const URLCharacterSet& allowed, const char* what) {
    if (!validEncoded(s, allowed)) throw std::invalid_argument(std::string("invalid characters in URL ") + what);
    return std::string(s);
}

// Splits before decoding, so an encoded "%26" or "%3D" stays inside its item. "a=1&b&c=" gives a
// with "1", b with no value and c with an empty value.
std::vector<URLQueryItem> splitQuery(const std::string& query, bool decode) {
    std::vector<URLQueryItem> items;
    if (query.empty()) return items;
    std::size_t i = 0;
    // A trailing "&" still yields a last item with an empty name, since the loop ends only after a
    // piece with no "&" behind it.
    while (true) {
        auto amp = query.find('&', i);
        auto piece = std::string_view(query).substr(i, amp == std::string::npos ? std::string::npos : amp - i);
        URLQueryItem item;
        // Only the first "=" divides the piece: "a=b=c" has the name "a" and the value "b=c".
        auto eq = piece.find('=');
        auto name = piece.substr(0, eq);
        item.name = decode ? decodedOrRaw(name) : std::string(name);
        if (eq != std::string_view::npos) {
            auto value = piece.substr(eq + 1);
            item.value = decode ? decodedOrRaw(value) : std::string(value);
        }
        items.push_back(std::move(item));
        if (amp == std::string::npos) break;
        i = amp + 1;
    }
    return items;
}

// Expects names and values that are already encoded. A missing value writes no "=", while an empty
// one writes "name=", which keeps the distinction splitQuery makes.
std::string joinQuery(const std::vector<URLQueryItem>& items) {
    std::string q;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) q += '&';
        q += items[i].name;
        if (items[i].value) {
            q += '=';
            q += *items[i].value;
        }
    }
    return q;
}

}  // namespace

URLComponents::URLComponents(const URL& url) : parts_(url.parts()) {}

std::optional<URLComponents> URLComponents::fromString(std::string_view text) {
    auto parts = detail::parseURLReference(text);
    if (!parts) return std::nullopt;
    URLComponents c;
    c.parts_ = std::move(*parts);
    return c;
}

// Setting a user, password, host or port implies an authority. Clearing a user, password or port
// does not take it away again; only clearing the host recomputes the flag.
void URLComponents::touchAuthority() { parts_.hasAuthority = true; }

void URLComponents::setScheme(std::optional<std::string> scheme) {
    if (scheme) {
        // Lets the parser judge the scheme. Comparing the result catches text that parses with a
        // shorter scheme: "a:b" becomes "a:b:", whose scheme is "a", and is refused.
        auto probe = detail::parseURLReference(*scheme + ":");
        if (scheme->empty() || !probe || probe->scheme != *scheme) throw std::invalid_argument("invalid URL scheme");
    }
    parts_.scheme = std::move(scheme);
}

std::optional<std::string> URLComponents::user() const {
    if (!parts_.user) return std::nullopt;
    return decodedOrRaw(*parts_.user);
}
// Takes plain text, so a "%" is itself encoded: "50%" is stored as "50%25". Already encoded text
// belongs in setPercentEncodedUser, or it would be encoded twice.
void URLComponents::setUser(std::optional<std::string_view> user) {
    parts_.user =
        user ? std::optional<std::string>(percentEncode(*user, URLCharacterSet::urlUserAllowed())) : std::nullopt;
    if (user) touchAuthority();
}
void URLComponents::setPercentEncodedUser(std::optional<std::string_view> user) {
    parts_.user =
        user ? std::optional<std::string>(checked(*user, URLCharacterSet::urlUserAllowed(), "user")) : std::nullopt;
    if (user) touchAuthority();
}

std::optional<std::string> URLComponents::password() const {
    if (!parts_.password) return std::nullopt;
    return decodedOrRaw(*parts_.password);
}
void URLComponents::setPassword(std::optional<std::string_view> password) {
    parts_.password = password
                          ? std::optional<std::string>(percentEncode(*password, URLCharacterSet::urlPasswordAllowed()))
                          : std::nullopt;
    if (password) touchAuthority();
}
void URLComponents::setPercentEncodedPassword(std::optional<std::string_view> password) {
    // A ":" is accepted because only the first one in the user information separates user from
    // password.
    parts_.password = password ? std::optional<std::string>(
                                     checked(*password, URLCharacterSet::urlPasswordAllowed().adding(":"), "password"))
                               : std::nullopt;
    if (password) touchAuthority();
}

// An authority with an empty host gives an empty string, not nullopt, unlike URL::host().
std::optional<std::string> URLComponents::host() const {
    if (!parts_.hasAuthority) return std::nullopt;
    return decodedOrRaw(parts_.host);
}
std::optional<std::string> URLComponents::percentEncodedHost() const {
    if (!parts_.hasAuthority) return std::nullopt;
    return parts_.host;
}
void URLComponents::setHost(std::optional<std::string_view> host) {
    if (!host) {
        parts_.host.clear();
        parts_.hostIsIPLiteral = false;
        // The authority must outlive the host while a user, password or port still needs it.
        parts_.hasAuthority = parts_.user || parts_.password || parts_.portText;
        return;
    }
    std::string_view h = *host;
    // Brackets are dropped because the host is stored without them; hostIsIPLiteral records that
    // they belong there. "[::1]" and "::1" therefore store the same value.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    // An IP literal keeps its ":"; a name may not hold one.
    bool literal = h.find(':') != std::string_view::npos;
    parts_.host = percentEncode(h, literal ? URLCharacterSet::urlHostAllowed().removing("[]")
                                           : URLCharacterSet::urlHostAllowed().removing(":[]"));
    parts_.hostIsIPLiteral = literal;
    touchAuthority();
}
void URLComponents::setPercentEncodedHost(std::optional<std::string_view> host) {
    if (!host) {
        setHost(std::nullopt);
        return;
    }
    std::string_view h = *host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    // A shorter h means brackets were removed, which marks a literal even when it holds no ":".
    bool bracketed = h.size() != host->size();
    parts_.host = checked(h, URLCharacterSet::urlHostAllowed().removing("[]"), "host");
    parts_.hostIsIPLiteral = bracketed || h.find(':') != std::string_view::npos;
    touchAuthority();
}

void URLComponents::setPort(std::optional<int> port) {
    if (port && (*port < 0 || *port > 65535)) throw std::invalid_argument("invalid URL port");
    parts_.portText = port ? std::optional<std::string>(std::to_string(*port)) : std::nullopt;
    if (port) touchAuthority();
}

// Keeps a trailing "/", which URL::path() removes.
std::string URLComponents::path() const { return decodedOrRaw(parts_.path); }
void URLComponents::setPath(std::string_view path) {
    parts_.path = percentEncode(path, URLCharacterSet::urlPathAllowed());
}
void URLComponents::setPercentEncodedPath(std::string_view path) {
    parts_.path = checked(path, URLCharacterSet::urlPathAllowed(), "path");
}

std::optional<std::string> URLComponents::query() const {
    if (!parts_.query) return std::nullopt;
    return decodedOrRaw(*parts_.query);
}
void URLComponents::setQuery(std::optional<std::string_view> query) {
    parts_.query =
        query ? std::optional<std::string>(percentEncode(*query, URLCharacterSet::urlQueryAllowed())) : std::nullopt;
}
void URLComponents::setPercentEncodedQuery(std::optional<std::string_view> query) {
    parts_.query =
        query ? std::optional<std::string>(checked(*query, URLCharacterSet::urlQueryAllowed(), "query")) : std::nullopt;
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!parts_.query) return std::nullopt;
    return splitQuery(*parts_.query, true);
}
std::optional<std::vector<URLQueryItem>> URLComponents::percentEncodedQueryItems() const {
    if (!parts_.query) return std::nullopt;
    return splitQuery(*parts_.query, false);
}

// nullopt removes the query, while an empty list leaves one that is present but empty. Names and
// values are encoded separately, so the value "a&b=c" becomes "a%26b%3Dc" and cannot split its
// item.
void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        parts_.query.reset();
        return;
    }
    const auto& allowed = URLCharacterSet::urlQueryItemAllowed();
    std::vector<URLQueryItem> encoded;
    encoded.reserve(items->size());
    for (const auto& item : *items) {
        URLQueryItem e;
        e.name = percentEncode(item.name, allowed);
        if (item.value) e.value = percentEncode(*item.value, allowed);
        encoded.push_back(std::move(e));
    }
    parts_.query = joinQuery(encoded);
}

void URLComponents::setPercentEncodedQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        parts_.query.reset();
        return;
    }
    const auto& allowed = URLCharacterSet::urlQueryItemAllowed();
    // Every item is checked before the query is replaced, so a throw leaves the old query whole.
    for (const auto& item : *items) {
        checked(item.name, allowed, "query item name");
        if (item.value) checked(*item.value, allowed, "query item value");
    }
    parts_.query = joinQuery(*items);
}

std::optional<std::string> URLComponents::fragment() const {
    if (!parts_.fragment) return std::nullopt;
    return decodedOrRaw(*parts_.fragment);
}
void URLComponents::setFragment(std::optional<std::string_view> fragment) {
    parts_.fragment = fragment
                          ? std::optional<std::string>(percentEncode(*fragment, URLCharacterSet::urlFragmentAllowed()))
                          : std::nullopt;
}
void URLComponents::setPercentEncodedFragment(std::optional<std::string_view> fragment) {
    parts_.fragment =
        fragment ? std::optional<std::string>(checked(*fragment, URLCharacterSet::urlFragmentAllowed(), "fragment"))
                 : std::nullopt;
}

std::optional<std::string> URLComponents::string() const {
    // Without a leading "/" the path would run into the authority: host "h" and path "a" would
    // read as host "ha".
    if (parts_.hasAuthority && !parts_.path.empty() && parts_.path[0] != '/') return std::nullopt;
    // Without an authority, a path such as "//x" would be read back as the host "x".
    if (!parts_.hasAuthority && parts_.path.rfind("//", 0) == 0) return std::nullopt;
    std::string s = parts_.compose();
    // Re-reading must give the same components back (this catches a ":" in the first segment of
    // a relative path, which would read as a scheme).
    auto back = detail::parseURLReference(s);
    if (!back || *back != parts_) {
        if (!back) return std::nullopt;
        // An authority with nothing in it composes to "//"; compare ignoring that flag only.
        detail::URLParts a = *back, b = parts_;
        if (a.scheme != b.scheme || a.path != b.path || a.query != b.query || a.fragment != b.fragment)
            return std::nullopt;
    }
    return s;
}

std::optional<URL> URLComponents::url() const {
    auto s = string();
    if (!s) return std::nullopt;
    // URL::fromString rejects empty text, so components with nothing set map to the default URL,
    // the empty relative reference.
    if (s->empty()) return URL();
    return URL::fromString(*s);
}

std::optional<URL> URLComponents::url(const URL& relativeTo) const {
    auto u = url();
    if (!u) return std::nullopt;
    return u->resolvingAgainst(relativeTo);
}

}  // namespace foundation
