#pragma once

#include <memory>

#include "app/views/design/toast_notification_service.h"
#include "platform/ui/view.h"

namespace orvane {

// The floating banner at the top of the screen that draws the toast service's current toast. All
// its effects (close, action, swipe) end the toast through the service.
ui::AnyView ToastView(std::shared_ptr<ToastNotificationService> service);

// The thin bar of a progress toast, filled to `progress` (0 to 1, kept in range by the service).
ui::AnyView ProgressBar(double progress);

}  // namespace orvane
