#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Which ASCII characters may stay as they are in one part of a URL; all others (and every byte
// from 0x80 up) are percent-encoded. The named sets follow RFC 3986.
class URLCharacterSet {
public:
    // unreserved, sub-delims, ":", "@", "/", "?" (RFC 3986 section 3.4); keeps "&", "=" and "+".
    static const URLCharacterSet& urlQueryAllowed();
    // same characters as the query
    static const URLCharacterSet& urlFragmentAllowed();
    // pchar and "/" (section 3.3)
    static const URLCharacterSet& urlPathAllowed();
    // pchar without "/": one path segment
    static const URLCharacterSet& urlPathComponentAllowed();
    // unreserved, sub-delims, ":", "[", "]"
    static const URLCharacterSet& urlHostAllowed();
    // unreserved, sub-delims (no ":")
    static const URLCharacterSet& urlUserAllowed();
    static const URLCharacterSet& urlPasswordAllowed();
    // the query set without "&" and "=", so a name or value cannot split an item ("+" stays)
    static const URLCharacterSet& urlQueryItemAllowed();
    // unreserved only (ALPHA DIGIT "-" "." "_" "~")
    static const URLCharacterSet& urlUnreserved();

    explicit URLCharacterSet(std::string_view characters = {});
    URLCharacterSet adding(std::string_view characters) const;
    URLCharacterSet removing(std::string_view characters) const;
    bool contains(char c) const {
        auto u = static_cast<unsigned char>(c);
        return u < 128 && set_.test(u);
    }

private:
    std::bitset<128> set_;
};

// Percent-encodes every byte not in `allowed` (as "%XX", upper-case hex).
std::string percentEncode(std::string_view text, const URLCharacterSet& allowed);
// Decodes "%XX" sequences. nullopt when a "%" is not followed by two hex digits or the result is
// not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

namespace detail {
// The five parts of a URI reference (RFC 3986 section 3), each exactly as written (still
// percent-encoded). The host is kept without the brackets of an IP literal.
struct URLParts {
    std::optional<std::string> scheme;
    bool hasAuthority = false;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string host;
    bool hostIsIPLiteral = false;         // written in brackets
    std::optional<std::string> portText;  // digits as written; may be empty ("http://h:/")
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::optional<int> port() const;
    std::string compose() const;
    bool operator==(const URLParts&) const = default;
};
// Strict RFC 3986 parse of a URI reference: nullopt for characters a URL may not hold (spaces,
// non-ASCII, "<", "\"", stray "%", a second "#"), a bad IP literal, or a port above 65535.
std::optional<URLParts> parseURLReference(std::string_view text);

// Where each part of a URL sits in its text.
enum URLPart : std::uint8_t {
    kURLScheme,
    kURLUser,
    kURLPassword,
    kURLHost,
    kURLPort,
    kURLPath,
    kURLQuery,
    kURLFragment,
    kURLPartCount
};
// Only the lengths are kept: the parts follow each other in a fixed order with known delimiters,
// so each part's start follows from the lengths before it.
struct URLLayout {
    std::uint32_t length[kURLPartCount] = {};
    std::uint8_t present = 0;  // one bit per optional part that is there
    bool hasAuthority = false;
    bool hostIsIPLiteral = false;
    bool hostInBrackets = false;  // as written in the text

    bool has(URLPart part) const { return (present >> part & 1) != 0; }
    std::size_t startOf(URLPart part) const;
    std::string_view in(std::string_view text, URLPart part) const {
        if (length[part] == 0) return {};
        return text.substr(startOf(part), length[part]);
    }
};
// The same parse as parseURLReference, giving the places of the parts in `text`.
std::optional<URLLayout> parseURLLayout(std::string_view text);
}  // namespace detail

// A URL: an absolute URL or a relative reference, held as its text. Equality and hashing compare
// the text exactly, so "http://A/" and "http://a/" differ. The parts are kept as places in that
// one text, not as copies of their own: big channel lists hold hundreds of thousands of URLs.
class URL {
public:
    // An empty relative reference; exists so that values holding a URL can be default-built.
    URL() = default;

    // Accepts any RFC 3986 URI reference, absolute or relative; rejects text with spaces or other
    // characters a URL may not hold (encode them first). The empty text is rejected.
    static std::optional<URL> fromString(std::string_view text);
    // Parses `text` and resolves it against `base` (RFC 3986 section 5).
    static std::optional<URL> fromString(std::string_view text, const URL& base);
    // A "file://" URL for a file system path; relative paths are taken from the current directory.
    // A directory gets a trailing "/": when isDirectory is not given the disk is asked.
    static URL fileURL(const std::filesystem::path& path, std::optional<bool> isDirectory = std::nullopt);

    const std::string& absoluteString() const { return text_; }
    const std::string& string() const { return text_; }

    // Parts as written (scheme keeps its letter case).
    std::optional<std::string> scheme() const { return optionalPart(detail::kURLScheme); }
    // Decoded user and password; the percent-encoded forms below are as written.
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    std::optional<std::string> percentEncodedUser() const { return optionalPart(detail::kURLUser); }
    std::optional<std::string> percentEncodedPassword() const { return optionalPart(detail::kURLPassword); }
    // The host as written, an IPv6 literal without its brackets; nullopt when absent or empty
    // ("file:///tmp" has no host).
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    // The decoded path with one trailing "/" removed (except for the root path "/"): the form to
    // hand to file system calls. percentEncodedPath() is the path exactly as written.
    std::string path() const;
    std::string percentEncodedPath() const { return std::string(view(detail::kURLPath)); }
    // Query and fragment as written (percent-encoded), without "?" and "#".
    std::optional<std::string> query() const { return optionalPart(detail::kURLQuery); }
    std::optional<std::string> fragment() const { return optionalPart(detail::kURLFragment); }
    bool hasDirectoryPath() const {
        auto p = view(detail::kURLPath);
        return !p.empty() && p.back() == '/';
    }

    // Decoded last segment of the path, ignoring a trailing "/"; "/" for the root path.
    std::string lastPathComponent() const;
    // What follows the last "." of the last component; empty for ".hidden" and "name.".
    std::string pathExtension() const;
    // Decoded segments; an absolute path starts with "/".
    std::vector<std::string> pathComponents() const;

    // Appends one percent-encoded component (slashes in it stay separators), keeping query and
    // fragment.
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL appendingPathExtension(std::string_view extension) const;
    // Removes the last component and keeps the "/" before it; the root path stays "/".
    URL deletingLastPathComponent() const;
    URL deletingPathExtension() const;
    // The same URL with a different query (already percent-encoded), or none.
    URL replacingQuery(std::optional<std::string_view> percentEncodedQuery) const;

    // RFC 3986 section 5.2: this reference resolved against `base`.
    URL resolvingAgainst(const URL& base) const;
    // The URL with "." and ".." segments removed from its path.
    URL standardized() const;

    bool isFileURL() const;
    // The scheme is present (an absolute URL rather than a relative reference).
    bool isAbsolute() const { return has(detail::kURLScheme); }

    // The parts as separate texts, built on each call.
    detail::URLParts parts() const;
    static URL fromParts(detail::URLParts parts);

    bool operator==(const URL& o) const { return text_ == o.text_; }
    bool operator<(const URL& o) const { return text_ < o.text_; }

private:
    bool has(detail::URLPart p) const { return layout_.has(p); }
    std::string_view view(detail::URLPart p) const { return layout_.in(text_, p); }
    std::optional<std::string> optionalPart(detail::URLPart p) const {
        if (!has(p)) return std::nullopt;
        return std::string(view(p));
    }

    std::string text_;
    detail::URLLayout layout_;
};

}  // namespace foundation

template <>
struct std::hash<foundation::URL> {
    std::size_t operator()(const foundation::URL& u) const noexcept {
        return std::hash<std::string>{}(u.absoluteString());
    }
};
