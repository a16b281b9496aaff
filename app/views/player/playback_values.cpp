/*
 * Builds the default stream request headers, taking the language from the LANG environment
 * variable.
 */
#include "app/views/player/playback_values.h"

#include <cstdlib>

namespace orvane {

std::unordered_map<std::string, std::string> defaultStreamRequestHeaders() {
    std::string language = "en-US";
    // LANG=de_DE.UTF-8 is cut at the dot to de_DE and then becomes de-DE; unset, empty, C or POSIX
    // keeps en-US.
    if (const char* lang = std::getenv("LANG");
        lang && *lang && std::string(lang) != "C" && std::string(lang) != "POSIX") {
        language = lang;
        if (auto dot = language.find('.'); dot != std::string::npos) language.resize(dot);
        for (auto& c : language)
            if (c == '_') c = '-';
    }
    return {
        {"User-Agent", "Orvane/1.0 (Linux) libvlc"},
        {"Accept-Language", language},
        {"Accept", "*/*"},
        {"Connection", "keep-alive"},
        {"Pragma", "no-cache"},
        {"Cache-Control", "no-cache"},
        {"DNT", "1"},
        {"Accept-Encoding", "identity"},
    };
}

}  // namespace orvane
