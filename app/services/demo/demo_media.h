#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/services/demo/demo_channels.h"

namespace orvane::demo {

// The demo's streams and logos on disk, made with the ffmpeg tool on first use and reused while
// the folder's stamp matches this version of the channel table.
//
// Layout under the folder: "<id>/seg<N>.ts" (HLS channels: one loop cut in segments),
// "<id>/loop.ts" (TS channels: one loop as a single file) and "<id>/logo.png".
class DemoMedia {
public:
    static constexpr int loopSeconds = 10;
    static constexpr int segmentSeconds = 2;
    static constexpr int segmentCount = loopSeconds / segmentSeconds;

    // A run of the ffmpeg tool failed; what() holds the command's last lines of output.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit DemoMedia(std::filesystem::path folder);

    // Makes whatever is missing or out of date. Blocks for a few seconds the first time, so call it
    // off the main executor. Throws Error when the tool is missing or fails.
    void prepare() const;
    // True when every file is there and the stamp matches, so prepare() has nothing to do.
    bool isPrepared() const;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path segment(const DemoChannel& channel, int index) const;
    std::filesystem::path loopFile(const DemoChannel& channel) const;
    std::filesystem::path logo(const DemoChannel& channel) const;

private:
    void makeChannel(const DemoChannel& channel) const;
    std::string stampText() const;

    std::filesystem::path folder_;
};

}  // namespace orvane::demo
