// M3U playlist text as a provider sends it. A parse ends with channels or with the playlist-format
// error, never anything else; the channels it gives have unique ids and no two share address and
// category; a second parse of the same text gives the same list. The single-line readers run on
// each line too.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/channel_info.h"
#include "app/services/playlist/m3u_parser.h"
#include "fuzz/fuzz_support.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/oslog/log_capture.h"

namespace {

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_m3u_parser", what); }

std::optional<orvane::M3UParser::ParseResult> parse(orvane::M3UParser& parser, std::string_view text) {
    try {
        return dispatch::syncWait(
            dispatch::spawn(dispatch::mainExecutor(), [&]() -> dispatch::Task<orvane::M3UParser::ParseResult> {
                co_return co_await parser.parseContent(std::string(text), "fuzz");
            }));
    } catch (const orvane::IPTVError&) {
        return std::nullopt;
    }
}

}  // namespace

// The parser compiles its patterns once and keeps them for the process on purpose; the list that
// points at them is destroyed before the leak check at exit runs.
extern "C" const char* __lsan_default_suppressions() { return "leak:compileOnce\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser logs every channel; keep that off stderr and drop it with each input.
    oslog::CaptureScope quiet;
    static orvane::IPTVLogger logger(false);
    static orvane::M3UParser parser(logger);
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto result = parse(parser, text);
    if (result) {
        std::set<std::string> ids;
        std::set<std::pair<std::string, std::string>> places;
        for (const auto& channel : result->channels) {
            check(ids.insert(channel.id.uuidString()).second, "two channels share an id");
            check(places.emplace(channel.streamUrl, channel.category).second,
                  "two channels share address and category");
            (void)channel.hasCatchupSupport();
            (void)channel.effectiveCatchupDays();
            (void)channel.description();
        }
        auto again = parse(parser, text);
        check(again.has_value(), "a second parse of the same text fails");
        check(again->epgURL == result->epgURL, "a second parse gives another guide address");
        check(again->channels.size() == result->channels.size(), "a second parse gives another channel count");
        for (std::size_t i = 0; i < result->channels.size(); ++i)
            check(again->channels[i].id == result->channels[i].id, "a second parse gives other ids");
    }

    // The line readers on their own, over every line of the text.
    std::size_t start = 0;
    std::int64_t number = 1;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        (void)orvane::M3UParser::extractEPGURL(line);
        (void)orvane::M3UParser::parseGlobalCatchupSettings(line);
        (void)orvane::M3UParser::qualityFromName(line);
        (void)orvane::M3UParser::looksLikeCatchupEntry(line, line);
        auto split = orvane::M3UParser::splitEXTINF(line);
        check(split.attributes.empty() ||
                  (split.attributes.data() >= line.data() &&
                   split.attributes.data() + split.attributes.size() <= line.data() + line.size()),
              "EXTINF attributes are not a slice of the line");
        orvane::ChannelInfo info = parser.parseEXTINF(line, number++);
        parser.parseVLCOption(line, info);
        parser.parseKodiProperty(line, info);
        parser.parseHTTPHeaders(line, info);
        (void)parser.makeChannel(info, line, orvane::M3UParser::parseGlobalCatchupSettings(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return 0;
}
