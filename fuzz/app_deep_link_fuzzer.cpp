// Links the app is opened with ("orvane://x-callback-url/playbackDidFinish?position=..."), from
// any text that reads as a URL; and the playback position rule on its own.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/services/foundation/app_deep_link.h"
#include "fuzz/fuzz_support.h"
#include "platform/foundation/url.h"

namespace {

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_app_deep_link", what); }

// An empty position passes: parsing may refuse the text, and only a returned value is bound by the
// rule.
void checkPosition(const std::optional<double>& position) {
    if (!position) return;
    check(std::isfinite(*position) && *position >= 0, "a position that is negative or not finite");
    // -0.0 >= 0 is true, so the check above lets -0 through; only the sign bit tells it apart.
    check(!std::signbit(*position), "a position of -0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Done before the URL parse, so text that is no URL still exercises the position rule.
    checkPosition(orvane::AppDeepLink::parsePosition(text));

    auto url = foundation::URL::fromString(text);
    if (!url) return 0;
    auto link = orvane::AppDeepLink::parse(*url);
    if (!link) return 0;
    check(url->scheme().has_value(), "a link from a URL without a scheme");
    if (const auto* finished = link->as<orvane::AppDeepLink::InfusePlaybackFinished>())
        checkPosition(finished->position);
    // Both must be null: a parsed URL may yield other links, but neither of these two.
    check(link->as<orvane::AppDeepLink::TVShow>() == nullptr && link->as<orvane::AppDeepLink::LiveTV>() == nullptr,
          "a URL gives an in-app navigation target");
    return 0;
}
