#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ui/environment_values.h"
#include "platform/ui/host_core.h"
#include "platform/ui/render/picture.h"
#include "platform/ui/view.h"

namespace ui {

class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The app's root view in a resizable SDL2 window. The window is drawn again whenever the tree
// changed (an update ran) or a video surface got a frame; the main run loop sleeps in the
// window's event wait (MainRunLoop::setWaiter), so the thread wakes for input or for a job and
// never polls. The left mouse button is a touch and a right click a long press on the view under
// the pointer; the wheel scrolls the scroll view under the pointer; arrow keys move focus, Return
// selects, Escape goes back, the context-menu key and Shift+F10 long-press the focused view; typed
// text (through the IME where the system has one) goes to the focused text field. Video surfaces are drawn under the
// UI's picture as YUV textures that SDL converts.
//
// Main thread only: construct, run and destroy it on the thread that drives the main executor.
class WindowHost {
public:
    struct Options {
        std::string title = "Orvane";
        Size size{1280, 720};
        bool resizable = true;
        // Keep a copy of every frame shown (for tests: lastFrame()).
        bool keepFrames = false;
        Color background = Color::black();
    };

    // Throws WindowError when no window can be opened (no display).
    WindowHost(AnyView root, Options options);
    WindowHost(AnyView root, Options options, EnvironmentValues environment);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    HostCore& core();
    // Runs the main executor until the window is closed or stop() is called.
    void run();
    void stop();

    // Frames shown so far, and the last one as read back from the window (keepFrames only).
    std::uint64_t framesShown() const;
    std::optional<render::Picture> lastFrame() const;
    // The window's size in points and its drawable's pixels per point.
    Size size() const;
    double scale() const;
    // The window's id for the window system (X11 window id; 0 when unknown).
    std::uint64_t nativeWindowId() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
