/*
 * Fetches a release manifest over HTTP, decodes it and decides whether the running build should be
 * offered an update. checkForUpdate drives the flow: it builds the address from the defaults,
 * hands the body to Manifest::decode, and weighs the result with isVersion, isNewer and
 * isDismissed before it writes the two published values. dismissCurrentUpdate stores the release
 * label and time that isDismissed reads at a later check. A failed request or a body that does not
 * decode leaves the published values as they were. The time of the last check is held in memory,
 * while dismissals are kept in the defaults.
 */
#include "app/services/foundation/sideload_update_checker.h"

#include <charconv>

#include "platform/dispatch/clock.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/network/url_request.h"
#include "platform/network/url_session.h"

namespace orvane {

namespace {

// Thrown by the two field readers and caught inside decode, so one field of the wrong type rejects
// the whole manifest and no exception reaches the caller.
struct Undecodable {};

// Optional text the way a decoder reads it: absent or null gives nothing, other types fail.
std::optional<std::string> optionalText(const foundation::JSONObject& object, std::string_view key) {
    const auto* value = object.find(key);
    if (!value || value->isNull()) return std::nullopt;
    if (!value->isString()) throw Undecodable{};
    return *value->stringValue();
}

// Null is refused here just like an absent key, unlike in optionalText.
std::string requiredText(const foundation::JSONObject& object, std::string_view key) {
    const auto* value = object.find(key);
    if (!value || !value->isString()) throw Undecodable{};
    return *value->stringValue();
}

// An optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    // Empty text or a lone sign has no digits to parse.
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    // from_chars accepts a leading minus but not a plus, so the sign is rebuilt: "+3" is parsed as
    // "3" and "-1" as "-1".
    std::string digits = (negative ? "-" : "") + std::string(text.substr(start));
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits that overflow 64 bits, such as "99999999999999999999", end here with a range error.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Empty parts are dropped while unreadable ones keep their place as 0: "1..2" gives {1, 2}, but
// "rc1.5" gives {0, 5}.
std::vector<std::int64_t> versionNumbers(std::string_view text) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        auto part = text.substr(start, end - start);
        if (!part.empty()) numbers.push_back(decimalInteger(part).value_or(0));
        start = end + 1;
    }
    return numbers;
}

// LF, VT, FF and CR form the first range; the others are NEL and the Unicode line and paragraph
// separators.
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

// ---- the manifest ----

std::optional<SideloadUpdateChecker::Manifest> SideloadUpdateChecker::Manifest::decode(std::string_view json) {
    auto document = foundation::JSONValue::parseIfValid(json);
    if (!document || !document->isObject()) return std::nullopt;
    const auto& object = *document->objectValue();
    try {
        // An address that does not parse as a URL rejects the manifest, as a missing one does.
        auto page = foundation::URL::fromString(requiredText(object, "downloadPage"));
        if (!page) return std::nullopt;
        Manifest m{requiredText(object, "latest"),      optionalText(object, "minimumSupported"),
                   optionalText(object, "notes"),       *page,
                   optionalText(object, "publishedAt"), std::nullopt};
        // Absent or null "ipas" leaves the field empty. Otherwise each platform's entry is
        // checked, so a malformed one rejects the manifest even if ios() would not read it.
        if (const auto* ipas = object.find("ipas"); ipas && !ipas->isNull()) {
            if (!ipas->isObject()) return std::nullopt;
            std::map<std::string, IPA> entries;
            for (const auto& [platform, entry] : *ipas->objectValue()) {
                if (!entry.isObject()) return std::nullopt;
                entries[platform] =
                    IPA{optionalText(*entry.objectValue(), "version"), optionalText(*entry.objectValue(), "build")};
            }
            m.ipas = std::move(entries);
        }
        return m;
    } catch (const Undecodable&) {
        return std::nullopt;
    }
}

// The pointer refers into this manifest's own map, so it must not outlive the manifest or a change
// to ipas.
const SideloadUpdateChecker::Manifest::IPA* SideloadUpdateChecker::Manifest::ios() const {
    if (!ipas) return nullptr;
    auto it = ipas->find("ios");
    return it == ipas->end() ? nullptr : &it->second;
}

// The iOS entry's version wins over the general one: with latest "9" and an iOS version of
// "2.3.0", the result is "2.3.0".
std::string SideloadUpdateChecker::Manifest::effectiveVersion() const {
    if (const auto* entry = ios(); entry && entry->version) return *entry->version;
    return latest;
}

// This text is also what a dismissal is stored under, so a change of format would stop earlier
// dismissals from matching.
std::string SideloadUpdateChecker::Manifest::releaseLabel() const {
    const auto* entry = ios();
    return effectiveVersion() + " (" + (entry && entry->build ? *entry->build : std::string("-")) + ")";
}

std::vector<std::string> SideloadUpdateChecker::Manifest::noteLines() const {
    std::vector<std::string> lines;
    const std::string text = notes.value_or("");
    auto take = [&](std::string_view piece) {
        if (piece.empty()) return;
        std::string line = foundation::trimmingWhitespace(piece);
        // One marker is removed, after trimming: "  -  Spaced" becomes " Spaced", and "- " has
        // already been trimmed to "-", which stays as a line.
        if (line.rfind("- ", 0) == 0) line.erase(0, 2);
        if (!line.empty()) lines.push_back(std::move(line));
    };
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence, so a multi-byte break such as C2
        // 85 is decoded whole and i never stops inside a character of valid text.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        auto points = foundation::codePoints(std::string_view(text).substr(i, length));
        if (!points.empty() && isLineBreak(points.front())) {
            take(std::string_view(text).substr(start, i - start));
            // In a CR LF pair the LF closes an empty piece, which take drops, so the pair does not
            // produce a blank line.
            start = i + length;
        }
        i += length;
    }
    if (start < text.size()) take(std::string_view(text).substr(start));
    return lines;
}

// Parsed on demand, so a date in another form, such as "14 March", gives nothing here without
// making the manifest invalid.
std::optional<foundation::Date> SideloadUpdateChecker::Manifest::publishedDate() const {
    if (!publishedAt) return std::nullopt;
    static const foundation::DateFormatter formatter("yyyy-MM-dd", "en_US_POSIX", foundation::TimeZone::utc());
    return formatter.date(*publishedAt);
}

// ---- the checker ----

SideloadUpdateChecker::SideloadUpdateChecker() : SideloadUpdateChecker(Services{}) {}

// The services are held as plain pointers and must outlive the checker. Version and build are read
// once, and a bundle without them counts as "0".
SideloadUpdateChecker::SideloadUpdateChecker(Services services) : services_(services) {
    if (!services_.session) services_.session = &network::URLSession::shared();
    if (!services_.defaults) services_.defaults = &foundation::UserDefaults::standard();
    if (!services_.bundle) services_.bundle = &foundation::Bundle::main();
    currentVersion_ = services_.bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").value_or("0");
    currentBuild_ = services_.bundle->objectForInfoDictionaryKey("CFBundleVersion").value_or("0");
}

SideloadUpdateChecker& SideloadUpdateChecker::shared() {
    static SideloadUpdateChecker checker;
    return checker;
}

foundation::URL SideloadUpdateChecker::manifestURL() const {
    std::string host = services_.defaults->string(manifestHostKey).value_or(defaultManifestHost);
    while (!host.empty() && host.back() == '/') host.pop_back();
    if (auto url = foundation::URL::fromString(host + "/sideload/manifest.json")) return *url;
    // Reached when the stored host does not form a URL. The result is dereferenced directly, so
    // the default host has to stay parseable.
    return *foundation::URL::fromString(std::string(defaultManifestHost) + "/sideload/manifest.json");
}

// The first differing component decides, so 1.9 is below 1.10 because 9 < 10. The shorter list is
// padded with zeros, which makes "1.2" and "1.2.0" equal.
bool SideloadUpdateChecker::isVersion(std::string_view a, std::string_view lowerThan) {
    auto x = versionNumbers(a);
    auto y = versionNumbers(lowerThan);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const std::int64_t p = i < x.size() ? x[i] : 0;
        const std::int64_t q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q;
    }
    return false;
}

// The version decides first, and the build number counts when neither version is lower. Running
// 2.3 (118) against 2.3.0 (120) is newer; a build that is not a plain integer on either side gives
// no offer.
bool SideloadUpdateChecker::isNewer(const Manifest& manifest) const {
    const std::string version = manifest.effectiveVersion();
    if (isVersion(currentVersion_, version)) return true;
    if (isVersion(version, currentVersion_)) return false;
    const auto* entry = manifest.ios();
    if (!entry || !entry->build || currentBuild_.empty()) return false;
    auto offered = decimalInteger(*entry->build);
    auto running = decimalInteger(currentBuild_);
    return offered && running && *running < *offered;
}

// The stored label must match exactly, so dismissing 2.4.0 (129) does not hide 2.4.0 (130).
bool SideloadUpdateChecker::isDismissed(const Manifest& manifest) const {
    auto label = services_.defaults->object(dismissedReleaseKey);
    if (!label || !label->get<std::string>() || *label->get<std::string>() != manifest.releaseLabel()) return false;
    auto at = services_.defaults->date(dismissedAtKey);
    if (!at) return false;
    const double now = dispatch::clock().wallSecondsSinceReferenceDate();
    return now - at->timeIntervalSinceReferenceDate() < dismissalPeriod;
}

dispatch::Task<void> SideloadUpdateChecker::checkForUpdate() {
    const foundation::Date now = dispatch::clock().wallNow();
    // The comparison is strict, so a check exactly 86400 seconds after the last one goes through.
    if (lastCheckedAt_ &&
        now.timeIntervalSinceReferenceDate() - lastCheckedAt_->timeIntervalSinceReferenceDate() < checkInterval) {
        co_return;
    }
    lastCheckedAt_ = now;  // before the request: a failed fetch counts too, and a second call waits

    network::URLRequest request(manifestURL(), network::URLRequestCachePolicy::reloadIgnoringLocalCacheData, 60);
    std::optional<foundation::Data> body;
    try {
        auto [data, response] = co_await services_.session->data(request);
        body = std::move(data);
    } catch (...) {
        co_return;  // transport failures stay silent
    }
    auto manifest = Manifest::decode(body->view());
    if (!manifest) co_return;

    // The minimum is inclusive: running 2.0 with a minimum of 2.0 is still supported. Without a
    // minimum nothing is required.
    const bool required = manifest->minimumSupported && isVersion(currentVersion_, *manifest->minimumSupported);
    isUpdateRequired = required;
    // A required update skips the dismissal test, but it must still be newer than the running
    // build to be offered.
    if (isNewer(*manifest) && (required || !isDismissed(*manifest))) {
        availableUpdate = std::move(manifest);
    } else {
        availableUpdate = std::nullopt;
    }
}

// Does nothing while the update is required or when there is no offer. The offer is copied first,
// and clearing the published value at the end hides it at once.
void SideloadUpdateChecker::dismissCurrentUpdate() {
    if (isUpdateRequired.get()) return;
    auto offered = availableUpdate.get();
    if (!offered) return;
    services_.defaults->set(dismissedReleaseKey, offered->releaseLabel());
    services_.defaults->set(dismissedAtKey, dispatch::clock().wallNow());
    availableUpdate = std::nullopt;
}

}  // namespace orvane
