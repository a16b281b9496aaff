#pragma once

#include <string>

#include "platform/ui/host.h"
#include "platform/ui/render/picture.h"

namespace ui::render {

// A picture of a host's current tree (laid out at the host's size) at `scale` pixels per point.
// Animations show their end state: the headless host applies changes at once.
Picture renderPicture(HostCore& core, double scale = 1);
inline Picture renderPicture(HeadlessHost& host, double scale = 1) { return renderPicture(host.core(), scale); }

// A picture of any view laid out at `size` points (no safe area).
Picture renderView(AnyView view, Size size, double scale = 1, EnvironmentValues environment = {});
bool writePNG(AnyView view, Size size, double scale, const std::string& path, EnvironmentValues environment = {});

}  // namespace ui::render
