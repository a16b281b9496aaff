#pragma once

#include <memory>

#include "app/program/live_preview_model.h"
#include "app/shell/content_view.h"

namespace ui::images {
class ImagePipeline;
}

namespace orvane {

class OrvaneRuntime;

// The root view of the program over the running app: the runtime's app state (in the environment
// of every screen) and its playlist hub, the sections that have screens so far, and the first
// screen as the Live TV tab's content.
struct ProgramShell {
    std::shared_ptr<ContentViewState> state;
    ui::AnyView root;
};
// The app's launch sequence and its delegate, over what this build has: crash reports kept in
// memory (nothing leaves the machine), the local record store, the image cache limits.
struct ProgramLaunch;
std::shared_ptr<ProgramLaunch> launchProgram(std::shared_ptr<ui::images::ImagePipeline> images);

ProgramShell makeProgramShell(const std::shared_ptr<OrvaneRuntime>& runtime, std::shared_ptr<LivePreviewModel> model,
                              std::shared_ptr<ui::images::ImagePipeline> images);

}  // namespace orvane
