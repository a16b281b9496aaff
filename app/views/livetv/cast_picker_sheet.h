#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/views/livetv/cast_managing.h"
#include "platform/foundation/url.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The AirPlay row of the cast picker. This system has no AirPlay route picker: the row draws its
// icon, title and chevron, opens nothing, and says so once in the log.
struct AirPlayPickerRow {
    ui::AnyView body() const;
    static void resetLogOnceForTesting();
};

// The sheet that sends the playing stream to another screen: AirPlay and the Chromecast receivers
// the cast manager finds. Discovery runs while the sheet is on screen; a cast outlives it. A cast
// that fails after the sheet closed is reported as a toast. Main thread.
struct CastPickerSheet {
    std::optional<foundation::URL> streamURL;
    std::string contentType;
    std::function<void()> onDismiss;
    ui::ObservedObject<CastManaging> castManager;
    // Headers the stream needs (referrer, user agent), sent with the load request.
    std::map<std::string, std::string> streamHeaders;

    ui::AnyView body() const;

    // Casts to `device` and closes the sheet; without a stream it does nothing.
    void select(const CastDevice& device) const;

private:
    ui::AnyView chromecastSection() const;
};

}  // namespace orvane
