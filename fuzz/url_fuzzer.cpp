// URL parsing, components and reference resolution on arbitrary text. The input is an option byte
// and three lines: a URL reference, a base URL, and a free text used for component setters.
//
// Properties: URL and URLComponents accept the same texts; every URL this layer builds (resolved,
// standardized, edited, or from components) is text that reads back as the same parts; decoded
// component setters give back what was set.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/url.h"
#include "platform/foundation/url_components.h"

namespace {

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_url", what); }

bool validUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

// A URL this layer composed must be text that parses back to the very same parts.
void checkReparses(const foundation::URL& url, const char* what) {
    if (url.string().empty()) return;  // the empty reference is not a URL text
    auto again = foundation::URL::fromString(url.string());
    check(again.has_value(), what);
    check(again->parts() == url.parts(), what);
}

void touch(const foundation::URL& url) {
    (void)url.user();
    (void)url.password();
    (void)url.host();
    (void)url.port();
    (void)url.path();
    (void)url.lastPathComponent();
    (void)url.pathExtension();
    (void)url.pathComponents();
    (void)url.hasDirectoryPath();
    (void)url.isFileURL();
}

void checkComponents(const foundation::URLComponents& c, const char* what) {
    (void)c.user();
    (void)c.password();
    (void)c.host();
    (void)c.path();
    (void)c.query();
    (void)c.fragment();
    (void)c.queryItems();
    (void)c.percentEncodedQueryItems();
    auto url = c.url();
    auto text = c.string();
    check(url.has_value() == text.has_value(), "url() and string() disagree");
    if (url) {
        check(url->string() == *text, "url() and string() give different texts");
        checkReparses(*url, what);
    }
}

void fuzzSetters(const foundation::URLComponents& start, std::string_view text, std::uint8_t options) {
    const bool utf8 = validUTF8(text);
    foundation::URLComponents c = start;

    c.setPath(text);
    if (utf8) check(c.path() == text, "setPath does not give back the path");
    checkComponents(c, "URL after setPath does not read back");

    c = start;
    c.setQuery(text);
    if (utf8) check(c.query() == text, "setQuery does not give back the query");
    checkComponents(c, "URL after setQuery does not read back");

    c = start;
    c.setFragment(text);
    if (utf8) check(c.fragment() == text, "setFragment does not give back the fragment");
    checkComponents(c, "URL after setFragment does not read back");

    // Query items: cut the text at the first "|" into name and value.
    c = start;
    auto bar = text.find('|');
    std::vector<foundation::URLQueryItem> items{
        {std::string(text.substr(0, bar)),
         bar == std::string_view::npos ? std::nullopt : std::optional<std::string>(std::string(text.substr(bar + 1)))},
        {"k", std::string(text)}};
    c.setQueryItems(items);
    if (utf8) check(c.queryItems() == items, "setQueryItems does not give back the items");
    checkComponents(c, "URL after setQueryItems does not read back");

    c = start;
    if (options & 0x02) {
        c.setUser(text);
        if (utf8) check(c.user() == text, "setUser does not give back the user");
        c.setPassword(text);
        if (utf8) check(c.password() == text, "setPassword does not give back the password");
    } else {
        c.setHost(text);
    }
    checkComponents(c, "URL after setting user or host does not read back");

    // The percent-encoded setters either take the text or refuse it with invalid_argument.
    c = start;
    try {
        c.setPercentEncodedPath(text);
        c.setPercentEncodedQuery(text);
        c.setPercentEncodedFragment(text);
        c.setPercentEncodedHost(text);
    } catch (const std::invalid_argument&) {
    }
    checkComponents(c, "URL after the percent-encoded setters does not read back");

    c = start;
    try {
        c.setPort(static_cast<int>(options) * 300 - 1);
    } catch (const std::invalid_argument&) {
    }
    checkComponents(c, "URL after setPort does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    std::uint8_t options = in.byte();
    std::string_view reference = in.line();
    std::string_view baseText = in.line();
    std::string_view text = in.rest();

    auto url = foundation::URL::fromString(reference);
    auto components = foundation::URLComponents::fromString(reference);
    if (!reference.empty())
        check(url.has_value() == components.has_value(), "URL and URLComponents accept different texts");

    if (url) {
        check(url->string() == reference, "the URL does not keep its text");
        touch(*url);
        check(foundation::URLComponents(*url).string() == reference, "components do not give the URL text back");
        checkReparses(url->standardized(), "standardized URL does not read back");
        checkReparses(url->deletingLastPathComponent(), "URL without its last component does not read back");
        checkReparses(url->deletingPathExtension(), "URL without its extension does not read back");
        if (options & 0x01) {
            checkReparses(url->appendingPathComponent(text.substr(0, text.find('\n')), options & 0x04),
                          "URL with an appended component does not read back");
            checkReparses(url->appendingPathExtension("ts"), "URL with an appended extension does not read back");
        }
    }

    if (auto base = foundation::URL::fromString(baseText); base && base->isAbsolute()) {
        touch(*base);
        if (url) {
            foundation::URL resolved = url->resolvingAgainst(*base);
            touch(resolved);
            check(resolved.isAbsolute(), "a reference resolved against an absolute base is not absolute");
            checkReparses(resolved, "resolved URL does not read back");
            auto viaText = foundation::URL::fromString(reference, *base);
            check(viaText && *viaText == resolved, "fromString(text, base) differs from resolvingAgainst");
            // Resolving again settles at once. (Not at the first step: a reference with an empty
            // path takes the base's path as it is, dot segments and all, as the RFC says.)
            foundation::URL twice = resolved.resolvingAgainst(*base);
            check(twice.resolvingAgainst(*base) == twice, "resolution does not settle");
            if (components) {
                auto fromComponents = components->url(*base);
                if (fromComponents)
                    checkReparses(*fromComponents, "components URL relative to a base does not read back");
            }
        }
    }

    if (components) fuzzSetters(*components, text, options);
    fuzzSetters(foundation::URLComponents(), text, options);

    // Encoding then decoding gives the text back, whatever the allowed set.
    static const foundation::URLCharacterSet* const sets[] = {
        &foundation::URLCharacterSet::urlQueryAllowed(),     &foundation::URLCharacterSet::urlPathAllowed(),
        &foundation::URLCharacterSet::urlHostAllowed(),      &foundation::URLCharacterSet::urlUserAllowed(),
        &foundation::URLCharacterSet::urlQueryItemAllowed(), &foundation::URLCharacterSet::urlUnreserved(),
    };
    const auto& allowed = *sets[options % 6];
    std::string encoded = foundation::percentEncode(text, allowed);
    auto decoded = foundation::percentDecode(encoded);
    check(decoded.has_value() == validUTF8(text), "percent decoding refuses valid or accepts invalid UTF-8");
    if (decoded) check(*decoded == text, "percent encoding does not decode back");
    return 0;
}
