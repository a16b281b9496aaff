/*
 * Turns raw values from a playback engine into the fields of StreamInfo. Format names are matched
 * by substring, and numbers that cannot be used become absent values.
 */
#include "app/services/playback/stream_info.h"

#include <array>
#include <climits>
#include <utility>

#include "platform/foundation/text.h"

namespace orvane {

StreamType streamTypeFromFormatName(std::string_view formatName) {
    // Order decides for names that list several formats: "mp4,matroska" is matroska because that
    // needle is tried before "mp4".
    static constexpr std::array<std::pair<std::string_view, StreamType>, 7> tests{{
        {"hls", StreamType::hls},
        {"applehttp", StreamType::hls},
        {"mpegts", StreamType::transportStream},
        {"matroska", StreamType::matroska},
        {"webm", StreamType::matroska},
        {"mp4", StreamType::mp4},
        {"mov", StreamType::mp4},
    }};
    const auto name = foundation::lowercased(formatName);
    for (const auto& [needle, type] : tests)
        if (name.find(needle) != std::string::npos) return type;
    return StreamType::unknown;
}

std::optional<int> StreamInfo::bitrateIfPositive(long long bitsPerSecond) {
    if (bitsPerSecond <= 0) return std::nullopt;
    // Values above INT_MAX are clamped before the cast, so 3,000,000,000 becomes 2,147,483,647.
    return static_cast<int>(bitsPerSecond > INT_MAX ? INT_MAX : bitsPerSecond);
}

std::optional<VideoSize> StreamInfo::resolutionIfValid(double width, double height) {
    // Written as negated comparisons so that NaN, which fails every comparison, is rejected as
    // well.
    if (!(width >= 1) || !(height >= 1)) return std::nullopt;
    return VideoSize{width, height};
}

std::optional<double> StreamInfo::framerateIfPositive(double framesPerSecond) {
    if (!(framesPerSecond > 0)) return std::nullopt;
    return framesPerSecond;
}

}  // namespace orvane
