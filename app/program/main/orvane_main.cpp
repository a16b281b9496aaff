// The Orvane program: the app in a window (or headless), on the built-in demo source.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program/launch_options.h"
#include "app/program/live_preview_model.h"
#include "app/program/main/shell_wiring.h"
#include "app/program/orvane_runtime.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/file_locations.h"
#include "platform/oslog/logger.h"
#include "platform/ui/effects.h"
#include "platform/ui/host.h"
#include "platform/ui/host_core.h"
#include "platform/ui/images/image_pipeline.h"
#include "platform/ui/images/pipeline_image_provider.h"
#include "platform/ui/modifier.h"
#include "platform/ui/node.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/render/picture.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/window/window_host.h"

namespace {

const oslog::Logger& logger() {
    static const oslog::Logger log("com.Orvane.app", "Program");
    return log;
}

// Runs `action` once the splash has gone (and, when it was still up, has faded out).
void afterSplash(const std::shared_ptr<orvane::ContentViewState>& shell, std::function<void()> action,
                 bool waited = false) {
    if (!shell->showSplashScreen.get()) {
        if (waited)
            dispatch::clock().scheduleAfter(std::chrono::milliseconds(600), dispatch::mainExecutor(), action);
        else
            action();
        return;
    }
    dispatch::clock().scheduleAfter(std::chrono::milliseconds(100), dispatch::mainExecutor(),
                                    [shell, action] { afterSplash(shell, action, true); });
}

// Whether the Live TV screen shows its channel list with programmes from the guide (a row's next
// programme is only drawn once the guide has answered for it).
bool showsChannelListWithGuide(ui::HostCore& core) {
    bool list = false;
    bool guide = false;
    core.forEachNode([&](ui::Node& n) {
        const auto* a = ui::modifierOf<ui::AccessibilityModifier>(n);
        if (!a || !a->identifier || !n.isPlaced()) return;
        if (*a->identifier == "liveGuide.list") list = true;
        if (*a->identifier == "nextProgramCard") guide = true;
    });
    return list && guide;
}

// Runs `action` once the channel list shows the guide, or after `attemptsLeft` checks a tenth of a
// second apart (a source without a guide still gets its picture).
void afterChannelList(ui::HostCore& core, std::function<void()> action, int attemptsLeft) {
    core.updateNow();
    if (showsChannelListWithGuide(core) || attemptsLeft <= 0) {
        if (attemptsLeft <= 0) logger().info("The channel list showed no guide in time; taking the picture as it is");
        // The rows' logos and the focus move have a moment to land.
        dispatch::clock().scheduleAfter(std::chrono::milliseconds(500), dispatch::mainExecutor(), action);
        return;
    }
    dispatch::clock().scheduleAfter(
        std::chrono::milliseconds(100), dispatch::mainExecutor(),
        [&core, action, attemptsLeft] { afterChannelList(core, action, attemptsLeft - 1); });
}

// Quits once the first screen has its content: after a picture of it, when one was asked for.
void whenReady(const std::shared_ptr<orvane::LivePreviewModel>& model,
               const std::shared_ptr<orvane::ContentViewState>& shell, ui::HostCore& core,
               std::function<void()> action) {
    auto fired = std::make_shared<bool>(false);
    auto watch = std::make_shared<combine::AnyCancellable>();
    *watch = model->phase.publisher().sink([fired, watch, shell, &core, action](orvane::LivePreviewModel::Phase phase) {
        if (*fired ||
            (phase != orvane::LivePreviewModel::Phase::ready && phase != orvane::LivePreviewModel::Phase::failed))
            return;
        *fired = true;
        // After the change lands, the splash has faded and the screen has drawn it (and the logos
        // had a moment).
        const bool failed = phase == orvane::LivePreviewModel::Phase::failed;
        dispatch::clock().scheduleAfter(
            std::chrono::milliseconds(1500), dispatch::mainExecutor(), [shell, &core, action, failed] {
                afterSplash(shell, [&core, action, failed] { afterChannelList(core, action, failed ? 0 : 200); });
            });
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
    // The program's own pictures (its logo): files in the assets folder beside its sources.
    ui::images::PipelineImageProvider::install(images, std::filesystem::path(ORVANE_ASSET_DIR));

    auto launch = orvane::launchProgram(images);
    auto model = std::make_shared<orvane::LivePreviewModel>();
    auto runtime = std::make_shared<orvane::OrvaneRuntime>(model);
    auto startup = dispatch::spawn(dispatch::mainExecutor(), runtime->start());
    // The root view: the splash, then the tabs with the first screen as the Live TV tab.
    orvane::ProgramShell shell = orvane::makeProgramShell(runtime, model, images);
    ui::AnyView root = shell.root;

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
        whenReady(model, shell.state, window ? window->core() : headless->core(), [&] {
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
