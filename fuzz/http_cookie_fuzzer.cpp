// Set-Cookie fields a server at a fixed URL sends, one per line, stored the way a response's
// cookies are; then the cookies of a few request URLs on the same and on other hosts are asked for.
// The first byte picks the response URL (http or https, which host and path); the clock is a
// virtual one, so Max-Age and Expires are judged against a fixed wall time.
//
// A stored cookie belongs to the response's host (host-only) or to a domain that host is inside,
// never to a bare top-level domain or an unrelated host; every cookie a request gets matches it
// and is unexpired; the Cookie header lists exactly those cookies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/url.h"
#include "platform/network/http_cookie_storage.h"

namespace {

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_http_cookie", what); }

constexpr const char* kResponseURLs[] = {
    "http://www.portal.example.com/player_api.php",
    "https://www.portal.example.com/a/b/c?x=1",
    "http://portal.example.com",
    "https://192.168.1.20:8080/live/list.m3u",
    "http://localhost/",
    "http://WWW.Portal.Example.COM/Dir/",
};

constexpr const char* kRequestURLs[] = {
    "http://www.portal.example.com/",
    "https://www.portal.example.com/a/b/c/d",
    "http://portal.example.com/a",
    "http://other.example.com/",
    "http://example.com/",
    "http://sub.www.portal.example.com/Dir/x",
    "https://192.168.1.20/live/",
    "http://1.192.168.1.20/",
    "http://localhost/x",
    "http://evil-portal.example.com/",
    "http://www.portal.example.com.evil.test/",
};

dispatch::VirtualClock& fixedClock() {
    static dispatch::VirtualClock* clock = [] {
        auto* c = new dispatch::VirtualClock();
        dispatch::setClock(c);
        return c;
    }();
    return *clock;
}

// Parsed once: the URL parser has its own target.
const std::vector<foundation::URL>& parsed(const char* const* texts, std::size_t count) {
    auto* urls = new std::vector<foundation::URL>();
    for (std::size_t i = 0; i < count; ++i) {
        auto url = foundation::URL::fromString(texts[i]);
        check(url.has_value(), "a fixed URL does not parse");
        urls->push_back(*url);
    }
    return *urls;
}

const std::vector<foundation::URL>& responseURLs() {
    static const auto& urls = parsed(kResponseURLs, std::size(kResponseURLs));
    return urls;
}

const std::vector<foundation::URL>& requestURLs() {
    static const auto& urls = parsed(kRequestURLs, std::size(kRequestURLs));
    return urls;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool endsWithLabel(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fixedClock();
    fuzz::Input in(data, size);
    std::uint8_t options = in.byte();
    const foundation::URL* responseURL = &responseURLs()[options % responseURLs().size()];
    const std::string responseHost = lower(*responseURL->host());

    std::vector<std::string> fields;
    while (!in.empty()) fields.emplace_back(in.line());

    foundation::Date now = dispatch::clock().wallNow();
    for (const auto& field : fields) {
        auto cookie = network::HTTPCookie::fromSetCookie(field, *responseURL, now);
        if (!cookie) continue;
        check(!cookie->name.empty(), "a cookie without a name");
        check(cookie->domain == lower(cookie->domain), "a cookie domain not in lower case");
        check(cookie->domain.empty() || cookie->domain.front() != '.', "a cookie domain with a leading dot");
        check(!cookie->path.empty() && cookie->path.front() == '/', "a cookie path not starting with /");
        if (cookie->isHostOnly) {
            check(cookie->domain == responseHost, "a host-only cookie for another host");
        } else {
            check(endsWithLabel(responseHost, cookie->domain), "a cookie for a domain the host is not inside");
            check(cookie->domain.find('.') != std::string::npos || cookie->domain == responseHost,
                  "a cookie for a top-level domain");
        }
    }

    network::HTTPCookieStorage storage;
    storage.storeCookies(fields, *responseURL);
    auto all = storage.cookies();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& c = all[i];
        check(!c.expiresDate || *c.expiresDate > now, "an expired cookie is kept");
        check(c.isHostOnly ? c.domain == responseHost : endsWithLabel(responseHost, c.domain),
              "a stored cookie for a domain the host is not inside");
        for (std::size_t j = i + 1; j < all.size(); ++j)
            check(!(c.name == all[j].name && c.domain == all[j].domain && c.isHostOnly == all[j].isHostOnly &&
                    c.path == all[j].path),
                  "the same cookie is stored twice");
    }

    for (const foundation::URL& request : requestURLs()) {
        const foundation::URL* url = &request;
        auto sent = storage.cookies(*url);
        std::string expected;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            check(sent[i].matches(*url), "a cookie sent to a URL it does not match");
            if (i > 0) check(sent[i - 1].path.size() >= sent[i].path.size(), "a shorter path sent first");
            if (!expected.empty()) expected += "; ";
            expected += sent[i].name + "=" + sent[i].value;
        }
        auto header = storage.cookieHeader(*url);
        check(header.has_value() == !sent.empty(), "a Cookie header without cookies, or none with");
        if (header) check(*header == expected, "the Cookie header differs from the cookies sent");
        std::size_t matching = 0;
        for (const auto& c : all) matching += c.matches(*url) ? 1 : 0;
        check(matching == sent.size(), "a matching cookie is not sent");
    }

    // Everything stored again is replaced in place, not added.
    auto before = storage.cookies().size();
    storage.storeCookies(fields, *responseURL);
    check(storage.cookies().size() == before, "storing the same fields twice changed the count");
    return 0;
}
