#include "binding/media.h"

#include "binding/vlc_error.h"
#include "platform/foundation/url.h"

namespace tesmora {

Media::Media(std::string url) : url_(std::move(url)) {
    auto parsed = foundation::URL::fromString(url_);
    if (!parsed || !parsed->scheme() || parsed->scheme()->empty()) throw VLCError::mediaCreationFailed(url_);
}

void Media::addOption(std::string option) {
    if (option.empty() || option == ":") throw VLCError::invalidInput("option must not be empty");
    if (option.front() != ':') option.insert(option.begin(), ':');
    options_.push_back(std::move(option));
}

}  // namespace tesmora
