#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/url.h"

namespace foundation {

// One "name=value" item of a query. A value of nullopt is an item written without "=".
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const URLQueryItem&) const = default;
};

// A URL taken apart into editable components. Getters without "percentEncoded" give decoded text;
// their setters percent-encode what the component may not hold. The percent-encoded setters take
// text as it will appear and throw std::invalid_argument when it holds characters the component
// may not hold.
//
// Query items: names and values are encoded with the query's allowed characters minus "&" and "=",
// so an item cannot split. "+" is NOT encoded (as on the platform this layer mirrors); servers that
// read "+" as a space need the caller to encode it. Reading decodes "%XX" only; "+" stays "+".
class URLComponents {
public:
    URLComponents() = default;
    explicit URLComponents(const URL& url);
    // Same grammar as URL::fromString, except that the empty text gives empty components.
    static std::optional<URLComponents> fromString(std::string_view text);
    static URLComponents fromURL(const URL& url) { return URLComponents(url); }

    const std::optional<std::string>& scheme() const { return parts_.scheme; }
    // Throws std::invalid_argument for a scheme that does not fit the grammar.
    void setScheme(std::optional<std::string> scheme);

    std::optional<std::string> user() const;
    void setUser(std::optional<std::string_view> user);
    std::optional<std::string> percentEncodedUser() const { return parts_.user; }
    void setPercentEncodedUser(std::optional<std::string_view> user);

    std::optional<std::string> password() const;
    void setPassword(std::optional<std::string_view> password);
    std::optional<std::string> percentEncodedPassword() const { return parts_.password; }
    void setPercentEncodedPassword(std::optional<std::string_view> password);

    // The host, an IPv6 literal without brackets; "" when an authority has an empty host
    // ("file:///x"), nullopt without an authority.
    std::optional<std::string> host() const;
    void setHost(std::optional<std::string_view> host);
    std::optional<std::string> percentEncodedHost() const;
    void setPercentEncodedHost(std::optional<std::string_view> host);

    std::optional<int> port() const { return parts_.port(); }
    // Throws std::invalid_argument for a negative port or one above 65535.
    void setPort(std::optional<int> port);

    std::string path() const;
    void setPath(std::string_view path);
    const std::string& percentEncodedPath() const { return parts_.path; }
    void setPercentEncodedPath(std::string_view path);

    std::optional<std::string> query() const;
    void setQuery(std::optional<std::string_view> query);
    const std::optional<std::string>& percentEncodedQuery() const { return parts_.query; }
    void setPercentEncodedQuery(std::optional<std::string_view> query);

    // nullopt when there is no query; an empty query gives no items.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // nullopt removes the query; an empty list leaves an empty query ("?").
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);
    // Items as written, not decoded.
    std::optional<std::vector<URLQueryItem>> percentEncodedQueryItems() const;
    // Throws std::invalid_argument when a name or value holds "&", "=" (names) or characters a query
    // may not hold.
    void setPercentEncodedQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    std::optional<std::string> fragment() const;
    void setFragment(std::optional<std::string_view> fragment);
    const std::optional<std::string>& percentEncodedFragment() const { return parts_.fragment; }
    void setPercentEncodedFragment(std::optional<std::string_view> fragment);

    // The URL of the components; nullopt when they do not form one (a path not starting with "/"
    // while there is an authority, a path starting with "//" without one, a ":" in the first
    // segment of a relative path).
    std::optional<URL> url() const;
    std::optional<URL> url(const URL& relativeTo) const;
    std::optional<std::string> string() const;

    bool operator==(const URLComponents&) const = default;

private:
    void touchAuthority();
    detail::URLParts parts_;
};

}  // namespace foundation
