#include "app/services/playback/ascii_whitespace.h"

#include "platform/foundation/text.h"

namespace orvane {

namespace {

// Bytes are tested: the four are ASCII, never part of a longer UTF-8 sequence, and a CR LF pair
// is made only of trimmable bytes.
bool isTrimmable(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string trimmingASCIIWhitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && isTrimmable(text[begin])) ++begin;
    if (begin == text.size()) return {};
    // A combining mark after the run makes its last character part of the next user-perceived
    // character, which is not white space.
    if (begin > 0 && static_cast<unsigned char>(text[begin]) >= 0x80 &&
        foundation::prefixCharacters(text.substr(begin - 1), 1).size() > 1) {
        --begin;
    }
    std::size_t end = text.size();
    while (end > begin && isTrimmable(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace orvane
