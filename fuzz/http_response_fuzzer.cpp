// The head of an HTTP response as a server sends it: a URL line, a status line, then header lines.
// The lines are folded into header fields the way a response is read, and everything the response
// derives from them (length, MIME type, charset, file name, a redirect target) is computed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/url.h"
#include "platform/network/http_header_fields.h"
#include "platform/network/http_url_response.h"

namespace {

// Builds a response from untrusted header text and checks what is derived from it. The input is
// consumed strictly in order, URL line, status line, then header lines, because each read moves
// the shared cursor on. Malformed parts are replaced or skipped instead of ending the run, so the
// response is built even from an empty input.
void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_http_response", what); }

// Input::line cuts at the newline only, so the carriage return of a CRLF ending is still there and
// is removed at the back. The result is a view into the input, not a copy.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Looks at ASCII letters only; bytes outside A to Z never count as upper case.
bool hasUpperCase(std::string_view s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    auto url = foundation::URL::fromString(trim(in.line()));

    std::string_view statusLine = trim(in.line());
    // Without a space, find gives npos and the whole line becomes the version, while the status
    // stays 0.
    std::string version(statusLine.substr(0, statusLine.find(' ')));
    int status = 0;
    if (auto space = statusLine.find(' '); space != std::string_view::npos) {
        std::string_view code = statusLine.substr(space + 1, 3);
        // A non-digit makes the value negative, and later digits cannot bring it back: "2x0" runs
        // 2, -1000, -10000 and ends as 0. "20" is dropped for its length, and "2000" is read as
        // 200.
        for (char c : code) status = c >= '0' && c <= '9' ? status * 10 + (c - '0') : -1000;
        if (status < 0 || code.size() != 3) status = 0;
    }

    network::HTTPHeaderFields fields;
    while (!in.empty()) {
        std::string_view line = in.line();
        // A line starting with a blank continues the last field in the list, so a value "1"
        // followed by " 2" becomes "1 2". With no field yet, it is dropped.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!fields.empty()) {
                const auto& last = fields.fields().back();
                fields.set(last.first, last.second + " " + std::string(trim(line)));
            }
            continue;
        }
        auto colon = line.find(':');
        // An empty line has no colon, so it is skipped and does not end the header block.
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view name = trim(line.substr(0, colon));
        std::string_view value = trim(line.substr(colon + 1));
        // Taken before the add: a name already present must merge into its entry and leave the
        // count alone, while a new one raises it by exactly one.
        bool had = fields.contains(name);
        auto before = fields.size();
        fields.add(name, value);
        check(fields.contains(name), "an added field is missing");
        check(fields.size() == before + (had ? 0 : 1), "adding a field changed the count wrongly");
    }
    // Each name once, whatever its letter case.
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (std::size_t j = i + 1; j < fields.size(); ++j)
            check(!network::headerNameEquals(fields.fields()[i].first, fields.fields()[j].first),
                  "a header name appears twice");

    network::HTTPURLResponse response(url.value_or(foundation::URL()), status, fields, version);
    // -1 is still accepted; only lower values fail.
    check(response.expectedContentLength() >= -1, "negative content length");
    if (const auto& mime = response.mimeType()) {
        check(!mime->empty() && mime->find(';') == std::string::npos, "MIME type with parameters");
        check(!hasUpperCase(*mime), "MIME type not lower case");
    }
    if (const auto& charset = response.textEncodingName()) check(!hasUpperCase(*charset), "charset not lower case");
    std::string name = response.suggestedFilename();
    check(!name.empty(), "empty suggested file name");
    (void)network::HTTPURLResponse::localizedString(status);

    // Only an absolute base is used, since a relative one could not promise an absolute target. A
    // Location that does not resolve is ignored.
    if (auto location = response.value("Location"); location && url && url->isAbsolute()) {
        if (auto target = foundation::URL::fromString(*location, *url))
            check(target->isAbsolute(), "relative redirect");
    }
    network::HTTPURLResponse copy = response;
    check(copy == response, "a copied response differs");
    return 0;
}
