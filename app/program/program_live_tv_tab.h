#pragma once

#include <memory>

#include "app/program/live_preview_model.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace ui::images {
class ImagePipeline;
}

namespace orvane {

class LiveTVViewModel;
class OrvaneRuntime;
class ProgramLiveTVSource;

// The Live TV tab of the program: the Live TV screen over a view model of the runtime's playlist
// hub (which shows the demo source), once the runtime has made the hub; the start-up status until
// then. Main executor only.
struct ProgramLiveTVTab {
    ui::ObservedObject<LivePreviewModel> startup;
    std::shared_ptr<ProgramLiveTVSource> source;
    std::shared_ptr<ui::images::ImagePipeline> images;

    ui::AnyView body() const;
};

// What the tab keeps across renders: the view model (made once, on the hub of the runtime) and
// the objects the screen is handed.
std::shared_ptr<ProgramLiveTVSource> makeProgramLiveTVSource(const std::shared_ptr<OrvaneRuntime>& runtime);
// The screen's view model over the runtime's hub; none until the runtime has made the hub.
std::shared_ptr<LiveTVViewModel> programLiveTVViewModel(ProgramLiveTVSource& source);

}  // namespace orvane
