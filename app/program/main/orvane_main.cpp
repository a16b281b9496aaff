// The Orvane program: the app in a window (or headless), on the built-in demo source.
#include <cstdio>
#include <string>
#include <vector>

#include "app/program/launch_options.h"
#include "app/program/live_preview_model.h"
#include "app/program/live_preview_player.h"
#include "app/program/live_preview_screen.h"
#include "app/program/orvane_runtime.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/file_locations.h"
#include "platform/oslog/logger.h"
#include "platform/ui/host.h"
#include "platform/ui/images/image_pipeline.h"
#include "platform/ui/images/pipeline_image_provider.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/picture.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/window/window_host.h"

namespace {

const oslog::Logger& logger() {
    static const oslog::Logger log("com.Orvane.app", "Program");
    return log;
}

// Quits once the first screen has its content: after a picture of it, when one was asked for.
void whenReady(const std::shared_ptr<orvane::LivePreviewModel>& model, std::function<void()> action) {
    auto fired = std::make_shared<bool>(false);
    auto watch = std::make_shared<combine::AnyCancellable>();
    *watch = model->phase.publisher().sink([fired, watch, action](orvane::LivePreviewModel::Phase phase) {
        if (*fired ||
            (phase != orvane::LivePreviewModel::Phase::ready && phase != orvane::LivePreviewModel::Phase::failed))
            return;
        *fired = true;
        // After the change lands and the screen has drawn it (and the logos had a moment).
        dispatch::clock().scheduleAfter(std::chrono::milliseconds(1500), dispatch::mainExecutor(), action);
    });
}

}  // namespace

int main(int argc, char** argv) {
    orvane::LaunchOptions options;
    try {
        options = orvane::parseLaunchOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const orvane::LaunchOptionsError& e) {
        std::fprintf(stderr, "Orvane: %s\n%s", e.what(), orvane::LaunchOptions::usage);
        return 2;
    }
    if (options.help) {
        std::fputs(orvane::LaunchOptions::usage, stdout);
        return 0;
    }
    if (options.root) foundation::FileLocations::setRoot(*options.root);
    dispatch::mainExecutor().makeCurrentThreadMain();

    ui::render::installPangoTextMeasurer();
    ui::images::ImagePipeline::Options imageOptions;
    imageOptions.diskDirectory = foundation::FileLocations::cachesDirectory() / "images";
    auto images = ui::images::ImagePipeline::create(imageOptions);
    ui::images::PipelineImageProvider::install(images);

    auto model = std::make_shared<orvane::LivePreviewModel>();
    auto runtime = std::make_shared<orvane::OrvaneRuntime>(model);
    auto startup = dispatch::spawn(dispatch::mainExecutor(), runtime->start());
    ui::AnyView root = orvane::LivePreviewScreen(model, images, orvane::livePreviewPlayer());

    int status = 0;
    std::unique_ptr<ui::WindowHost> window;
    std::unique_ptr<ui::HeadlessHost> headless;
    if (options.headless) {
        ui::HeadlessHost::Options h;
        h.size = ui::Size{1280, 800};
        h.safeArea = ui::EdgeInsets{};
        headless = std::make_unique<ui::HeadlessHost>(root, h);
        headless->core().autoFocus = true;
    } else {
        try {
            ui::WindowHost::Options w;
            w.size = ui::Size{1280, 800};
            w.keepFrames = options.picture.has_value();
            window = std::make_unique<ui::WindowHost>(root, w);
            window->core().autoFocus = true;  // driven by the keyboard from the first moment
        } catch (const ui::WindowError& e) {
            std::fprintf(stderr, "Orvane: no window could be opened (%s); run with --headless, or under a display.\n",
                         e.what());
            return 1;
        }
    }
    auto stop = [&] {
        if (window)
            window->stop();
        else
            dispatch::mainExecutor().stop();
    };
    if (options.picture) {
        whenReady(model, [&] {
            bool written = false;
            if (window) {
                if (auto frame = window->lastFrame()) written = frame->writePNG(options.picture->string());
            } else {
                headless->drain();
                written = ui::render::renderPicture(*headless).writePNG(options.picture->string());
            }
            if (!written) {
                std::fprintf(stderr, "Orvane: the picture could not be written to %s\n", options.picture->c_str());
                status = 1;
            } else {
                logger().info("Wrote a picture of the first screen to %s", options.picture->string());
            }
            if (model->phase.get() == orvane::LivePreviewModel::Phase::failed) status = 1;
            stop();
        });
    }
    if (options.quitAfter) {
        dispatch::clock().scheduleAfter(std::chrono::nanoseconds(static_cast<std::int64_t>(*options.quitAfter * 1e9)),
                                        dispatch::mainExecutor(), stop);
    }
    if (window)
        window->run();
    else
        dispatch::mainExecutor().run();
    startup.cancel();
    return status;
}
