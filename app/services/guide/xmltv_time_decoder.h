#pragma once

// Turns the text of an XMLTV "start" or "stop" attribute into an instant.
//
// The XMLTV form is "YYYYMMDDhhmmss" or any initial substring of it down to the year, with an
// optional offset ("+0100", "-05:00", "Z"). A time without an offset is UTC, as the format says; the
// device's zone plays no part. A few other spellings seen in real guides are read as well
// ("2024-01-01 12:00:00 +0100", ISO 8601 with a space), and last, a text that cannot be a compact
// date at all is read as seconds since 1970.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/foundation/date.h"

namespace orvane {

class XMLTVTimeDecoder {
public:
    // The end of a programme without a usable stop time is its start plus this.
    double defaultProgramDuration = 3600;

    std::optional<foundation::Date> decode(std::string_view text) const;

    // Seconds since 1970 of the compact form, or nullopt when the text is not one.
    static std::optional<std::int64_t> decodeCompact(std::string_view text);
    // Days since 1970-01-01 of a proleptic Gregorian date.
    static std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
};

}  // namespace orvane
