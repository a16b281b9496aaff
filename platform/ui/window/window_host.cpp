/*
 * Shows a tree of views in an SDL window and drives it from the main executor's loop. The
 * constructor installs a waiter on that executor. Whenever the loop has nothing to run, the waiter
 * first lets the window draw if something changed, then sleeps for SDL events and hands them to
 * the window as touches, keys, scrolls or text. Jobs, video frames and the animation timer do not
 * draw by themselves: they set a flag or change the core, and the next wait turns that into one
 * frame. In a frame the videos go down first and the UI, painted on a transparent canvas, is
 * blended over them.
 */
#include "platform/ui/window/window_host.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/run_loop_waiter.h"
#include "platform/oslog/logger.h"
#include "platform/ui/controls.h"
#include "platform/ui/focus.h"
#include "platform/ui/gestures.h"
#include "platform/ui/host.h"
#include "platform/ui/render/canvas.h"
#include "platform/ui/render/pango_text_measurer.h"
#include "platform/ui/video/video_surface.h"

namespace ui {

namespace {

const oslog::Logger& log() {
    static const oslog::Logger l("orvane.ui", "window");
    return l;
}

// Sleeps in SDL's event wait. Jobs queued from other threads wake it with a user event; only one
// wake event is in SDL's queue at a time, so a burst of jobs does not flood it.
class EventWaiter final : public dispatch::RunLoopWaiter {
public:
    EventWaiter(Uint32 wakeType, WindowHost::Impl* host) : wakeType_(wakeType), host_(host) {}
    void wait(std::optional<std::chrono::steady_clock::time_point> deadline) override;
    void wake() override {
        if (pending_.exchange(true)) return;
        SDL_Event e{};
        e.type = wakeType_;
        SDL_PushEvent(&e);
    }
    // Called before the window's state is destroyed, because others may still hold this waiter.
    // With a null host, wait still sleeps and drains events but draws and delivers nothing.
    void detach() { host_ = nullptr; }

private:
    Uint32 wakeType_;
    WindowHost::Impl* host_;
    // True from the push of a wake event until wait takes it off SDL's queue. The exchange in wake
    // lets just the first of several concurrent callers push.
    std::atomic<bool> pending_{false};
};

}  // namespace

// The window's state and the work done with it. The destructor also runs when the constructor
// throws halfway, so each SDL pointer stays null until its object exists.
struct WindowHost::Impl {
    Options options;
    std::shared_ptr<HostCore> core;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* uiTexture = nullptr;
    int textureW = 0, textureH = 0;
    render::Canvas canvas{{1, 1}, 1};
    // Shared with the executor and, weakly, with the feed callbacks, so a late callback finds
    // either a live waiter or nothing.
    std::shared_ptr<EventWaiter> waiter;
    Uint32 wakeType = 0;
    // Shared because each feed callback keeps its own reference: setting the flag stays valid even
    // if this struct is gone.
    std::shared_ptr<std::atomic<bool>> videoArrived = std::make_shared<std::atomic<bool>>(false);
    // Feeds that already have our callback. Weak, so that the window does not keep a feed alive
    // after its view is gone; the destructor uses the list to take the callbacks off again.
    std::vector<std::weak_ptr<VideoFeed>> hookedFeeds;
    // While an animation runs, a timer on the dispatch clock asks for the next frame.
    std::shared_ptr<std::atomic<bool>> frameDue = std::make_shared<std::atomic<bool>>(false);
    dispatch::TimerHandle frameTimer;
    // Counts of the core as of the last frame drawn. The starting value is the largest possible
    // one, so the first idle sees a change.
    std::uint64_t lastUpdate = ~0ULL, lastLayout = ~0ULL;
    bool presentNeeded = true;
    bool mouseDown = false;
    bool textInput = false;
    std::uint64_t frames = 0;
    std::optional<render::Picture> last;
    bool premultipliedBlend = false;

    // One texture per video surface on screen, in tree order.
    struct VideoTexture {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;
        Uint32 format = 0;
        // Compared with the next frame's pointer to spot a repeated frame; it is not read through,
        // as the pixels may be gone by then.
        const void* planes = nullptr;
        double pts = -1;
    };
    std::vector<VideoTexture> videos;
    std::vector<std::uint8_t> scratch;

    // Textures belong to the renderer and the renderer to the window, so they go in that order.
    // Destroying the renderer first would free its textures and leave these pointers dangling.
    ~Impl() {
        for (auto& v : videos)
            if (v.texture) SDL_DestroyTexture(v.texture);
        if (uiTexture) SDL_DestroyTexture(uiTexture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }

    // In window units, which are also the units of layout and of mouse events; pixels come in only
    // through pixelScale.
    Size windowSize() const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return {double(w), double(h)};
    }
    // Output pixels per window unit: a window 800 wide with an output 1600 wide gives 2. A window
    // of zero width gives 1, which avoids dividing by zero.
    double pixelScale() const {
        int w = 0, h = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetRendererOutputSize(renderer, &dw, &dh);
        return w > 0 ? double(dw) / w : 1;
    }

    // ---- input

    void key(Key k) {
        // Pending changes are applied first, so the key acts on the tree and focus as they are now
        // and not as last drawn.
        core->updateNow();
        handleKey(*core, k);
    }

    bool focusedTakesText() {
        Node* f = core->focusedNode();
        return f && dynamic_cast<const TextInput*>(&f->view());
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                dispatch::mainExecutor().stop();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) {
                    core->resize(windowSize(), EdgeInsets{});
                    presentNeeded = true;
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    // The tree has not changed, but the window system asks for the contents again,
                    // so idle must draw regardless of the counts.
                    presentNeeded = true;
                } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    dispatch::mainExecutor().stop();
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    // The press is hit-tested against an up-to-date layout. The position needs no
                    // scaling, since events and layout share window units.
                    core->updateNow();
                    mouseDown = true;
                    core->input().touchDown({double(e.button.x), double(e.button.y)});
                } else if (e.button.button == SDL_BUTTON_RIGHT && !mouseDown) {
                    // A right click is the desktop's long press: the clicked view's context menu.
                    core->updateNow();
                    core->input().secondaryClick({double(e.button.x), double(e.button.y)});
                }
                break;
            // Motion counts as a touch just while the left button is held; plain hovering is
            // ignored.
            case SDL_MOUSEMOTION:
                if (mouseDown) core->input().touchMove({double(e.motion.x), double(e.motion.y)});
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && mouseDown) {
                    mouseDown = false;
                    core->input().touchUp({double(e.button.x), double(e.button.y)});
                }
                break;
            case SDL_MOUSEWHEEL: {
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                core->updateNow();
                // The innermost scrollable view under the pointer takes the scroll: the walk
                // starts at the hit node, climbs through its parents and stops at the first match.
                // If none is found the wheel does nothing.
                for (Node* n = core->input().hitTest({double(mx), double(my)}); n; n = n->parent())
                    if (auto* s = dynamic_cast<const ScrollTarget*>(&n->view())) {
                        // One notch of the wheel moves three lines of about 40 points... as desktops do.
                        double dx = -e.wheel.preciseX * 40, dy = -e.wheel.preciseY * 40;
                        // A flipped direction means the system has already reversed the values, as
                        // with natural scrolling, so they are turned back here. Unflipped, a
                        // vertical value of -1 becomes a scroll of +40.
                        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
                        s->scrollBy(*n, {dx, dy});
                        break;
                    }
                break;
            }
            case SDL_KEYDOWN:
                switch (e.key.keysym.sym) {
                    case SDLK_UP:
                        key(Key::up);
                        break;
                    case SDLK_DOWN:
                        key(Key::down);
                        break;
                    case SDLK_LEFT:
                        key(Key::left);
                        break;
                    case SDLK_RIGHT:
                        key(Key::right);
                        break;
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER:
                        key(Key::returnKey);
                        break;
                    case SDLK_ESCAPE:
                        key(Key::escape);
                        break;
                    case SDLK_AC_BACK:
                        key(Key::menu);
                        break;
                    case SDLK_BACKSPACE:
                        key(Key::backspace);
                        break;
                    case SDLK_TAB:
                        key(Key::tab);
                        break;
                    case SDLK_APPLICATION:  // the context-menu key (X11's Menu)
                    case SDLK_MENU:
                        key(Key::contextMenu);
                        break;
                    case SDLK_F10:
                        // Shift+F10 is the common keyboard shortcut for a context menu; F10 alone
                        // is ignored.
                        if (e.key.keysym.mod & KMOD_SHIFT) key(Key::contextMenu);
                        break;
                    case SDLK_SPACE:
                        // In a text field the space arrives as typed text.
                        if (!focusedTakesText()) key(Key::space);
                        break;
                    default:
                        break;
                }
                break;
            case SDL_TEXTINPUT: {
                core->updateNow();
                // The text is UTF-8 and can hold several characters at once, for example from an
                // IME. Without a focused text field it is dropped.
                if (Node* f = core->focusedNode())
                    if (auto* t = dynamic_cast<const TextInput*>(&f->view())) t->insert(*f, e.text.text);
                break;
            }
            default:
                break;
        }
    }

    // Text input (and the IME) is on while a text field has focus, placed at the field.
    void syncTextInput() {
        Node* f = core->focusedNode();
        bool want = f && dynamic_cast<const TextInput*>(&f->view());
        if (want) {
            SDL_Rect r{static_cast<int>(f->frame().minX()), static_cast<int>(f->frame().minY()),
                       static_cast<int>(f->frame().width()), static_cast<int>(f->frame().height())};
            SDL_SetTextInputRect(&r);
        }
        if (want == textInput) return;
        textInput = want;
        if (want)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }

    // ---- drawing

    void hookFeeds() {
        std::function<void(Node&)> walk = [&](Node& n) {
            if (auto* v = dynamic_cast<const VideoSurfaceImpl*>(&n.view()); v && v->feed) {
                bool known = false;
                // An expired entry locks to null and so cannot match, since the feed compared here
                // is not null.
                for (auto& w : hookedFeeds)
                    if (w.lock() == v->feed) known = true;
                if (!known) {
                    hookedFeeds.push_back(v->feed);
                    std::weak_ptr<EventWaiter> wk = waiter;
                    auto flag = videoArrived;
                    v->feed->setOnFrame([wk, flag] {
                        // The flag is set before the wake, so the idle that the wake leads to is
                        // sure to see it.
                        flag->store(true);
                        if (auto w = wk.lock()) w->wake();
                    });
                }
            }
            for (auto& c : n.children()) walk(*c);
        };
        for (Node* r : core->layoutRoots()) walk(*r);
    }

    // Gathers the frames to show with their destination and clip rectangles, so that draw can size
    // the texture list before it uploads anything.
    struct Collect final : VideoSink {
        std::vector<RecordingVideoSink::Delivery> out;
        void present(const VideoFrame& f, const Rect& d, const Rect& c) override { out.push_back({f, d, c}); }
    };

    static Uint32 sdlFormat(VideoPixelFormat f) {
        switch (f) {
            case VideoPixelFormat::nv12:
            case VideoPixelFormat::p010:
                // The 10-bit format shares the 8-bit texture type because upload narrows its
                // samples.
                return SDL_PIXELFORMAT_NV12;
            case VideoPixelFormat::i420:
                return SDL_PIXELFORMAT_IYUV;
            case VideoPixelFormat::rgba:
                return SDL_PIXELFORMAT_ABGR8888;  // bytes R, G, B, A
        }
        return SDL_PIXELFORMAT_NV12;
    }

    // Brings one texture up to date with a frame. It is recreated when size or format changes, and
    // the copy is skipped when plane pointer and timestamp both match the last upload, so
    // redrawing the UI over a paused video costs no upload.
    void upload(VideoTexture& t, const VideoFrame& f) {
        Uint32 fmt = sdlFormat(f.format);
        if (!t.texture || t.width != f.width || t.height != f.height || t.format != fmt) {
            if (t.texture) SDL_DestroyTexture(t.texture);
            t.texture = SDL_CreateTexture(renderer, fmt, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
            t.width = f.width, t.height = f.height, t.format = fmt;
            // The new texture is empty, so the remembered pointer is cleared to force an upload
            // even if the frame is the same one.
            t.planes = nullptr;
        }
        if (!t.texture || (t.planes == f.planes[0] && t.pts == f.pts)) return;
        t.planes = f.planes[0];
        t.pts = f.pts;
        switch (f.format) {
            case VideoPixelFormat::nv12:
                SDL_UpdateNVTexture(t.texture, nullptr, f.planes[0], f.strides[0], f.planes[1], f.strides[1]);
                break;
            case VideoPixelFormat::i420:
                SDL_UpdateYUVTexture(t.texture, nullptr, f.planes[0], f.strides[0], f.planes[1], f.strides[1],
                                     f.planes[2], f.strides[2]);
                break;
            case VideoPixelFormat::rgba:
                SDL_UpdateTexture(t.texture, nullptr, f.planes[0], f.strides[0]);
                break;
            case VideoPixelFormat::p010: {
                // SDL 2.26 has no 10-bit YUV texture: keep each sample's high byte (NV12 layout,
                // still YUV; the colour conversion stays with SDL).
                int w = f.width, h = f.height, ch = (h + 1) / 2, cw2 = ((w + 1) / 2) * 2;
                scratch.resize(static_cast<std::size_t>(w) * h + static_cast<std::size_t>(cw2) * ch);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        scratch[static_cast<std::size_t>(y) * w + x] = f.planes[0][y * f.strides[0] + 2 * x + 1];
                std::uint8_t* uv = scratch.data() + static_cast<std::size_t>(w) * h;
                for (int y = 0; y < ch; ++y)
                    for (int x = 0; x < cw2; ++x)
                        uv[static_cast<std::size_t>(y) * cw2 + x] = f.planes[1][y * f.strides[1] + 2 * x + 1];
                SDL_UpdateNVTexture(t.texture, nullptr, scratch.data(), w, uv, cw2);
                break;
            }
        }
    }

    // Must run after canvas.resize and before canvas.draw: it takes its size from the canvas, and
    // a new texture has no contents, so the canvas is invalidated to be painted afresh.
    void ensureUITexture() {
        int pw = canvas.pixelWidth(), ph = canvas.pixelHeight();
        if (uiTexture && pw == textureW && ph == textureH) return;
        if (uiTexture) SDL_DestroyTexture(uiTexture);
        uiTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
        textureW = pw, textureH = ph;
        // The canvas's pixels are premultiplied; SDL's plain blending expects them not to be.
        SDL_BlendMode pre = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                       SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                                       SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
        // A half-transparent white pixel is stored as 128 with alpha 128. Over black, this mode
        // gives 128, while plain blending would multiply by alpha again and give about 64. A
        // renderer that does not support custom modes makes the call fail, and plain blending is
        // used instead.
        premultipliedBlend = SDL_SetTextureBlendMode(uiTexture, pre) == 0;
        if (!premultipliedBlend) SDL_SetTextureBlendMode(uiTexture, SDL_BLENDMODE_BLEND);
        canvas.invalidate();
    }

    // Called whenever the loop goes idle: draws a frame if anything changed since the last one.
    void idle() {
        if (core->needsUpdate()) core->updateNow();
        syncTextInput();
        // Both flags are taken and cleared before drawing, so a video frame that arrives during
        // the draw raises its flag again and gets a draw of its own. Both exchanges must stay
        // ahead of the early return.
        bool video = videoArrived->exchange(false);
        if (frameDue->exchange(false)) presentNeeded = true;
        bool changed = core->updateCount() != lastUpdate || core->layoutPass() != lastLayout;
        if (!changed && !video && !presentNeeded) return;
        lastUpdate = core->updateCount();
        lastLayout = core->layoutPass();
        presentNeeded = false;
        draw();
    }

    // Order matters here: canvas size, then texture, then UI pixels, then videos, then the UI on
    // top, then presenting.
    void draw() {
        canvas.resize(windowSize(), pixelScale());
        ensureUITexture();
        render::PixelRect r = canvas.draw(*core);
        if (!r.empty()) {
            SDL_Rect rect{r.x, r.y, r.width, r.height};
            const auto* base = reinterpret_cast<const std::uint8_t*>(canvas.pixels());
            // Just the changed rectangle is copied. Its first byte lies r.y rows down and r.x
            // pixels of 4 bytes along; the canvas stride stays the row pitch because the source is
            // the full canvas.
            SDL_UpdateTexture(uiTexture, &rect, base + static_cast<std::size_t>(r.y) * canvas.stride() + r.x * 4,
                              canvas.stride());
        }
        // Hooked before the frames are collected, so one that arrives in between still raises the
        // flag and leads to another draw.
        hookFeeds();
        Collect shown;
        deliverVideoFrames(*core, shown);
        // The list grows but does not shrink, so a video that comes back into the same slot can
        // reuse its texture. Slots go by tree order; if the order changes, the pointer and
        // timestamp check in upload notices the different frame.
        if (videos.size() < shown.out.size()) videos.resize(shown.out.size());
        Color bg = options.background;
        SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(bg.r * 255), static_cast<Uint8>(bg.g * 255),
                               static_cast<Uint8>(bg.b * 255), 255);
        SDL_RenderClear(renderer);
        // Video rectangles come in layout units and the renderer works in pixels: at scale 2, an x
        // of 100 becomes 200.
        double s = canvas.scale();
        for (std::size_t i = 0; i < shown.out.size(); ++i) {
            auto& d = shown.out[i];
            upload(videos[i], d.frame);
            if (!videos[i].texture) continue;
            SDL_Rect clip{static_cast<int>(d.clip.minX() * s), static_cast<int>(d.clip.minY() * s),
                          static_cast<int>(d.clip.width() * s), static_cast<int>(d.clip.height() * s)};
            SDL_FRect dest{float(d.destination.minX() * s), float(d.destination.minY() * s),
                           float(d.destination.width() * s), float(d.destination.height() * s)};
            SDL_RenderSetClipRect(renderer, &clip);
            SDL_RenderCopyF(renderer, videos[i].texture, nullptr, &dest);
            // The clip is lifted again, or it would also cut the UI drawn after the videos.
            SDL_RenderSetClipRect(renderer, nullptr);
        }
        // Covers the whole output. Videos show through wherever the canvas was left transparent.
        SDL_RenderCopy(renderer, uiTexture, nullptr, nullptr);
        if (options.keepFrames) {
            int w = 0, h = 0;
            // Read back before presenting, because the back buffer's contents are undefined
            // afterwards. If reading fails, the previous picture stays in last.
            SDL_GetRendererOutputSize(renderer, &w, &h);
            render::Picture p;
            p.width = w, p.height = h;
            p.pixels.resize(static_cast<std::size_t>(w) * h);
            if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, p.pixels.data(), w * 4) == 0)
                last = std::move(p);
        }
        SDL_RenderPresent(renderer);
        ++frames;
        // One timer at a time: a draw caused by input during an animation does not start a second
        // one. The timer sets frameDue on the main executor, the next idle draws, and that draw
        // schedules the next frame if the canvas is still animating.
        if (canvas.isAnimating() && !frameTimer.isPending()) {
            auto due = frameDue;
            frameTimer = dispatch::clock().schedule(dispatch::clock().now() + std::chrono::milliseconds(16),
                                                    dispatch::mainExecutor(), [due] { due->store(true); });
        }
    }
};

namespace {
void EventWaiter::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    // Drawing comes before sleeping, so changes made by the jobs that just ran are on screen while
    // the loop waits.
    if (host_) host_->idle();
    int timeout = -1;
    if (deadline) {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
        // A deadline already past gives 0, which polls without sleeping; one further off than an
        // hour is cut to 3,600,000 ms, which also keeps the value within an int. An early return
        // is possible, so the caller must check its deadline again.
        timeout = static_cast<int>(std::clamp<long long>(ms, 0, 1000 * 60 * 60));
    }
    SDL_Event e;
    int got = timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout);
    while (got) {
        // Cleared when the event is taken, before the executor looks at its queue again: a job
        // queued later pushes a new wake event, and one queued earlier is found once wait returns.
        if (e.type == wakeType_)
            pending_.store(false);
        else if (host_)
            host_->handle(e);
        // The rest of the queue is emptied before returning, so a burst of mouse moves leads to
        // one redraw and not one for each event.
        got = SDL_PollEvent(&e);
    }
}
}  // namespace

WindowHost::WindowHost(AnyView root, Options options)
    : WindowHost(std::move(root), std::move(options), EnvironmentValues{}) {}

WindowHost::WindowHost(AnyView root, Options options, EnvironmentValues environment) : impl_(std::make_unique<Impl>()) {
    // Copied, not moved, because the options are still read below; the background and keepFrames
    // are needed for each draw.
    impl_->options = options;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw WindowError(std::string("cannot open a window: ") + SDL_GetError());
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
    impl_->window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         static_cast<int>(options.size.width), static_cast<int>(options.size.height), flags);
    if (!impl_->window) throw WindowError(std::string("cannot open a window: ") + SDL_GetError());
    impl_->renderer = SDL_CreateRenderer(impl_->window, -1, 0);
    if (!impl_->renderer) throw WindowError(std::string("cannot draw in the window: ") + SDL_GetError());
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(impl_->renderer, &info);
    log().info(std::string("Window renderer: ") + (info.name ? info.name : "?"));
    // SDL may turn text input on when video starts. It is turned off to agree with textInput,
    // which starts false, as syncTextInput calls SDL just on a change.
    SDL_StopTextInput();

    // Layout and drawing measure text alike.
    render::installPangoTextMeasurer();
    // The size is asked of the window, since the window system need not grant the one requested.
    impl_->core = std::make_shared<HostCore>(HostCore::Options{impl_->windowSize(), EdgeInsets{}});
    impl_->core->setRoot(std::move(root), std::move(environment));
    // Transparent, so that the videos drawn beneath the UI can be seen; the window's own
    // background is painted by draw.
    impl_->canvas.setBackground(Color::clear());
    // A private event type, by which wait tells its own wake events from input.
    impl_->wakeType = SDL_RegisterEvents(1);
    impl_->waiter = std::make_shared<EventWaiter>(impl_->wakeType, impl_.get());
    // Installed last, because the first wait draws at once and needs the core and canvas ready.
    dispatch::mainExecutor().setWaiter(impl_->waiter);
}

// First cuts the ties through which the timer, the executor and the feeds could still reach this
// window, then frees its state. SDL's video part is shut down after that, since the window and
// renderer must be destroyed while it is running.
WindowHost::~WindowHost() {
    impl_->frameTimer.cancel();
    dispatch::mainExecutor().setWaiter(nullptr);
    impl_->waiter->detach();
    for (auto& w : impl_->hookedFeeds)
        if (auto f = w.lock()) f->setOnFrame({});
    impl_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

HostCore& WindowHost::core() { return *impl_->core; }
void WindowHost::run() { dispatch::mainExecutor().run(); }
void WindowHost::stop() { dispatch::mainExecutor().stop(); }
std::uint64_t WindowHost::framesShown() const { return impl_->frames; }
std::optional<render::Picture> WindowHost::lastFrame() const { return impl_->last; }
Size WindowHost::size() const { return impl_->windowSize(); }
double WindowHost::scale() const { return impl_->pixelScale(); }

// The X11 window id, or 0 when the window runs on another window system or SDL cannot tell.
std::uint64_t WindowHost::nativeWindowId() const {
    SDL_SysWMinfo info;
    // SDL checks this version to know the layout of the struct, so it must be filled in before the
    // call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(impl_->window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL can be built with several video drivers, so having X11 compiled in does not mean this
    // window uses it.
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<std::uint64_t>(info.info.x11.window);
#endif
    return 0;
}

}  // namespace ui
