/*
 * Turns the head of a response into the values callers ask for. The constructor parses
 * Content-Length and Content-Type once, and a missing or malformed field leaves the member's
 * default in place. The file name is worked out on each call instead, trying Content-Disposition
 * before the URL. Both candidates pass through `usableFilename`; only the fixed fallback "Unknown"
 * does not.
 */
#include "platform/network/http_url_response.h"

#include <charconv>

namespace network {

namespace {

// Strips spaces and tabs at both ends; a string of nothing else comes back empty.
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

std::string lowerASCII(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A lone quote character is kept, which is why the size has to be at least 2. Backslash escapes
// inside the quotes are not undone.
std::string unquote(std::string s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// The value of parameter `name` in "type; a=b; name=value".
std::optional<std::string> parameter(std::string_view header, std::string_view name) {
    // Starting at the first ';' skips the leading type, so it is never taken for a parameter.
    std::size_t pos = header.find(';');
    while (pos != std::string_view::npos) {
        std::size_t next = header.find(';', pos + 1);
        std::string_view item =
            header.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
        std::size_t eq = item.find('=');
        // Items without '=' are passed over, and the first matching name wins. In `text/xml;
        // Charset="ISO-8859-1"` the item's name trims to "Charset", matches "charset" without
        // regard to case, and the value loses its quotes.
        if (eq != std::string_view::npos && headerNameEquals(trim(item.substr(0, eq)), name))
            return unquote(trim(item.substr(eq + 1)));
        pos = next;
    }
    return std::nullopt;
}

// A name to save a download under must stay inside the folder it is saved to: the path separators
// and NUL that survive decoding (a "%2F" in the URL's last segment) become "_", and "", "." and ".."
// are refused.
std::optional<std::string> usableFilename(std::string name) {
    // "../../etc/passwd", decoded from a single URL segment, becomes ".._.._etc_passwd" and so
    // names one file.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

}  // namespace

HTTPURLResponse::HTTPURLResponse(foundation::URL url, int statusCode, HTTPHeaderFields headerFields,
                                 std::string httpVersion)
    : url_(std::move(url)),
      statusCode_(statusCode),
      headers_(std::move(headerFields)),
      httpVersion_(std::move(httpVersion)) {
    // Reads `headers_`, not the parameter, which has been moved from by now.
    if (auto length = headers_.value("Content-Length")) {
        std::string t = trim(*length);
        std::int64_t n = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        // The whole trimmed text has to be a number: "12x" stops early, an overflowing value sets
        // `ec`, and a negative one fails the last test. Repeated fields folded into "5, 5" are
        // rejected too. The length then stays at -1, meaning unknown.
        if (ec == std::errc() && p == t.data() + t.size() && n >= 0) expectedContentLength_ = n;
    }
    if (auto type = headers_.value("Content-Type")) {
        std::string_view v = *type;
        // Without a ';' `find` returns npos and the whole value is taken.
        std::string base = lowerASCII(trim(v.substr(0, v.find(';'))));
        if (!base.empty()) mimeType_ = base;
        // Independent of the MIME type, so a charset is kept even when the type before the ';' is
        // blank. An empty charset counts as absent.
        if (auto charset = parameter(v, "charset"); charset && !charset->empty())
            textEncodingName_ = lowerASCII(*charset);
    }
}

std::string HTTPURLResponse::suggestedFilename() const {
    if (auto disposition = headers_.value("Content-Disposition")) {
        if (auto name = parameter(*disposition, "filename")) {
            // A path in the header: only its last component is the name.
            auto slash = name->find_last_of("/\\");
            // "../../etc/passwd" becomes "passwd". A name ending in a separator, such as "x/",
            // becomes empty, is refused below, and the URL gets its turn.
            if (slash != std::string::npos) name->erase(0, slash + 1);
            if (auto usable = usableFilename(std::move(*name))) return *usable;
        }
    }
    // Empty only for a default-constructed response.
    if (url_) {
        std::string last = url_->lastPathComponent();
        // The root path is its own last component; without this test it would be turned into the
        // name "_".
        if (last != "/")
            if (auto usable = usableFilename(std::move(last))) return *usable;
    }
    return "Unknown";
}

std::string HTTPURLResponse::localizedString(int code) {
    struct Entry {
        int code;
        const char* text;
    };
    static constexpr Entry table[] = {
        {100, "continue"},
        {101, "switching protocols"},
        {200, "no error"},
        {201, "created"},
        {202, "accepted"},
        {203, "non-authoritative information"},
        {204, "no content"},
        {205, "reset content"},
        {206, "partial content"},
        {300, "multiple choices"},
        {301, "moved permanently"},
        {302, "found"},
        {303, "see other"},
        {304, "not modified"},
        {305, "needs proxy"},
        {307, "temporarily redirected"},
        {308, "permanent redirect"},
        {400, "bad request"},
        {401, "unauthorized"},
        {402, "payment required"},
        {403, "forbidden"},
        {404, "not found"},
        {405, "method not allowed"},
        {406, "unacceptable"},
        {407, "proxy authentication required"},
        {408, "request timed out"},
        {409, "conflict"},
        {410, "no longer exists"},
        {411, "length required"},
        {412, "precondition failed"},
        {413, "request too large"},
        {414, "requested URL too long"},
        {415, "unsupported media type"},
        {416, "requested range not satisfiable"},
        {417, "expectation failed"},
        {429, "too many requests"},
        {500, "internal server error"},
        {501, "unimplemented"},
        {502, "bad gateway"},
        {503, "service unavailable"},
        {504, "gateway timed out"},
        {505, "unsupported version"},
    };
    // Exact codes come first; the ranges below catch the rest, so 299 gives "success" and 418
    // gives "client error".
    for (const auto& e : table)
        if (e.code == code) return e.text;
    if (code >= 100 && code < 200) return "informational";
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    if (code >= 500 && code < 600) return "server error";
    // Codes outside 100 to 599, such as 0 or 700, end here as well.
    return "server error";
}

}  // namespace network
