#pragma once

#include "platform/ui/view.h"

namespace orvane {

// The animated launch screen the root view keeps above everything while the app starts. It has no
// inputs and never ends by itself: the root view removes it.
ui::AnyView SplashScreenView();

}  // namespace orvane
