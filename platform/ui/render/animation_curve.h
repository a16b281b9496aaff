#pragma once

#include "platform/ui/animation.h"

namespace ui::render {

// How far an animation has come `t` seconds after it started: 0 at the start, 1 at the end
// (a spring may pass 1 and swing back). Delay and speed are applied; repeats are not.
double animationProgress(const Animation& animation, double t);
// When the animation has come to rest (seconds after its start).
double animationEnd(const Animation& animation);

}  // namespace ui::render
