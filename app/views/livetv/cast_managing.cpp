#include "app/views/livetv/cast_managing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace orvane {

namespace {

// Returns a reference so that installing can replace the pointer in place; the recorder is created
// on first use.
std::shared_ptr<CastManaging>& installed() {
    static std::shared_ptr<CastManaging> manager = std::make_shared<RecordingCastManager>();
    return manager;
}

}  // namespace

std::shared_ptr<CastManaging> CastManaging::shared() { return installed(); }

// Hands back the former manager so a caller can restore it later. Null installs a new recorder, so
// the shared pointer is not left empty.
std::shared_ptr<CastManaging> CastManaging::install(std::shared_ptr<CastManaging> manager) {
    auto previous = std::move(installed());
    installed() = manager ? std::move(manager) : std::make_shared<RecordingCastManager>();
    return previous;
}

// A running cast is ended first, so switching to device "b" records "stopCasting" and then "cast
// b". The casting flag stays false until the cast is finished, although the active device is
// already set.
void RecordingCastManager::cast(const CastRequest& request, const CastDevice& device, Completion completion) {
    if (casting.get()) stopCasting();
    calls.push_back("cast " + device.id);
    requests.push_back(request);
    active = device;
    pending_ = std::move(completion);
}

void RecordingCastManager::stopCasting() {
    calls.push_back("stopCasting");
    casting = false;
    active = std::nullopt;
}

void RecordingCastManager::finishCast(std::optional<std::string> error) {
    // Taken out before it runs, so a completion that starts another cast keeps the new one's
    // completion, and finishing twice reports once.
    auto completion = std::move(pending_);
    pending_ = nullptr;
    if (error) {
        active = std::nullopt;
        casting = false;
    } else {
        casting = true;
    }
    if (completion) completion(std::move(error));
}

// Compares the whole extension in lower case: "99.MP4" gives "mp4" and so "video/mp4", while an
// address without an extension gets the fallback.
std::string castContentType(const foundation::URL& url, const std::string& fallback) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> types{{
        {"m3u8", "application/x-mpegURL"},
        {"m3u", "application/x-mpegURL"},
        {"mpd", "application/dash+xml"},
        {"ts", "video/mp2t"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"mkv", "video/x-matroska"},
        {"webm", "video/webm"},
        {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"},
        {"aac", "audio/aac"},
    }};
    std::string extension = url.pathExtension();
    // Takes unsigned char because tolower is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [ext, type] : types)
        if (extension == ext) return std::string(type);
    return fallback;
}

}  // namespace orvane
