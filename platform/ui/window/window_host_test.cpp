/*
 * Drives WindowHost in a window on a virtual X display and checks the outcome in two places: the
 * view tree reached through core(), and the pixels of lastFrame(). A test opens the window, waits
 * for its first frame, sends input, then runs the main executor with runUntil until the expected
 * state appears. Input travels through the X server when ORVANE_HAVE_XTEST is defined and through
 * SDL's own event queue otherwise. Drawing follows a change of the tree with a delay, so a test
 * that reads pixels first waits for a newer frame. The last test needs no display and checks where
 * video lands with a headless host and a recording sink.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#ifdef ORVANE_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#else
#include <SDL.h>
#endif

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"
#include "platform/ui/video/video_surface.h"
#include "platform/ui/window/virtual_display.h"
#include "platform/ui/window/window_host.h"

namespace ui {
namespace {

// Three buttons in a row; Return on one counts its presses.
struct KeyScreen {
    // Both values feed the text under the buttons, so one string tells which button was pressed
    // last and how many presses there were in all.
    State<int> presses{0};
    State<std::string> last{std::string("none")};
    AnyView body() const {
        std::vector<AnyView> buttons;
        // Each handler keeps its own copy of the name, because the loop variable is gone by the
        // time a press runs it.
        for (std::string name : {"One", "Two", "Three"})
            buttons.push_back(
                buttonStyle(Button(
                                [this, name] {
                                    // The three buttons share one count: Return on Two and then a
                                    // click on One reads "pressed One 2".
                                    presses = *presses + 1;
                                    last = name;
                                },
                                AnyView(Text(name)
                                            .font(Font::title())
                                            .frame(160, 90)
                                            .background(Color::rgb(0.2, 0.4, 0.9), RoundedRectangle(12)))),
                            plainButtonStyle()));
        // The stack is centred on a black background that fills the window. The pixel test depends
        // on that black around the cards to tell a focused card from an unfocused one.
        return VStack(VStackOptions{HorizontalAlignment::center, 40.0},
                      {HStack(HStackOptions{VerticalAlignment::center, 60.0}, buttons),
                       Text("pressed " + *last + " " + std::to_string(*presses)).foregroundStyle(Color::white())})
            .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity})
            .background(Color::black());
    }
};

// Gives each test its own X server and points SDL at it through the environment. The variables
// must be set before a WindowHost is constructed, since the display is chosen when it is opened.
class WindowUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        std::string xvfb = VirtualDisplay::findXvfb();
        // A skip here, like a failed ASSERT below, returns from SetUp and keeps the test body from
        // running, so no window is opened on some other display.
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        ASSERT_TRUE(display_.start(xvfb)) << "Xvfb did not start";
        // The last argument replaces an inherited value, so a developer's own desktop session is
        // not used.
        setenv("DISPLAY", display_.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        unsetenv("WAYLAND_DISPLAY");
        // The test thread becomes the main thread before any window exists: it constructs the
        // window, and runUntil drives the executor from it.
        dispatch::mainExecutor().makeCurrentThreadMain();
    }
    // A fixture member outlives the locals of the test body, so the WindowHost is destroyed before
    // its display is.
    VirtualDisplay display_;
};

// Runs the loop until `done`; the loop sleeps in the window's event wait meanwhile.
bool runUntil(const std::function<bool()>& done) {
    // The limit of 20 seconds turns a condition that never comes true into a failed assertion
    // instead of a hung test run.
    return dispatch::mainExecutor().runUntil(done, std::chrono::seconds(20));
}

// A key pressed and released in the window, with Shift held around it when `shift`.
void sendKey(WindowHost& w, int sdlKeycode, unsigned long keysym, bool shift = false) {
#ifdef ORVANE_HAVE_XTEST
    (void)sdlKeycode;
    // This second connection goes to the server named by DISPLAY, so the key reaches the window
    // from outside, as a real keyboard's would.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Fake key events go to whichever window holds the input focus. The fixture starts no window
    // manager to hand it out, so it is set here.
    XSetInputFocus(d, static_cast<Window>(w.nativeWindowId()), RevertToParent, CurrentTime);
    // A keysym names a symbol, while XTest wants the key's code in the server's current keyboard
    // map.
    KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L), code = XKeysymToKeycode(d, keysym);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    // Shift is released after the key, so the key is pressed under the modifier and the next
    // sendKey starts with nothing held.
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, 0);
    XFlush(d);
    XCloseDisplay(d);
#else
    (void)w, (void)keysym;
    // Only the key-down is queued here, and Shift is a flag on the event rather than a key of its
    // own. SDL copies the event into its queue, so a local variable is enough.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sdlKeycode;
    if (shift) e.key.keysym.mod = KMOD_LSHIFT;
    SDL_PushEvent(&e);
#endif
}

// A click at a point of the window (window coordinates, points): the left button, or the right
// one when `secondary`.
void click(WindowHost& w, Point p, bool secondary = false) {
#ifdef ORVANE_HAVE_XTEST
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int rx = 0, ry = 0;
    Window child;
    double s = w.scale();
    // The point is turned into window pixels and then into a position on the root window, which
    // the motion event needs. At scale 2, point (100, 50) becomes pixel (200, 100), plus the
    // window's own offset on the screen.
    XTranslateCoordinates(d, static_cast<Window>(w.nativeWindowId()), DefaultRootWindow(d), static_cast<int>(p.x * s),
                          static_cast<int>(p.y * s), &rx, &ry, &child);
    // Button events carry no position, so the pointer has to be moved first. Screen -1 means the
    // one the pointer is already on.
    XTestFakeMotionEvent(d, -1, rx, ry, 0);
    // X numbers the buttons 1 for left, 2 for middle and 3 for right.
    const unsigned button = secondary ? 3 : 1;
    XTestFakeButtonEvent(d, button, True, 0);
    XTestFakeButtonEvent(d, button, False, 0);
    XFlush(d);
    XCloseDisplay(d);
#else
    (void)w;
    // Press and release are both queued to make a whole click. The coordinates stay in points,
    // with no scale applied, unlike the X path.
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = secondary ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
        e.button.x = static_cast<int>(p.x);
        e.button.y = static_cast<int>(p.y);
        SDL_PushEvent(&e);
    }
#endif
}

// The context-menu key, Shift+F10 and a right click open a view's context menu; the menu's keys
// work in the window as in the headless host.
TEST_F(WindowUnderXvfb, TheMenuKeyShiftF10AndARightClickOpenContextMenus) {
    // Each menu item writes its own string, so the text proves both whose menu was open and which
    // item ran.
    struct Screen {
        State<std::string> last{std::string("none")};
        AnyView body() const {
            std::vector<AnyView> rows;
            for (std::string name : {"One", "Two"})
                rows.push_back(contextMenu(
                    buttonStyle(Button([] {}, AnyView(Text(name).frame(200, 80).background(Color::rgb(0.2, 0.4, 0.9)))),
                                plainButtonStyle()),
                    {Button("Pin " + name, [this, name] { last = "pin " + name; }),
                     Button("Drop " + name, [this, name] { last = "drop " + name; })}));
            rows.push_back(Text("last " + *last).foregroundStyle(Color::white()));
            return VStack(VStackOptions{HorizontalAlignment::center, 30.0}, rows)
                .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity})
                .background(Color::black());
        }
    };
    WindowHost::Options o;
    o.size = {600, 400};
    WindowHost window(AnyView(Screen{}), o);
    ASSERT_TRUE(runUntil([&] { return window.framesShown() >= 1; }));
    HostCore& core = window.core();
    // Searches the tree again on each call instead of keeping a node, since menus add and remove
    // buttons. It gives nullptr when no button has the label, which the waits below use as "not
    // there yet".
    auto button = [&](const std::string& label) {
        return findNode(*core.root(), [&](const Node& n) {
            return n.view().name() == "Button" && labelOf(const_cast<Node&>(n)) == label;
        });
    };
    // Looks only at the last presentation, and tests for an empty list first because back() needs
    // an element.
    auto menuOpen = [&] {
        auto ps = core.presentations();
        return !ps.empty() && ps.back().kind == PresentationInfo::Kind::menu;
    };
    auto shows = [&](const std::string& text) {
        return findNode(*core.root(), [&](const Node& n) {
                   return n.view().name() == "Text" && textsIn(const_cast<Node&>(n)) == std::vector<std::string>{text};
               }) != nullptr;
    };
    ASSERT_NE(button("One"), nullptr);
    core.focus(button("One"));

    // The two codes name the same key: the SDL build uses the first, the XTEST build the second.
    sendKey(window, 0x40000065 /* SDLK_APPLICATION */, 0xff67 /* XK_Menu */);
    ASSERT_TRUE(runUntil(menuOpen)) << "the Menu key opened nothing";
    // Opening by key must also focus the first item. Waiting for that keeps the Down key from
    // arriving while focus is still outside the menu.
    ASSERT_TRUE(runUntil([&] { return core.focusedNode() == button("Pin One"); }));
    sendKey(window, 0x40000051 /* SDLK_DOWN */, 0xff54 /* XK_Down */);
    ASSERT_TRUE(runUntil([&] { return core.focusedNode() == button("Drop One"); }));
    sendKey(window, 0x0D /* SDLK_RETURN */, 0xff0d /* XK_Return */);
    ASSERT_TRUE(runUntil([&] { return shows("last drop One"); }));
    // Checked without a further wait: once the text shows the choice, the menu must already be
    // closed.
    EXPECT_FALSE(menuOpen());

    core.focus(button("Two"));
    sendKey(window, 0x40000043 /* SDLK_F10 */, 0xffc7 /* XK_F10 */, true);
    // The label is checked too, so a menu belonging to "One" would not pass.
    ASSERT_TRUE(runUntil([&] { return menuOpen() && button("Pin Two") != nullptr; })) << "Shift+F10 opened nothing";
    sendKey(window, 0x1B /* SDLK_ESCAPE */, 0xff1b /* XK_Escape */);
    ASSERT_TRUE(runUntil([&] { return !menuOpen(); }));

    // Focus was last given to "Two", so a menu for "One" shows that a right click goes by the
    // pointer and not by focus.
    click(window, button("One")->frame().center(), true);
    ASSERT_TRUE(runUntil([&] { return menuOpen() && button("Pin One") != nullptr; })) << "a right click opened nothing";
    // After opening by pointer the test sends an arrow key first, and that must land on the first
    // item.
    sendKey(window, 0x4000004F /* SDLK_RIGHT */, 0xff53 /* XK_Right */);
    ASSERT_TRUE(runUntil([&] { return core.focusedNode() == button("Pin One"); }));
    sendKey(window, 0x0D, 0xff0d);
    ASSERT_TRUE(runUntil([&] { return shows("last pin One"); }));
}

TEST_F(WindowUnderXvfb, KeysMoveFocusAndPressAndTheFrameShowsIt) {
    WindowHost::Options o;
    o.size = {800, 400};
    o.keepFrames = true;
    WindowHost window(AnyView(KeyScreen{}), o);
    ASSERT_TRUE(runUntil([&] { return window.framesShown() >= 1; }));
    HostCore& core = window.core();
    auto button = [&](const std::string& label) {
        return findNode(*core.root(), [&](const Node& n) {
            return n.view().name() == "Button" && labelOf(const_cast<Node&>(n)) == label;
        });
    };
    ASSERT_NE(button("One"), nullptr);
    core.focus(button("One"));
    // The count is read before the loop runs again, so the next frame counted is drawn with the
    // new focus.
    std::uint64_t before = window.framesShown();
    ASSERT_TRUE(runUntil([&] { return window.framesShown() > before; }));

    sendKey(window, 0x4000004F /* SDLK_RIGHT */, 0xff53 /* XK_Right */);
    ASSERT_TRUE(runUntil([&] { return core.focusedNode() == button("Two"); }));
    sendKey(window, 0x0D /* SDLK_RETURN */, 0xff0d /* XK_Return */);
    auto pressedText = [&] {
        return findNode(*core.root(), [](const Node& n) {
            return n.view().name() == "Text" &&
                   textsIn(const_cast<Node&>(n)) == std::vector<std::string>{"pressed Two 1"};
        });
    };
    ASSERT_TRUE(runUntil([&] { return pressedText() != nullptr; }));
    // The tree can hold the new text before it is on screen, so one more frame is awaited before
    // pixels are read.
    before = window.framesShown();
    ASSERT_TRUE(runUntil([&] { return window.framesShown() > before; }));

    // The frame read back from the window shows the focus on "Two": the focused card is drawn
    // larger than its frame, so just above it is blue, while above "One" it is black.
    auto frame = window.lastFrame();
    ASSERT_TRUE(frame);
    double s = window.scale();
    ASSERT_EQ(frame->width, static_cast<int>(800 * s));
    std::filesystem::create_directories(ORVANE_PICTURES_DIR);
    EXPECT_TRUE(frame->writePNG(ORVANE_PICTURES_DIR "/window_keys.png"));
    Rect two = button("Two")->frame(), one = button("One")->frame();
    // Samples 3 points above the middle of the layout frame, in pixels: with a top edge at 120 and
    // scale 2, row 234. The frame is the layout rectangle and does not include the enlargement on
    // focus.
    auto above = [&](const Rect& r) {
        return frame->at(static_cast<int>(r.midX() * s), static_cast<int>((r.minY() - 3) * s));
    };
    // The card's blue is 0.9 of 255, about 230, and the background is 0, so both limits leave room
    // for blended edge pixels.
    EXPECT_GT(above(two).b, 120);
    EXPECT_LT(above(one).b, 30);

    // A click on "One" presses it.
    click(window, button("One")->frame().center());
    ASSERT_TRUE(runUntil([&] {
        return findNode(*core.root(), [](const Node& n) {
                   return n.view().name() == "Text" &&
                          textsIn(const_cast<Node&>(n)) == std::vector<std::string>{"pressed One 2"};
               }) != nullptr;
    }));

    // Escape and arrows past the end leave things working; the window closes cleanly.
    sendKey(window, 0x1B /* SDLK_ESCAPE */, 0xff1b /* XK_Escape */);
    // Three is two steps from One and one step from Two, so at least one of these presses runs
    // past the end.
    sendKey(window, 0x4000004F, 0xff53);
    sendKey(window, 0x4000004F, 0xff53);
    sendKey(window, 0x4000004F, 0xff53);
    ASSERT_TRUE(runUntil([&] { return core.focusedNode() == button("Three"); }));
}

// A video surface's frames reach the window as textures: a frame of a known colour shows at
// the surface's place, letterboxed by its gravity.
TEST_F(WindowUnderXvfb, VideoFramesShowUnderTheInterface) {
    auto feed = std::make_shared<VideoFeed>();
    WindowHost::Options o;
    o.size = {400, 300};
    o.keepFrames = true;
    WindowHost window(VStack({VideoSurface(feed, VideoGravity::resizeAspect).frame(400, 200),
                              Text("Now playing").foregroundStyle(Color::white())}),
                      o);
    ASSERT_TRUE(runUntil([&] { return window.framesShown() >= 1; }));
    // A 64 x 64 frame of Y 150, U 44, V 21 (close to RGB 0, 200, 0) in each layout the player
    // may hand over; RGBA carries that green directly.
    auto make = [](VideoPixelFormat format, double pts) {
        VideoFrame f = VideoFrame::allocate(format, 64, 64, pts);
        switch (format) {
            case VideoPixelFormat::i420:
                std::memset(f.plane(0), 150, f.planeSize(0));
                std::memset(f.plane(1), 44, f.planeSize(1));
                std::memset(f.plane(2), 21, f.planeSize(2));
                break;
            case VideoPixelFormat::nv12:
                std::memset(f.plane(0), 150, f.planeSize(0));
                // NV12 has a single chroma plane where U and V bytes alternate: even offsets hold
                // U, odd ones V.
                for (std::size_t i = 0; i < f.planeSize(1); i += 2) f.plane(1)[i] = 44, f.plane(1)[i + 1] = 21;
                break;
            case VideoPixelFormat::p010: {
                // 16-bit little-endian words, the 10-bit value in the high bits.
                auto put = [](std::uint8_t* p, int v8) {
                    // For 150 the 10-bit value is 600, and shifted into the high bits it is 38400,
                    // or 0x9600, stored as bytes 0x00 and 0x96.
                    std::uint16_t w = static_cast<std::uint16_t>((v8 << 2) << 6);
                    p[0] = w & 0xFF, p[1] = w >> 8;
                };
                for (std::size_t i = 0; i < f.planeSize(0); i += 2) put(f.plane(0) + i, 150);
                // A step of 4 bytes covers one pair: a U word, then a V word.
                for (std::size_t i = 0; i < f.planeSize(1); i += 4)
                    put(f.plane(1) + i, 44), put(f.plane(1) + i + 2, 21);
                break;
            }
            case VideoPixelFormat::rgba:
                for (std::size_t i = 0; i < f.planeSize(0); i += 4)
                    f.plane(0)[i] = 0, f.plane(0)[i + 1] = 200, f.plane(0)[i + 2] = 0, f.plane(0)[i + 3] = 255;
                break;
        }
        return f;
    };
    double pts = 0;
    for (VideoPixelFormat format :
         {VideoPixelFormat::nv12, VideoPixelFormat::p010, VideoPixelFormat::rgba, VideoPixelFormat::i420}) {
        std::uint64_t shownBefore = window.framesShown();
        // The frame is pushed from another thread, as a player would do it. The join comes before
        // the loop runs, so pts is not touched by two threads at once.
        std::thread player([&] { feed->push(make(format, pts += 1)); });
        player.join();
        ASSERT_TRUE(runUntil([&] { return window.framesShown() > shownBefore; }));
        auto f = window.lastFrame();
        ASSERT_TRUE(f);
        double sc = window.scale();
        auto c = f->at(static_cast<int>(200 * sc), static_cast<int>(100 * sc));
        // The limits are loose because converting YUV to RGB rounds. The printed number tells
        // which layout failed.
        EXPECT_GT(c.g, 150) << static_cast<int>(format);
        EXPECT_LT(c.r, 60) << static_cast<int>(format);
    }
    auto frame = window.lastFrame();
    ASSERT_TRUE(frame);
    double s = window.scale();
    // The square picture in a 400 x 200 surface: 200 x 200 in the middle, black bars beside.
    EXPECT_TRUE(frame->writePNG(ORVANE_PICTURES_DIR "/window_video.png"));
    auto mid = frame->at(static_cast<int>(200 * s), static_cast<int>(100 * s));
    EXPECT_GT(mid.g, 150);
    EXPECT_LT(mid.r, 60);
    // Each bar is (400 - 200) / 2 = 100 points wide, so x = 40 lies well inside the left one.
    auto bar = frame->at(static_cast<int>(40 * s), static_cast<int>(100 * s));
    EXPECT_LT(bar.g, 20);
}

// An animated change is drawn frame by frame on the dispatch clock: half way through a one-second
// fade the window shows half the colour, at the end all of it.
TEST_F(WindowUnderXvfb, AnimationsRunOnTheDispatchClock) {
    // Time now moves only through advance(). The clock is declared before the window so that it is
    // in place for the first frame and is destroyed after the window.
    dispatch::ScopedVirtualClock clock;
    struct Screen {
        State<bool> lit{false};
        AnyView body() const {
            // White over black makes the red channel a direct reading of the opacity: 0 gives 0,
            // 0.5 about 128, 1 gives 255.
            AnyView square = ColorView(Color::white()).frame(200, 200).opacity(*lit ? 1 : 0);
            // The button lies over the point sampled below, so it is almost transparent, yet it
            // can still take focus and be pressed.
            return ZStack(
                {ColorView(Color::black()), animation(square, Animation::linear(1), *lit),
                 buttonStyle(Button("Light", [this] { lit = true; }), plainButtonStyle()).frame(20, 20).opacity(0.01)});
        }
    };
    WindowHost::Options o;
    o.size = {300, 300};
    o.keepFrames = true;
    WindowHost window(AnyView(Screen{}), o);
    ASSERT_TRUE(runUntil([&] { return window.framesShown() >= 1; }));
    HostCore& core = window.core();
    core.focus(findNode(*core.root(), [](const Node& n) { return n.view().name() == "Button"; }));
    sendKey(window, 0x0D, 0xff0d);
    auto centre = [&] {
        auto f = window.lastFrame();
        double s = window.scale();
        return f ? f->at(static_cast<int>(150 * s), static_cast<int>(150 * s)).r : -1;
    };
    // True once an update carrying an animation has been applied, which marks that the key press
    // has reached the tree.
    auto animated = [&] {
        for (auto& c : core.changes())
            if (c.transaction.animation) return true;
        return false;
    };
    ASSERT_TRUE(runUntil(animated));
    // The clock has not moved since the press, so the next frame shows the fade at its very start.
    std::uint64_t pressed = window.framesShown();
    ASSERT_TRUE(runUntil([&] { return window.framesShown() > pressed; }));
    EXPECT_LT(centre(), 10);  // the first frame of the fade
    std::uint64_t before = window.framesShown();
    // 500 ms of a linear 1000 ms fade is half way: 0.5 * 255 = 127.5, within the 12 allowed around
    // 128.
    clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(runUntil([&] { return window.framesShown() > before; }));
    EXPECT_NEAR(centre(), 128, 12);
    before = window.framesShown();
    // The total is now 1100 ms, past the end of the fade, so the value must have stopped at
    // exactly full white.
    clock.advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(runUntil([&] { return window.framesShown() > before; }));
    EXPECT_EQ(centre(), 255);
}

#ifdef ORVANE_HAVE_XTEST
// The window is resizable: when the window system gives it a new size, the tree is laid out again
// at that size and the next frame has it.
TEST_F(WindowUnderXvfb, FollowsAResize) {
    WindowHost::Options o;
    o.size = {400, 300};
    o.keepFrames = true;
    WindowHost window(ZStack({ColorView(Color::black()), Text("Resize me").foregroundStyle(Color::white())}), o);
    ASSERT_TRUE(runUntil([&] { return window.framesShown() >= 1; }));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // The request comes from another client, as a window manager's would, so the host can learn of
    // it only through window events.
    XResizeWindow(d, static_cast<Window>(window.nativeWindowId()), 640, 360);
    XFlush(d);
    XCloseDisplay(d);
    // Waits for both the drawn frame and the size used for layout, so that the position checked
    // below belongs to the new size.
    ASSERT_TRUE(runUntil([&] {
        auto f = window.lastFrame();
        return f && f->width == static_cast<int>(640 * window.scale()) &&
               window.core().options().size == Size{640, 360};
    }));
    auto* text = findNode(*window.core().root(), [](const Node& n) { return n.view().name() == "Text"; });
    ASSERT_NE(text, nullptr);
    EXPECT_NEAR(text->frame().midX(), 320, 1);  // centred in the new width
}
#endif

TEST(VideoSurfaceHeadless, HandsFramesToTheSinkAtTheGravityRect) {
    auto feed = std::make_shared<VideoFeed>();
    // The spacer takes the remaining height and the insets are zero, so the surface sits at the
    // top, exactly at (0, 0, 320, 180).
    HeadlessHost host(VStack({VideoSurface(feed, VideoGravity::resizeAspectFill).frame(320, 180), Spacer()}),
                      HeadlessHost::Options{{320, 400}, EdgeInsets{}});
    host.drain();
    RecordingVideoSink sink;
    // The feed is still empty, so nothing may be delivered.
    EXPECT_EQ(deliverVideoFrames(host.core(), sink), 0u);
    feed->push(VideoFrame::allocate(VideoPixelFormat::nv12, 100, 100, 2.5));
    EXPECT_EQ(deliverVideoFrames(host.core(), sink), 1u);
    ASSERT_EQ(sink.deliveries.size(), 1u);
    EXPECT_EQ(sink.deliveries[0].frame.pts, 2.5);
    EXPECT_EQ(sink.deliveries[0].clip, Rect(0, 0, 320, 180));
    // Filling takes the larger ratio, 320 / 100 = 3.2, so the picture is 320 x 320 and starts at y
    // = (180 - 320) / 2 = -70. The clip stays the surface's own rectangle and cuts off the
    // overhang.
    EXPECT_EQ(sink.deliveries[0].destination, Rect(0, -70, 320, 320));  // fill: square over a 16:9 box

    // Gravity table, from the frame's and picture's sizes worked out by hand.
    struct Case {
        VideoGravity g;
        Size video;
        Rect expect;
    } cases[] = {
        {VideoGravity::resizeAspect, {1920, 1080}, Rect(0, 0, 320, 180)},
        {VideoGravity::resizeAspect, {1000, 1000}, Rect(70, 0, 180, 180)},
        {VideoGravity::resizeAspectFill, {1000, 2000}, Rect(0, -230, 320, 640)},
        {VideoGravity::resize, {1000, 2000}, Rect(0, 0, 320, 180)},
    };
    // Fitting uses the smaller ratio: 1000 x 1000 scales by 0.18 to 180 x 180, with x = (320 -
    // 180) / 2 = 70. Filling uses the larger: 1000 x 2000 scales by 0.32 to 320 x 640, with y =
    // (180 - 640) / 2 = -230. Plain resize ignores the video's shape and takes the whole box.
    for (auto& c : cases) EXPECT_EQ(videoRect(Rect(0, 0, 320, 180), c.video, c.g), c.expect);
}

}  // namespace
}  // namespace ui
