// Portal JSON as an Xtream server sends it, decoded into the player-API models; the first byte
// picks the model. Decoding either succeeds or throws DecodingError, never anything else. The
// lenient readers run over every member of an object body, and the same text goes through the
// lenient integer rule and, compressed or not, through the answer-body inflation.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/foundation/iptv_error.h"
#include "app/services/xtream/lenient_decoding.h"
#include "app/services/xtream/xtream_http_body.h"
#include "app/services/xtream/xtream_models.h"
#include "fuzz/fuzz_support.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/data.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/url.h"
#include "platform/network/http_header_fields.h"
#include "platform/network/http_url_response.h"

namespace {

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_xtream_decoding", what); }

template <class T>
void decodeAs(std::string_view text) {
    foundation::JSONDecoder decoder;
    try {
        (void)decoder.decode<T>(text);
    } catch (const foundation::DecodingError& e) {
        (void)e.description();
    }
}

// The lenient readers on every member of an object body.
struct LenientProbe {
    static LenientProbe decode(foundation::Decoder& d) {
        if (!d.json().isObject()) return {};
        auto c = d.container();
        for (const auto& key : c.allKeys()) {
            auto asInt = orvane::decodeLenientInt(c, key);
            auto asText = orvane::decodeLenientString(c, key);
            (void)orvane::decodeLenientDouble(c, key);
            (void)orvane::decodeSoftStringList(c, key);
            (void)orvane::decodeSoftString(c, key);
            if (asInt) check(asText.has_value(), "an integer member gives no text");
            (void)orvane::decodeSoftRecord<orvane::XtreamCategory>(c, key);
        }
        return {};
    }
};

// What the lenient integer rule must accept: an optional sign and ASCII digits within 64 bits.
std::optional<std::int64_t> expectedLenientInt(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::string normal = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (ec != std::errc() || end != normal.data() + normal.size()) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    std::uint8_t choice = in.byte();
    std::string_view text = in.rest();

    switch (choice % 12) {
        case 0:
            decodeAs<orvane::XtreamAuthResponse>(text);
            break;
        case 1:
            decodeAs<std::vector<orvane::XtreamCategory>>(text);
            break;
        case 2:
            decodeAs<std::vector<orvane::XtreamChannelResponse>>(text);
            break;
        case 3:
            decodeAs<std::vector<orvane::XtreamVODItem>>(text);
            break;
        case 4:
            decodeAs<std::vector<orvane::XtreamSeriesItem>>(text);
            break;
        case 5:
            decodeAs<orvane::XtreamVODInfo>(text);
            break;
        case 6:
            decodeAs<orvane::XtreamSeriesInfo>(text);
            break;
        case 7:
            decodeAs<orvane::XtreamUserInfo>(text);
            break;
        case 8:
            decodeAs<orvane::XtreamServerInfo>(text);
            break;
        case 9:
            decodeAs<orvane::XtreamEpisode>(text);
            break;
        case 10:
            decodeAs<LenientProbe>(text);
            break;
        default: {
            // The body of an answer, declared compressed or not; what does not inflate comes back
            // as it was.
            static const char* const encodings[] = {"gzip", "deflate", "identity", "x-gzip"};
            network::HTTPHeaderFields fields{{"Content-Encoding", encodings[(choice >> 4) % 4]},
                                             {"Content-Type", "application/json"}};
            network::HTTPURLResponse response(*foundation::URL::fromString("http://portal.test/player_api.php"), 200,
                                              fields);
            // A small cap, so a body that inflates past it is refused within one input.
            constexpr std::int64_t cap = 64 * 1024;
            try {
                std::string body = orvane::decodedResponseBody(foundation::Data(text), response, cap);
                check(body.size() <= std::size_t(cap), "an answer body over the cap was returned");
            } catch (const orvane::IPTVError&) {
                // Over the cap as sent or as inflated.
            }
            break;
        }
    }

    check(orvane::parseLenientInt(text) == expectedLenientInt(text), "the lenient integer rule reads a text wrongly");
    return 0;
}
