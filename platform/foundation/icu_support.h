#pragma once

// ICU glue shared by the foundation's date code. Included by .cpp files only.

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/date.h"
#include "platform/foundation/time_zone.h"

namespace foundation {

struct TimeZone::Impl {
    std::unique_ptr<icu::TimeZone> zone;
};

namespace icu_support {

inline UDate toUDate(Date d) { return d.timeIntervalSince1970() * 1000.0; }
inline Date fromUDate(UDate ms) { return Date::fromTimeIntervalSince1970(ms / 1000.0); }

inline icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
inline std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// A fresh ICU zone for `zone` (ICU objects are cloned per user so each user owns its own).
inline std::unique_ptr<icu::TimeZone> cloneZone(const TimeZone& zone) {
    return std::unique_ptr<icu::TimeZone>(zone.impl().zone->clone());
}

}  // namespace icu_support
}  // namespace foundation
