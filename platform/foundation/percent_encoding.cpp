/*
 * Percent-encodes and decodes UTF-8 strings. Two of the functions forward to the shared encoder
 * and decoder, while the alphanumerics variant walks the text by code point and decides by Unicode
 * category.
 */
#include "platform/foundation/percent_encoding.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace foundation {

std::string addingPercentEncoding(std::string_view text, const URLCharacterSet& allowed) {
    return percentEncode(text, allowed);
}

std::string addingPercentEncodingKeepingAlphanumerics(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        // Moves i past one character and sets c negative for ill-formed bytes, which therefore get
        // escaped rather than kept.
        U8_NEXT(s, i, n, c);
        bool keep = false;
        if (c >= 0) {
            auto mask = U_GET_GC_MASK(c);
            keep = (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        }
        if (keep) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else {
            // Escapes each byte of the character, high half first: "&" is 0x26 and gives "%26". In
            // "é_b" the two bytes of "é" are copied as they are and "_" becomes "%5F".
            for (int32_t k = start; k < i; ++k) {
                out.push_back('%');
                out.push_back(hex[s[k] >> 4]);
                out.push_back(hex[s[k] & 15]);
            }
        }
    }
    return out;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) { return percentDecode(text); }

}  // namespace foundation
