#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/dispatch/task.h"
#include "platform/foundation/time_zone.h"

namespace foundation {
class JSONValue;
class UserDefaults;
}  // namespace foundation

namespace orvane {

// The time zone each Xtream server reports, so that catch-up start times can be written in the
// server's wall-clock time. Learnt from sign-in replies and from one lookup per server and run;
// kept in memory and in the standard defaults. Safe from any thread.
class XtreamServerClock {
public:
    static constexpr const char* defaultsKey = "orvane.xtreamServerTimeZones";

    // The reply of the player API's account call, as far as the clock reads it.
    struct Response {
        struct Info {
            std::optional<std::string> timezone;
            std::optional<std::string> timeNow;
            std::optional<std::int64_t> timestampNow;
            bool operator==(const Info&) const = default;
        };
        std::optional<Info> server_info;

        // Throws foundation::DecodingError when the body is not JSON, not an object, or holds a
        // "server_info" that is neither an object nor null.
        static Response decode(std::string_view body);
    };

    static XtreamServerClock& shared();

    // A clock that keeps its table in `defaults` (tests pass their own suite).
    explicit XtreamServerClock(foundation::UserDefaults& defaults);
    XtreamServerClock(const XtreamServerClock&) = delete;
    XtreamServerClock& operator=(const XtreamServerClock&) = delete;

    std::optional<foundation::TimeZone> timeZone(std::string_view serverURL) const;
    bool needsLookup(std::string_view serverURL) const;
    // Asks the server for its clock once per run; never throws. User name and password are taken as
    // they stand in the channel's live address (percent-escapes are decoded before they are put in
    // the query).
    dispatch::Task<void> lookUpIfNeeded(std::string serverURL, std::string username, std::string password);
    void record(const std::optional<std::string>& timezone, const std::optional<std::string>& timeNow,
                std::optional<std::int64_t> timestampNow, std::string_view serverURL);

    // "host:port" in lower case, the port defaulting by scheme; none without a host.
    static std::optional<std::string> serverKey(std::string_view url);
    static std::optional<foundation::TimeZone> resolveTimeZone(const std::optional<std::string>& timezone,
                                                               const std::optional<std::string>& timeNow,
                                                               std::optional<std::int64_t> timestampNow);
    // The lookup's request address: the server with "/player_api.php" and the two credentials,
    // each encoded as one query value.
    static std::optional<std::string> lookupURL(std::string_view serverURL, std::string_view username,
                                                std::string_view password);

private:
    bool beginLookup(std::string_view serverURL);

    foundation::UserDefaults& defaults_;
    mutable std::mutex lock_;
    std::map<std::string, foundation::TimeZone> zones_;
    std::set<std::string> lookedUp_;
};

}  // namespace orvane
