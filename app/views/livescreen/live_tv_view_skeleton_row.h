#pragma once

#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// A placeholder channel row the phone guide shows while channels load: grey shapes where a row's
// logo, name and two programme cards go, with a highlight sweeping across the name bar.
struct SkeletonChannelRow {
    ui::State<bool> animateGradient{false};

    ui::AnyView body() const;
};

}  // namespace orvane
