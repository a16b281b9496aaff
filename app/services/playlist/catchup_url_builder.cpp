/*
 * Turns a channel and a past programme into an address that plays the programme from the
 * provider's archive. The template route picks a template from the channel's catch-up type and
 * fills in its placeholders; the two Xtream routes take server and credentials out of the live
 * address and build a new one; the UTC route adds a query to the live address. All of them move
 * the programme's start back by the channel's correction before writing it out. Refusal is an
 * empty optional, and finished addresses pass through maskedURL before they are logged. The only
 * lasting state here is the compiled patterns.
 */
#include "app/services/playlist/catchup_url_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/lenient_json.h"
#include "app/services/playlist/m3u_text.h"
#include "app/services/playlist/xtream_server_clock.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/regular_expression.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url_components.h"

namespace orvane {

namespace {

// The mask has the same length for any credential, so a log line does not show how long the real
// one was.
constexpr std::string_view kMask = "••••";
constexpr double kDay = 86400.0;

// Gives null when the pattern does not compile, so callers test the pointer before use. Each
// caller keeps the result in a function-local static; calling this directly on a busy path would
// allocate a new pattern each time.
const foundation::RegularExpression* compileOnce(std::string_view pattern) {
    auto compiled = foundation::RegularExpression::make(pattern);
    if (!compiled) return nullptr;
    return new foundation::RegularExpression(std::move(*compiled));  // kept for the process
}

const oslog::Logger& log() { return IPTVLogger::shared().generalLogger; }
// The message goes in as an argument and not as the format, because addresses carry sequences such
// as "%40" that a format string would try to interpret.
void logInfo(std::string_view message) { log().info("%s", message); }
void logError(std::string_view message) { log().error("⚠️ %s", message); }
void logDebug(std::string_view message) { log().debug("🔍 %s", message); }

// Time is read through the dispatch clock so that a virtual clock can replace it; reading the
// system clock directly would make window checks untestable.
foundation::Date now() { return dispatch::clock().wallNow(); }

// The cast drops the fraction of a second.
std::int64_t unixSeconds(foundation::Date date) { return static_cast<std::int64_t>(date.timeIntervalSince1970()); }

// Truncates first and clamps second: 59.9 gives 59, and -60 gives 0. Durations and offsets
// therefore never appear in an address with a minus sign.
std::int64_t nonNegativeSeconds(double seconds) {
    auto value = static_cast<std::int64_t>(seconds);
    return value < 0 ? 0 : value;
}

// Log times are written in GMT, whatever zone the device or the portal uses.
std::string instantText(foundation::Date date) {
    return foundation::ISO8601DateFormatter::string(date, foundation::TimeZone::gmt(),
                                                    foundation::ISO8601DateFormatter::withInternetDateTime);
}

// Keeps "absent" and "blank" apart: no text stays empty as an optional, while "  " becomes an
// empty string. Callers have to test for both.
std::optional<std::string> trimmedField(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return foundation::trimmingWhitespace(*text);
}

// Trimmed and lowercased, so " XC " compares equal to "xc". The comparisons against type names
// below rely on this and use lowercase literals only.
std::optional<std::string> catchupType(const Channel& channel) {
    if (!channel.catchup || !channel.catchup->type) return std::nullopt;
    return foundation::lowercased(foundation::trimmingWhitespace(*channel.catchup->type));
}

// A relative catch-up source joined to the live address.
std::string appendSource(const std::string& live, std::string_view source) {
    // A live address that already has a query must not get a second "?", so "a.m3u8?tok=1" with
    // "?a=1" becomes "a.m3u8?tok=1&a=1". Any other source, such as "&x=1", is joined as written.
    if (live.find('?') != std::string::npos && !source.empty() && source.front() == '?')
        return live + "&" + std::string(source.substr(1));
    return live + std::string(source);
}

bool isHTTPAddress(std::string_view text) {
    auto components = foundation::URLComponents::fromString(text);
    if (!components || !components->scheme()) return false;
    std::string scheme = foundation::lowercased(*components->scheme());
    if (scheme != "http" && scheme != "https") return false;
    auto host = components->host();
    return host && !host->empty();
}

// An empty format counts as no format, so "{start:}" and "{start}" both give Unix seconds. A real
// format is rendered with the device's calendar and not with the portal's zone.
std::string renderInstant(foundation::Date date, const std::optional<std::string>& format) {
    if (!format || format->empty()) return std::to_string(unixSeconds(date));
    return CatchupURLBuilder::formatDate(date, *format, foundation::Calendar::current());
}

// The values that both Xtream forms share. Credentials are held decoded because one form encodes
// them for a query and the other for a path segment; encoding what is still encoded would turn
// "%40" into "%2540".
struct XtreamForm {
    std::string server;
    std::string username;  // decoded
    std::string password;  // decoded
    std::int64_t minutes = 1;
    std::string start;
};

XtreamForm xtreamForm(const XtreamLiveURLParts& parts, const Channel& channel, const EPGProgram& program) {
    XtreamForm form;
    form.server = parts.server;
    form.username = m3u::credentialFromPath(parts.username);
    form.password = m3u::credentialFromPath(parts.password);
    // Whole minutes, rounded down, with a floor of 1: 119 seconds give 1, and 30 seconds give 0,
    // which the next line raises to 1.
    auto minutes = static_cast<std::int64_t>((program.endTime - program.startTime) / 60.0);
    form.minutes = minutes < 1 ? 1 : minutes;
    // Only the start is corrected, since moving both ends leaves the length alone. A correction of
    // "+1.5" turns an 18:00 start into 16:30 with the same number of minutes.
    double correction = CatchupURLBuilder::correctionSeconds(channel);
    form.start = CatchupURLBuilder::xtreamStartString(program.startTime - correction, parts.server);
    return form;
}

}  // namespace

const foundation::RegularExpression* CatchupURLBuilder::flussonicURLPattern() {
    // Compiled on the first call; C++ makes this initialisation safe when several threads arrive
    // together.
    static const foundation::RegularExpression* pattern =
        compileOnce(R"(^(https?://[^/]+)/(.*)/([^/]*)(mpegts|\.m3u8)(\?.+=.+)?$)");
    return pattern;
}

// Names consist of letters only, so "{catchup-id}" with its hyphen does not match and is left for
// the separate pass in expandTemplate. The optional "$" belongs to the match and disappears with
// it. Group 2 is absent without a colon.
const foundation::RegularExpression* CatchupURLBuilder::placeholderPattern() {
    static const foundation::RegularExpression* pattern = compileOnce(R"(\$?\{([A-Za-z]+)(?::([^}]*))?\})");
    return pattern;
}

namespace {

// The address with the user name and password of its Xtream path masked: the live form
// (server/[live/]user/password/id) and the timeshift form (server/timeshift/user/password/...).
std::optional<std::string> maskXtreamPath(std::string_view url) {
    // A failed find gives npos, the largest size, so the minimum is whichever mark comes first, or
    // npos when there is neither. Only the part in front is searched for credentials; the rest is
    // put back unchanged.
    const std::size_t end = std::min(url.find('?'), url.find('#'));
    const std::string_view base = url.substr(0, end);
    const std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
    if (auto parts = CatchupURLBuilder::matchXtreamLiveURL(base)) {
        // The two segments in front of the last one.
        const std::size_t idSlash = base.rfind('/');
        // After a match the base ends in user/password/id, so searching backwards finds the
        // segments whether or not "live/" stands in front of them.
        const std::size_t passwordSlash = base.rfind('/', idSlash - 1);
        const std::size_t userSlash = base.rfind('/', passwordSlash - 1);
        return std::string(base.substr(0, userSlash + 1)) + std::string(kMask) + "/" + std::string(kMask) +
               std::string(base.substr(idSlash)) + std::string(rest);
    }
    const std::size_t scheme = base.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    const std::size_t pathStart = base.find('/', scheme + 3);
    // Searching backwards from position 0 can only match at position 0, so "/timeshift/" has to be
    // the first path segment.
    if (pathStart == std::string_view::npos || base.substr(pathStart).rfind("/timeshift/", 0) != 0) return std::nullopt;
    // 11 is the length of "/timeshift/", which puts userStart on the first character of the user
    // name.
    const std::size_t userStart = pathStart + 11;
    const std::size_t userEnd = base.find('/', userStart);
    if (userEnd == std::string_view::npos) return std::nullopt;
    // The password must be closed by a slash. Otherwise this form is not recognised and maskedURL
    // falls back to redactURLCredentials.
    const std::size_t passwordEnd = base.find('/', userEnd + 1);
    if (passwordEnd == std::string_view::npos) return std::nullopt;
    return std::string(base.substr(0, userStart)) + std::string(kMask) + "/" + std::string(kMask) +
           std::string(base.substr(passwordEnd)) + std::string(rest);
}

}  // namespace

// Works in two stages: the path is masked first, then the query of that result is scanned item by
// item. The second stage runs whichever way the path was handled, so an address with credentials
// in both places has both masked.
std::string CatchupURLBuilder::maskedURL(std::string_view url) {
    std::string text;
    if (auto masked = maskXtreamPath(url))
        text = std::move(*masked);
    else
        text = redactURLCredentials(url);
    auto question = text.find('?');
    if (question == std::string::npos) return text;
    // The fragment is not part of the query. The scan stops in front of it and the last append
    // copies it back.
    auto hash = text.find('#', question);
    std::size_t end = hash == std::string::npos ? text.size() : hash;
    std::string out = text.substr(0, question + 1);
    std::size_t start = question + 1;
    // The bound includes end so that an empty last item is handled too: in "a?x=1&" the closing
    // "&" survives. The loop leaves through the break once an item reaches end.
    while (start <= end) {
        std::size_t amp = text.find('&', start);
        if (amp == std::string::npos || amp > end) amp = end;
        std::string_view item(text.data() + start, amp - start);
        auto eq = item.find('=');
        std::string_view name = item.substr(0, eq);
        // Names must match in full and in this case, so "usernames=x" is copied as it is. An item
        // without "=" has no value to mask and is copied too.
        if (eq != std::string_view::npos && (name == "username" || name == "password"))
            out.append(name).append("=").append(kMask);
        else
            out.append(item);
        if (amp == end) break;
        out.push_back('&');
        start = amp + 1;
    }
    out.append(text, end, std::string::npos);
    return out;
}

// The correction is given in hours: "+2" gives 7200 and "-1" gives -3600. Callers subtract it, so
// a positive value asks for an earlier point in the archive. Missing or unreadable text means no
// correction.
double CatchupURLBuilder::correctionSeconds(const Channel& channel) {
    if (!channel.catchup) return 0;
    auto text = trimmedField(channel.catchup->correction);
    if (!text) return 0;
    auto hours = m3u::numberParse(*text);
    // An infinite or NaN value is dropped here because converting it to whole seconds later would
    // be undefined behaviour.
    if (!hours || !std::isfinite(*hours)) return 0;
    return *hours * 3600.0;
}

// Accepts finished programmes only: the end must lie strictly before now, while a start exactly at
// the window's edge still counts. The clock is read once so both comparisons use the same instant.
// The guide's times are compared without the correction.
bool CatchupURLBuilder::isInCatchupWindow(const EPGProgram& program, const Channel& channel) {
    const foundation::Date current = now();
    const std::int64_t days = channel.effectiveCatchupDays();
    return channel.hasCatchupSupport() && days > 0 && program.endTime < current &&
           program.startTime >= current - static_cast<double>(days) * kDay;
}

// A "/live/" in the address decides at once, even against a type such as "fs". Without it, the
// type must be absent, blank or "xc", so that channels with another catch-up scheme are not sent
// down the Xtream route.
bool CatchupURLBuilder::isXtreamCatchupChannel(const Channel& channel) {
    if (!channel.streamId || !parseXtreamLiveURL(channel.streamUrl)) return false;
    if (channel.streamUrl.find("/live/") != std::string::npos) return true;
    auto type = catchupType(channel);
    return !type || type->empty() || *type == "xc";
}

// Chooses the unexpanded template; templateURL fills it in. An empty result means that this
// channel has no template route, which includes types not named below, such as "shift" and "xc".
std::optional<std::string> CatchupURLBuilder::catchupTemplate(const Channel& channel) {
    auto type = catchupType(channel);
    std::optional<std::string> source = channel.catchup ? trimmedField(channel.catchup->source) : std::nullopt;
    const bool emptySource = !source || source->empty();
    // This has to come before the general branch, which refuses an empty source. The template is
    // then the guide's id alone, and templateURL checks the outcome with isHTTPAddress.
    if (type && *type == "vod" && emptySource) return std::string("{catchup-id}");
    if (!type || type->empty() || *type == "default" || *type == "vod") {
        if (emptySource) return std::nullopt;
        // A source that contains "://" is taken as a complete address; anything else is joined to
        // the live one.
        if (source->find("://") != std::string::npos) return source;
        return appendSource(channel.streamUrl, *source);
    }
    // Unlike the default type, "append" joins without looking for "://", so even a full address
    // ends up behind the live one.
    if (*type == "append") {
        if (emptySource) return std::nullopt;
        return appendSource(channel.streamUrl, *source);
    }
    if (*type == "fs" || *type == "flussonic" || *type == "flussonic-hls" || *type == "flussonic-ts")
        return flussonicTemplate(channel.streamUrl);
    return std::nullopt;
}

// Returns another template, not a finished address: the placeholders written here are resolved
// later by expandTemplate. A live address of a different shape gives nothing.
std::optional<std::string> CatchupURLBuilder::flussonicTemplate(std::string_view streamURL) {
    const auto* pattern = flussonicURLPattern();
    if (!pattern) return std::nullopt;
    auto match = pattern->firstMatch(streamURL);
    if (!match) return std::nullopt;
    std::string origin = match->group(1).value_or("");
    std::string path = match->group(2).value_or("");
    std::string stem = match->group(3).value_or("");
    std::string kind = match->group(4).value_or("");
    std::string query = match->group(5).value_or("");
    // The MPEG-TS form names the absolute start, and the two playlist forms name the seconds back
    // from now. "ch1/index.m3u8" becomes "ch1/timeshift_rel-{offset:1}.m3u8", while "b/video.m3u8"
    // becomes "b/video-timeshift_rel-{offset:1}.m3u8".
    if (kind == "mpegts") return origin + "/" + path + "/timeshift_abs-${start}.ts" + query;
    if (stem == "index") return origin + "/" + path + "/timeshift_rel-{offset:1}.m3u8" + query;
    return origin + "/" + path + "/" + stem + "-timeshift_rel-{offset:1}.m3u8" + query;
}

// Integer division that drops the remainder: 5400 with "60" gives 90. A divisor that is zero,
// negative or not a number is ignored and the plain value returned, which also rules out a
// division by zero.
std::string CatchupURLBuilder::scaledValue(std::int64_t value, const std::optional<std::string>& divisor) {
    if (divisor)
        if (auto d = strictInteger(*divisor); d && *d > 0) return std::to_string(value / *d);
    return std::to_string(value);
}

// Walks the pattern one byte at a time and replaces the six letters handled below; everything else
// is copied. There is no escape, so one of these letters inside ordinary text is replaced as well.
std::string CatchupURLBuilder::formatDate(foundation::Date date, std::string_view pattern,
                                          const foundation::Calendar& calendar) {
    foundation::DateComponents parts = calendar.dateComponents(date);
    std::string out;
    char buffer[32];
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        std::optional<int> field;
        bool known = true;
        switch (c) {
            case 'Y':
                std::snprintf(buffer, sizeof buffer, "%04d", parts.year.value_or(0));
                break;
            case 'm':
                field = parts.month;
                break;
            case 'd':
                field = parts.day;
                break;
            case 'H':
                field = parts.hour;
                break;
            case 'M':
                field = parts.minute;
                break;
            case 'S':
                field = parts.second;
                break;
            default:
                known = false;
        }
        if (!known || !m3u::isWholeCharacterAt(pattern, i)) {
            out.push_back(c);
            continue;
        }
        // The year was already written with four digits in the switch, so only the other fields
        // are formatted here. A missing field prints as 00.
        if (c != 'Y') std::snprintf(buffer, sizeof buffer, "%02d", field.value_or(0));
        out.append(buffer);
    }
    return out;
}

// Expands in two passes, dates and numbers first and the catch-up id last, so text inside an id
// that looks like a placeholder stays as the guide gave it. Start and end are used as passed in;
// the caller applies the correction.
std::string CatchupURLBuilder::expandTemplate(std::string_view templ, foundation::Date start, foundation::Date end,
                                              std::string_view catchupID, foundation::Date current) {
    const std::int64_t duration = nonNegativeSeconds(end - start);
    const std::int64_t offset = nonNegativeSeconds(current - start);
    std::string out(templ);
    if (const auto* pattern = placeholderPattern()) {
        auto matches = pattern->matches(out);
        // Matches are replaced from last to first. Replacements change the length of the text, and
        // going backwards keeps the ranges of the earlier matches valid.
        for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
            auto range = it->range(0);
            std::string name = it->group(1).value_or("");
            std::optional<std::string> format = it->group(2);
            // Stays empty for an unknown name, which leaves the placeholder in the text. The
            // single date letters are accepted without a format only, so "{Y}" is expanded and
            // "{Y:x}" is not.
            std::optional<std::string> value;
            if (name == "utc" || name == "start")
                value = renderInstant(start, format);
            else if (name == "utcend" || name == "end")
                value = renderInstant(end, format);
            else if (name == "lutc" || name == "now" || name == "timestamp")
                value = renderInstant(current, format);
            else if (name == "duration")
                value = scaledValue(duration, format);
            else if (name == "offset")
                value = scaledValue(offset, format);
            else if (!format &&
                     (name == "Y" || name == "m" || name == "d" || name == "H" || name == "M" || name == "S"))
                value = formatDate(start, name, foundation::Calendar::current());
            if (value && range) out.replace(range->start, range->length(), *value);
        }
    }
    // With an empty id the token stays visible. The copy continues behind each token found, so an
    // id that itself contains the token cannot cause an endless loop.
    if (!catchupID.empty()) {
        static constexpr std::string_view token = "{catchup-id}";
        std::string replaced;
        std::size_t from = 0;
        while (true) {
            auto at = out.find(token, from);
            if (at == std::string::npos) break;
            replaced.append(out, from, at - from).append(catchupID);
            from = at + token.size();
        }
        replaced.append(out, from, std::string::npos);
        out = std::move(replaced);
    }
    return out;
}

// Template, window and id are checked before anything is expanded. Refusals up to that point are
// silent; only an id that is not a web address is logged.
std::optional<std::string> CatchupURLBuilder::templateURL(const Channel& channel, const EPGProgram& program) {
    auto templ = catchupTemplate(channel);
    if (!templ) return std::nullopt;
    if (!isInCatchupWindow(program, channel)) return std::nullopt;
    std::string catchupID = program.catchupId ? foundation::trimmingWhitespace(*program.catchupId) : std::string();
    // Without this check the token itself would end up in the address.
    if (templ->find("{catchup-id}") != std::string::npos && catchupID.empty()) return std::nullopt;
    // Both ends move together, so the duration stays the same while the offset from now changes.
    // With "+2", 18:00 to 19:00 is requested as 16:00 to 17:00.
    const double correction = correctionSeconds(channel);
    std::string url =
        expandTemplate(*templ, program.startTime - correction, program.endTime - correction, catchupID, now());
    // A guide's catch-up id played as the whole address must be a web address, nothing else.
    if (*templ == "{catchup-id}" && !isHTTPAddress(url)) {
        logError("Catchup id of programme '" + program.title + "' is not an http or https address; not played");
        return std::nullopt;
    }
    std::string type = channel.catchup && channel.catchup->type ? *channel.catchup->type : std::string("default");
    logInfo("Built template catchup URL (" + type + "): " + maskedURL(url));
    return url;
}

// Writes the start as the portal's wall clock shows it, for example "2024-05-01:18-00", without
// seconds. If no zone is known for this server, the device's zone is used. The calendar is fixed
// to Gregorian so a device set to another one does not change the year.
std::string CatchupURLBuilder::xtreamStartString(foundation::Date date, std::string_view server) {
    foundation::TimeZone zone = XtreamServerClock::shared().timeZone(server).value_or(foundation::TimeZone::current());
    foundation::Calendar calendar(foundation::Calendar::Identifier::gregorian, zone);
    foundation::DateComponents parts = calendar.dateComponents(date);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d:%02d-%02d", parts.year.value_or(1970), parts.month.value_or(1),
                  parts.day.value_or(1), parts.hour.value_or(0), parts.minute.value_or(0));
    return buffer;
}

// Builds the query form. Its window test is wider than isInCatchupWindow, and refusals are logged
// with the values that led to them.
std::optional<std::string> CatchupURLBuilder::xtreamTimeshiftURL(const Channel& channel, const EPGProgram& program) {
    const std::int64_t days = channel.effectiveCatchupDays();
    const bool supported = channel.hasCatchupSupport();
    if (!supported || !channel.streamId || !isXtreamCatchupChannel(channel) || days <= 0) {
        logError(std::string("Catchup not supported: hasCatchupSupport=") + (supported ? "true" : "false") +
                 ", streamId=" + (channel.streamId ? std::to_string(*channel.streamId) : std::string("nil")) +
                 ", effectiveCatchupDays=" + std::to_string(days));
        return std::nullopt;
    }
    const foundation::Date current = now();
    const foundation::Date windowStart = current - static_cast<double>(days) * kDay;
    logDebug("Catchup window: " + instantText(windowStart) + " to " + instantText(current));
    logDebug("Program time: " + instantText(program.startTime) + " to " + instantText(program.endTime));
    // An overlap test: the programme must end after the window opens and begin before now. A
    // running programme passes, and so does one that began before the window but ended inside it.
    if (!(program.endTime > windowStart && program.startTime < current)) {
        logError("Program outside catchup window: program ended " + instantText(program.endTime) + ", window starts " +
                 instantText(windowStart));
        return std::nullopt;
    }
    auto parts = matchXtreamLiveURL(channel.streamUrl);
    if (!parts) {
        logError("Failed to extract Xtream credentials from: " + maskedURL(channel.streamUrl));
        return std::nullopt;
    }
    XtreamForm form = xtreamForm(*parts, channel, program);
    logInfo("Building catchup URL: server=" + form.server + ", streamId=" + std::to_string(*channel.streamId) +
            ", start=" + form.start + ", duration=" + std::to_string(form.minutes) + "min");
    // The stream id comes from the channel and not from the address. Credentials are encoded for a
    // query, where a bare "&" would end the value early.
    std::string url = form.server + "/streaming/timeshift.php?username=" + m3u::queryComponent(form.username) +
                      "&password=" + m3u::queryComponent(form.password) +
                      "&stream=" + std::to_string(*channel.streamId) + "&start=" + form.start +
                      "&duration=" + std::to_string(form.minutes);
    logInfo("Built catchup URL: " + maskedURL(url));
    return url;
}

// Builds the path form from the same values. It refuses without a log line and does not compare
// the programme's times with the window.
std::optional<std::string> CatchupURLBuilder::xtreamTimeshiftPathURL(const Channel& channel,
                                                                     const EPGProgram& program) {
    if (!channel.hasCatchupSupport() || !channel.streamId || !isXtreamCatchupChannel(channel) ||
        channel.effectiveCatchupDays() <= 0)
        return std::nullopt;
    auto parts = parseXtreamLiveURL(channel.streamUrl);
    if (!parts) return std::nullopt;
    // Keeps a playlist stream a playlist; any other live address gets "ts".
    const char* extension = channel.streamUrl.find(".m3u8") != std::string::npos ? "m3u8" : "ts";
    XtreamForm form = xtreamForm(*parts, channel, program);
    // Path encoding matters for a "/" in a credential: "p&ss/w" is written "p&ss%2Fw", as a bare
    // slash would split it into two segments.
    std::string url = form.server + "/timeshift/" + m3u::pathComponent(form.username) + "/" +
                      m3u::pathComponent(form.password) + "/" + std::to_string(form.minutes) + "/" + form.start + "/" +
                      std::to_string(*channel.streamId) + "." + extension;
    logInfo("Built alternative catchup URL: " + maskedURL(url));
    return url;
}

// A null channel means no correction. The correction applies to the programme's start only; "lutc"
// is the present time. The result begins with "?", which utcQueryURL relies on.
std::string CatchupURLBuilder::utcQuery(const EPGProgram& program, const Channel* channel) {
    const double correction = channel ? correctionSeconds(*channel) : 0.0;
    return "?utc=" + std::to_string(unixSeconds(program.startTime - correction)) +
           "&lutc=" + std::to_string(unixSeconds(now()));
}

std::optional<std::string> CatchupURLBuilder::utcQueryURL(const Channel& channel, const EPGProgram& program) {
    if (!isInCatchupWindow(program, channel)) {
        logDebug("Program not available for catchup: " + program.title);
        return std::nullopt;
    }
    std::string query = utcQuery(program, &channel);
    // Overwrites the leading "?" when the live address already has a query.
    if (channel.streamUrl.find('?') != std::string::npos) query.front() = '&';
    std::string url = channel.streamUrl + query;
    logInfo("Built UTC query catchup URL: " + maskedURL(url));
    return url;
}

// Leaves the live address alone and carries the query in epgParams of the copy.
std::optional<Channel> CatchupURLBuilder::catchupChannel(const Channel& channel, const EPGProgram& program) {
    if (!isInCatchupWindow(program, channel)) return std::nullopt;
    return channel.withEPGParams(utcQuery(program, &channel));
}

}  // namespace orvane
