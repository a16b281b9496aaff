#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "platform/foundation/calendar.h"
#include "platform/foundation/date.h"

namespace foundation {
class RegularExpression;
}

namespace orvane {

// Server, account and stream of an Xtream live address. User name and password are the path
// segments as written (still percent-encoded where the address was).
struct XtreamLiveURLParts {
    std::string server;
    std::string username;
    std::string password;
    std::int64_t streamId = 0;

    bool operator==(const XtreamLiveURLParts&) const = default;
};

// Stream addresses that play a past programme from the provider's archive: the playlist's own
// template, the two Xtream timeshift forms and a UTC query on the live address. Stateless; every
// operation may run on any thread.
class CatchupURLBuilder {
public:
    // "^(https?://[^/]+)/(?:live/)?([^/]+)/([^/]+)/\d+(?:\.\w+)?$" and the same with the id captured.
    static const foundation::RegularExpression* xtreamLiveURLPattern();
    static const foundation::RegularExpression* xtreamLiveURLWithIDPattern();
    static const foundation::RegularExpression* flussonicURLPattern();
    static const foundation::RegularExpression* placeholderPattern();

    // The parts of an Xtream live address, or none. Called for every channel of a playlist, so it
    // scans by hand with the same result as the pattern.
    static std::optional<XtreamLiveURLParts> parseXtreamLiveURL(std::string_view url);
    // The stream id alone, as parseXtreamLiveURL gives it, without copying the other parts.
    static std::optional<std::int64_t> xtreamLiveStreamID(std::string_view url);
    // Groups 1 to 3 (server, user name, password) of the live-address pattern, whatever the id.
    static std::optional<XtreamLiveURLParts> matchXtreamLiveURL(std::string_view url);

    // A copy whose epgParams hold the UTC query, when the programme is over and inside the window.
    static std::optional<Channel> catchupChannel(const Channel& channel, const EPGProgram& program);
    static std::optional<std::string> templateURL(const Channel& channel, const EPGProgram& program);
    static std::optional<std::string> xtreamTimeshiftPathURL(const Channel& channel, const EPGProgram& program);
    static std::optional<std::string> xtreamTimeshiftURL(const Channel& channel, const EPGProgram& program);
    static std::optional<std::string> utcQueryURL(const Channel& channel, const EPGProgram& program);

    static bool isInCatchupWindow(const EPGProgram& program, const Channel& channel);
    static bool isXtreamCatchupChannel(const Channel& channel);
    static std::optional<std::string> catchupTemplate(const Channel& channel);
    static std::optional<std::string> flussonicTemplate(std::string_view streamURL);
    static std::string expandTemplate(std::string_view templ, foundation::Date start, foundation::Date end,
                                      std::string_view catchupID, foundation::Date now);
    static std::string formatDate(foundation::Date date, std::string_view pattern,
                                  const foundation::Calendar& calendar);
    static std::string scaledValue(std::int64_t value, const std::optional<std::string>& divisor);
    static double correctionSeconds(const Channel& channel);
    static std::string utcQuery(const EPGProgram& program, const Channel* channel);
    static std::string xtreamStartString(foundation::Date date, std::string_view server);

    // For log lines: path credentials masked, and the values of "username" and "password" query
    // items as well.
    static std::string maskedURL(std::string_view url);
};

}  // namespace orvane
