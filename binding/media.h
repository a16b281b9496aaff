#pragma once

#include <string>
#include <vector>

namespace tesmora {

// A stream or file to play: its address and the per-media options (":http-user-agent=...", each
// with its leading colon) that the native player receives with it. A plain value; the native media
// is made by the engine when a player loads it.
class Media {
public:
    // Throws VLCError::mediaCreationFailed for an address that is not an absolute URL.
    explicit Media(std::string url);

    // Adds one option; a missing leading colon is supplied. Throws invalidInput for an empty option.
    void addOption(std::string option);

    const std::string& url() const { return url_; }
    const std::vector<std::string>& options() const { return options_; }

    bool operator==(const Media&) const = default;

private:
    std::string url_;
    std::vector<std::string> options_;
};

}  // namespace tesmora
