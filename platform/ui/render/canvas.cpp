/*
 * Paints a tree of placed view nodes into an ARGB32 image and repaints just the area that changed
 * since the previous frame. Each frame first walks the tree to work out animated values, device
 * boxes and one hash per view, compares these with the last frame's records to get a dirty box,
 * and then draws through a cairo context clipped to that box. The collecting walk must come before
 * drawing, because drawing reads the animated values and boxes it leaves behind. Effects that need
 * whole pixels, such as blur and shadow, draw their content into a separate buffer and paste it
 * back. Presented content is collected and drawn after the main tree, each piece over its own
 * backdrop. The geometry used for collecting and the transforms used for drawing are written
 * separately and have to agree.
 */
#include "platform/ui/render/canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/dispatch/clock.h"
#include "platform/oslog/logger.h"
#include "platform/ui/controls.h"
#include "platform/ui/effects.h"
#include "platform/ui/environment.h"
#include "platform/ui/image.h"
#include "platform/ui/layout_modifiers.h"
#include "platform/ui/modifier.h"
#include "platform/ui/render/animation_curve.h"
#include "platform/ui/render/bitmap.h"
#include "platform/ui/render/blur.h"
#include "platform/ui/render/symbols.h"
#include "platform/ui/render/text_engine.h"
#include "platform/ui/shapes.h"
#include "platform/ui/text.h"

namespace ui::render {

namespace {

const oslog::Logger& log() {
    static const oslog::Logger l("orvane.ui", "render");
    return l;
}

// Symbol names with no glyph, each logged once per run.
void noteUnknownSymbol(const std::string& name) {
    // Both statics belong to the process, not to one canvas, so the lock covers canvases drawn on
    // different threads.
    static std::mutex m;
    static std::unordered_set<std::string> seen;
    std::lock_guard lock(m);
    // insert reports true just the first time a name goes in, which is what limits the notice to
    // one per name.
    if (seen.insert(name).second) log().notice("No glyph for system symbol \"" + name + "\"; drawing a placeholder");
}

// The focus lift of a focused button: how much larger it draws (at most 10 %, and at most
// kFocusGrowth points more on each side, so a full-width row grows a little rather than spilling
// past its column), and its shadow.
constexpr double kFocusScale = 1.1;
constexpr double kFocusGrowth = 12;
// The longer side decides. A 100 point wide button would get 1 + 24 / 100 = 1.24 and is held to
// 1.1; a 600 point row gets 1 + 24 / 600 = 1.04, which is 12 points more on each side. The two
// limits meet at 240 points. An empty frame takes the plain factor, which avoids dividing by zero.
double focusScale(const Rect& frame) {
    const double side = std::max(frame.width(), frame.height());
    if (side <= 0) return kFocusScale;
    return std::min(kFocusScale, 1 + 2 * kFocusGrowth / side);
}
// In points; effectMargin uses these same two values to reserve room for the shadow, so the
// redrawn area follows when they change.
constexpr double kFocusShadowRadius = 14;
constexpr double kFocusShadowY = 10;

bool isDark(const EnvironmentValues& env) { return env.get<ColorSchemeKey>() == ColorScheme::dark; }

// Changes a colour solely when it bears one of two names and the scheme is not dark; its alpha is
// kept. In the dark scheme the stored components are used as they are.
Color resolveColor(const Color& c, const EnvironmentValues& env) {
    if (!isDark(env)) {
        if (c.name == "primary") return Color::rgb(0, 0, 0, c.a);
        if (c.name == "secondary") return Color::rgb(0.24, 0.24, 0.26, c.a);
    }
    return c;
}

// Accepts a foreground that is a plain colour; a gradient, material or hierarchical level falls
// back to primary. Since hierarchical() calls this function, resolving a level here by calling
// back would risk endless recursion.
Color baseForeground(const EnvironmentValues& env) {
    if (auto fg = env.get<ForegroundStyleKey>()) {
        if (auto* c = std::get_if<Color>(&*fg)) return resolveColor(*c, env);
    }
    return resolveColor(Color::primary(), env);
}

// A hierarchical level as a colour: the foreground at falling opacity, or the tint.
Color hierarchical(HierarchicalStyle h, const EnvironmentValues& env) {
    switch (h) {
        case HierarchicalStyle::primary:
            return baseForeground(env);
        case HierarchicalStyle::secondary:
            return baseForeground(env).opacity(0.6);
        case HierarchicalStyle::tertiary:
            return baseForeground(env).opacity(0.3);
        case HierarchicalStyle::quaternary:
            return baseForeground(env).opacity(0.18);
        case HierarchicalStyle::tint:
            // The tint does not depend on the foreground style, unlike the four levels above, and
            // falls back to the accent colour when the environment sets none.
            return env.get<TintKey>().value_or(Color::accentColor());
    }
    return baseForeground(env);
}

struct MaterialLook {
    double blurRadius;  // points
    double alpha;       // of the tint over the blurred backdrop
};
// From ultraThin to ultraThick both numbers rise together, so a thicker material hides more of
// what lies behind it. The glass kinds keep a low alpha, which leaves the blurred backdrop to
// dominate.
MaterialLook materialLook(Material m) {
    switch (m) {
        case Material::ultraThin:
            return {12, 0.3};
        case Material::thin:
            return {16, 0.45};
        case Material::regular:
            return {20, 0.6};
        case Material::thick:
            return {24, 0.75};
        case Material::ultraThick:
            return {28, 0.88};
        case Material::bar:
            return {20, 0.7};
        case Material::glassRegular:
            return {14, 0.22};
        case Material::glassClear:
            return {8, 0.1};
    }
    return {20, 0.6};
}

// Stop colours go through resolveColor one by one, so a gradient built from named colours follows
// the colour scheme too.
void addGradientStops(cairo_pattern_t* p, const Gradient& g, const EnvironmentValues& env) {
    for (auto& s : g.stops) {
        Color c = resolveColor(s.color, env);
        cairo_pattern_add_color_stop_rgba(p, s.location, c.r, c.g, c.b, c.a);
    }
}

// Sets the source for a style over a rectangle; false for a material (drawn separately).
bool setSource(cairo_t* cr, const ShapeStyle& style, const Rect& r, const EnvironmentValues& env) {
    if (auto* c = std::get_if<Color>(&style)) {
        Color k = resolveColor(*c, env);
        cairo_set_source_rgba(cr, k.r, k.g, k.b, k.a);
        return true;
    }
    if (auto* h = std::get_if<HierarchicalStyle>(&style)) {
        Color k = hierarchical(*h, env);
        cairo_set_source_rgba(cr, k.r, k.g, k.b, k.a);
        return true;
    }
    if (auto* lg = std::get_if<LinearGradient>(&style)) {
        // Start and end are fractions of the rectangle. For a rectangle at (10, 20) sized 200 by
        // 100, a start of (0.5, 0) becomes (110, 20).
        cairo_pattern_t* p = cairo_pattern_create_linear(
            r.minX() + lg->startPoint.x * r.width(), r.minY() + lg->startPoint.y * r.height(),
            r.minX() + lg->endPoint.x * r.width(), r.minY() + lg->endPoint.y * r.height());
        addGradientStops(p, lg->gradient, env);
        cairo_set_source(cr, p);
        // The context holds its own reference to the pattern after cairo_set_source, so this
        // releases just the one taken at creation.
        cairo_pattern_destroy(p);
        return true;
    }
    if (auto* rg = std::get_if<RadialGradient>(&style)) {
        double cx = r.minX() + rg->center.x * r.width(), cy = r.minY() + rg->center.y * r.height();
        // Both circles share one centre, and the radii are used as points, not as fractions of the
        // rectangle like the centre.
        cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, rg->startRadius, cx, cy, rg->endRadius);
        addGradientStops(p, rg->gradient, env);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        return true;
    }
    // Text and symbols answer this false by using the base foreground colour instead; shapes deal
    // with materials before they call.
    return false;
}

// Cairo has no continuous (squircle) corners; a circular arc of the same radius is close enough
// at the sizes drawn.
void roundedRect(cairo_t* cr, const Rect& r, double tl, double tr, double bl, double br) {
    // No radius may exceed half the shorter side, or neighbouring corners would overlap. In a 100
    // by 20 rectangle a radius of 14 becomes 10, which gives fully round ends.
    double maxR = std::min(r.width(), r.height()) / 2;
    tl = std::min(tl, maxR), tr = std::min(tr, maxR), bl = std::min(bl, maxR), br = std::min(br, maxR);
    // Without a new sub-path, cairo_arc would draw a line from wherever the path ended before to
    // the first corner.
    cairo_new_sub_path(cr);
    // The arcs run clockwise on screen from the top right corner. cairo_arc itself joins each one
    // to the end of the last, and that makes the straight sides.
    cairo_arc(cr, r.maxX() - tr, r.minY() + tr, tr, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - br, r.maxY() - br, br, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + bl, r.maxY() - bl, bl, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + tl, r.minY() + tl, tl, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Adds to whatever path the context already holds and neither fills nor clears it, so callers
// decide what the path is for.
void appendPath(cairo_t* cr, const Path& path) {
    // A quadratic element carries its control and end points but not its start, so the last end
    // point is remembered here.
    Point current;
    for (auto& e : path.elements()) {
        std::visit(
            [&](auto& el) {
                using T = std::decay_t<decltype(el)>;
                if constexpr (std::is_same_v<T, Path::MoveTo>) {
                    cairo_move_to(cr, el.p.x, el.p.y);
                    current = el.p;
                } else if constexpr (std::is_same_v<T, Path::LineTo>) {
                    cairo_line_to(cr, el.p.x, el.p.y);
                    current = el.p;
                } else if constexpr (std::is_same_v<T, Path::QuadTo>) {
                    // A quadratic curve as the cubic with the same shape.
                    Point c1{current.x + 2.0 / 3 * (el.control.x - current.x),
                             current.y + 2.0 / 3 * (el.control.y - current.y)};
                    // From (0, 0) with control (30, 60) and end (60, 0), the cubic's control
                    // points come out as (20, 40) and (40, 40).
                    Point c2{el.p.x + 2.0 / 3 * (el.control.x - el.p.x), el.p.y + 2.0 / 3 * (el.control.y - el.p.y)};
                    cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, el.p.x, el.p.y);
                    current = el.p;
                } else if constexpr (std::is_same_v<T, Path::CurveTo>) {
                    cairo_curve_to(cr, el.c1.x, el.c1.y, el.c2.x, el.c2.y, el.p.x, el.p.y);
                    current = el.p;
                } else if constexpr (std::is_same_v<T, Path::Close>) {
                    cairo_close_path(cr);
                } else if constexpr (std::is_same_v<T, Path::AddRect>) {
                    cairo_rectangle(cr, el.r.minX(), el.r.minY(), el.r.width(), el.r.height());
                } else if constexpr (std::is_same_v<T, Path::AddRoundedRect>) {
                    roundedRect(cr, el.r, el.topLeading, el.topTrailing, el.bottomLeading, el.bottomTrailing);
                } else if constexpr (std::is_same_v<T, Path::AddEllipse>) {
                    // A zero scale would make the matrix singular and put the context into an
                    // error state. The return leaves this lambda alone, so later elements of the
                    // path are still added.
                    if (el.r.width() <= 0 || el.r.height() <= 0) return;
                    // The ellipse is a unit circle added under a stretched matrix. Restoring does
                    // not touch the path, but it removes the stretch, so that a later stroke keeps
                    // an even width.
                    cairo_save(cr);
                    cairo_translate(cr, el.r.midX(), el.r.midY());
                    cairo_scale(cr, el.r.width() / 2, el.r.height() / 2);
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                    cairo_close_path(cr);
                    cairo_restore(cr);
                }
            },
            e);
    }
}

// A trimmed shape names its part as "<base>.trim(<from>,<to>)".
std::optional<std::pair<double, double>> trimOf(const std::string& name) {
    // The search runs from the end, so the last trim in a name counts. "Circle.trim(0.25,0.75)"
    // gives 0.25 and 0.75.
    auto at = name.rfind(".trim(");
    if (at == std::string::npos) return std::nullopt;
    double from = 0, to = 1;
    // Both numbers must parse; otherwise there is no trim and the shape is drawn whole. Values
    // outside 0 to 1 are then clamped, not rejected.
    if (std::sscanf(name.c_str() + at, ".trim(%lf,%lf)", &from, &to) != 2) return std::nullopt;
    return std::make_pair(std::clamp(from, 0.0, 1.0), std::clamp(to, 0.0, 1.0));
}

// Replaces the current path by the part of it from `from` to `to` of its length (flattened).
void trimCurrentPath(cairo_t* cr, double from, double to) {
    // Flattening replaces curves by short straight lines, so length is a plain sum of distances.
    // The copy has to be taken before the next call throws the path away.
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    cairo_new_path(cr);
    struct Seg {
        double x0, y0, x1, y1, len;
    };
    std::vector<Seg> segs;
    double total = 0, cx = 0, cy = 0, sx = 0, sy = 0;
    // A header's length counts itself and the points after it, so adding it lands on the next
    // header. The points of an element start at d[1].
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t* d = &flat->data[i];
        switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO:
                cx = sx = d[1].point.x, cy = sy = d[1].point.y;
                break;
            case CAIRO_PATH_LINE_TO: {
                double l = std::hypot(d[1].point.x - cx, d[1].point.y - cy);
                segs.push_back({cx, cy, d[1].point.x, d[1].point.y, l});
                total += l;
                cx = d[1].point.x, cy = d[1].point.y;
                break;
            }
            // The closing edge has length of its own and has to be counted, or a trimmed rectangle
            // would lose a side. It is skipped when the sub-path already ends at its start.
            // Afterwards the current point is that start again.
            case CAIRO_PATH_CLOSE_PATH: {
                double l = std::hypot(sx - cx, sy - cy);
                if (l > 0) segs.push_back({cx, cy, sx, sy, l}), total += l;
                cx = sx, cy = sy;
                break;
            }
            default:
                break;
        }
    }
    cairo_path_destroy(flat);
    // The current path has been emptied by now, so returning here leaves nothing to paint: the
    // result for a path without length and for a range that is empty or reversed.
    if (total <= 0 || to <= from) return;
    double F = from * total, T = to * total, at = 0;
    bool pen = false;
    double lastX = 0, lastY = 0;
    for (auto& g : segs) {
        // Takes the overlap of this segment with the wanted range. With two segments of 10 and a
        // range of 0.25 to 0.75, F is 5 and T is 15: the first segment gives its second half, the
        // second segment its first half.
        double s0 = std::max(F, at), s1 = std::min(T, at + g.len);
        if (s1 > s0 && g.len > 0) {
            double a = (s0 - at) / g.len, b = (s1 - at) / g.len;
            double ax = g.x0 + (g.x1 - g.x0) * a, ay = g.y0 + (g.y1 - g.y0) * a;
            // A new sub-path starts only where there is a gap from the last piece. Touching pieces
            // stay connected, so the stroke gets joins there and not two line ends.
            if (!pen || std::hypot(ax - lastX, ay - lastY) > 1e-6) cairo_move_to(cr, ax, ay);
            lastX = g.x0 + (g.x1 - g.x0) * b, lastY = g.y0 + (g.y1 - g.y0) * b;
            cairo_line_to(cr, lastX, lastY);
            pen = true;
        }
        at += g.len;
    }
}

// A rectangle in device pixels. The default value is empty, and an empty box stands for covering
// nothing wherever it sits.
struct DeviceBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    void unite(const DeviceBox& o) {
        // An empty box must not take part, because its zeros would drag the result to the origin:
        // uniting {} with (50, 50, 60, 60) has to give the second box, not (0, 0, 60, 60).
        if (o.empty()) return;
        if (empty()) {
            *this = o;
            return;
        }
        x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0), x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
    }
    // The comparisons are strict, so boxes that merely share an edge, such as 0 to 10 and 10 to
    // 20, do not intersect.
    bool intersects(const DeviceBox& o) const {
        return !empty() && !o.empty() && x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
    }
    // An empty box stays empty. Growing it would turn a view that covers nothing into a small area
    // to redraw.
    DeviceBox inflated(double d) const { return empty() ? *this : DeviceBox{x0 - d, y0 - d, x1 + d, y1 + d}; }
    bool operator==(const DeviceBox&) const = default;
};

// All four corners are transformed because under rotation or mirroring any of them can be the
// outermost. A 10 by 10 square at the origin turned by 45 degrees spans about -7.07 to 7.07 across
// and 0 to 14.14 down.
DeviceBox deviceBox(const cairo_matrix_t& m, const Rect& r) {
    double xs[4] = {r.minX(), r.maxX(), r.minX(), r.maxX()}, ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    DeviceBox b{1e300, 1e300, -1e300, -1e300};
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_matrix_transform_point(&m, &x, &y);
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    }
    if (r.width() <= 0 || r.height() <= 0) return {};
    return b;
}

// The result depends on the order of the values, so paintKey has to add them in the same order
// each frame. Unsigned overflow wraps by definition. Two looks with the same hash would count as
// unchanged.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ULL + (h >> 29); }
std::uint64_t hashText(std::uint64_t h, const std::string& s) {
    for (unsigned char c : s) h = mix(h, c);
    // The length closes each string, so "ab" then "c" hashes other values than "a" then "bc".
    return mix(h, s.size());
}
std::uint64_t hashDouble(std::uint64_t h, double d) {
    std::uint64_t bits;
    // Hashes the exact bits. 0.0 and -0.0 therefore differ, which at worst causes a redraw that
    // was not needed.
    std::memcpy(&bits, &d, sizeof bits);
    return mix(h, bits);
}

const ButtonImpl* asButton(const Node& n) { return dynamic_cast<const ButtonImpl*>(&n.view()); }

}  // namespace

// ---------------------------------------------------------------------------------------------

struct Canvas::Impl {
    Size size;
    // Device pixels per point. Node frames are in points; boxes, layers and blur radii passed to
    // blurSurface are in pixels.
    double scale = 1;
    Color background = Color::rgb(0, 0, 0);
    // Owned here: allocate replaces it and the destructor releases it.
    cairo_surface_t* surface = nullptr;
    TextEngine text;
    // Makes the next frame redraw the whole surface. It starts true because a new surface holds no
    // earlier picture to build on.
    bool everything = true;

    // What each view looked like and where it drew in the previous frame, by node serial.
    struct Record {
        std::uint64_t key = 0;
        DeviceBox own;     // what the view itself covers
        DeviceBox bounds;  // the subtree's device bounds
    };
    // current is filled while collecting and compared with previous; after the comparison the two
    // change places. Matching goes by serial, so a node with a new serial counts as a new view.
    std::unordered_map<std::uint64_t, Record> previous, current;
    bool sawMaterial = false;
    DeviceBox materialBounds;

    HostCore* core = nullptr;

    // ---- animation: opacity, scale, offset and fill colour move from what was shown to their new
    // values when the frame's changes came in an animated transaction.
    using Values = std::array<double, 4>;
    // from is what was on screen when the movement began and to is the target. start is in
    // nanoseconds on the same clock as now.
    struct Track {
        Values from{}, to{};
        Animation animation;
        std::int64_t start = 0;
        bool active = false;
    };
    // The slots are 0 opacity, 1 scale, 2 offset and 3 fill. The fill of serial 7 has key 31, and
    // 31 / 4 leads back to 7 when old tracks are removed. A slot of 4 or more would run into the
    // next serial.
    std::unordered_map<std::uint64_t, Track> tracks;  // by serial * 4 + slot
    std::optional<Animation> frameAnimation;
    // How many entries of the host's change list earlier frames have already looked at.
    std::size_t seenChanges = 0;
    // Read once per frame, so all tracks are measured at the same instant and move in step.
    std::int64_t now = 0;
    // Set while collecting when something will look different later without a further change,
    // which tells the caller to keep drawing frames.
    bool animating = false;
    bool animationsEnabled = true;
    // dx and dy are not the whole offset but the distance still to go, so they are zero at rest.
    // fill is set just for shapes filled with a plain colour.
    struct Shown {
        double opacity = 1, sx = 1, sy = 1, dx = 0, dy = 0;
        std::optional<Color> fill;
    };
    std::unordered_map<std::uint64_t, Shown> shown;

    // Takes the track by reference because a finished one is switched off here. From then on it
    // returns exactly the target, so the view's hash settles and it is no longer redrawn.
    Values valueOf(Track& t) {
        if (!t.active) return t.to;
        double elapsed = (now - t.start) / 1e9;
        if (elapsed >= animationEnd(t.animation)) {
            t.active = false;
            return t.to;
        }
        animating = true;
        double p = animationProgress(t.animation, elapsed);
        Values v;
        // The progress is used unclamped, so a curve that runs past 1 carries the value past its
        // target. From 10 to 30 at progress 0.25 gives 15.
        for (int i = 0; i < 4; ++i) v[i] = t.from[i] + (t.to[i] - t.from[i]) * p;
        return v;
    }
    Values animate(std::uint64_t serial, int slot, Values target) {
        std::uint64_t key = serial * 4 + static_cast<std::uint64_t>(slot);
        auto it = tracks.find(key);
        if (it == tracks.end()) {
            // A value seen for the first time has nothing to move from, so it starts at its target
            // and the view appears without animating.
            tracks[key] = Track{target, target, {}, now, false};
            return target;
        }
        Track& t = it->second;
        if (target != t.to) {
            // A new target during a movement starts from the value shown at this moment, so
            // nothing jumps: a fade to 1 that has reached 0.4 turns back from 0.4. This local
            // hides the member map of the same name.
            Values current = valueOf(t);
            if (frameAnimation && animationsEnabled)
                t = Track{current, target, *frameAnimation, now, true};
            else
                t = Track{target, target, {}, now, false};
        }
        return valueOf(t);
    }
    // What a view shows now: its modifiers' values, or where their animation has got to.
    std::unordered_set<std::uint64_t> alive;  // nodes looked at this frame, drawn or not
    // Leaves an entry in shown only for nodes with a value that can animate; for others, readers
    // fall back to the modifier's own values. It has to run before hiddenNow and paintKey, which
    // both read the entry.
    void computeShown(Node& n) {
        // Recorded before the node is tested for being hidden, so a view that has faded out keeps
        // its track and can fade in again from zero.
        alive.insert(n.serial());
        Shown v;
        bool any = false;
        if (auto* e = modifierOf<EffectModifier>(n)) {
            if (e->kind == EffectModifier::Kind::opacity) {
                v.opacity = animate(n.serial(), 0, {e->amount, 0, 0, 0})[0];
                any = true;
            } else if (e->kind == EffectModifier::Kind::scale) {
                auto s = animate(n.serial(), 1, {e->x, e->y, 0, 0});
                v.sx = s[0], v.sy = s[1];
                any = true;
            }
        } else if (auto* o = modifierOf<OffsetModifier>(n)) {
            auto s = animate(n.serial(), 2, {o->x, o->y, 0, 0});
            // Difference between where the offset has got to and where it ends. On the way from 0
            // to 100, at 30, dx is -70 and the content is drawn 70 points back from its final
            // place.
            v.dx = s[0] - o->x, v.dy = s[1] - o->y;
            any = true;
        } else if (auto* sv = dynamic_cast<const ShapeView*>(&n.view()); sv && sv->fill) {
            if (auto* c = std::get_if<Color>(&*sv->fill)) {
                // The resolved colour is what gets animated, so a change of colour scheme moves
                // the target just as a new fill does.
                Color k = resolveColor(*c, n.environment());
                auto s = animate(n.serial(), 3, {k.r, k.g, k.b, k.a});
                v.fill = Color::rgb(s[0], s[1], s[2], s[3]);
                any = true;
            }
        }
        if (any) shown[n.serial()] = v;
    }
    const Shown* shownOf(const Node& n) const {
        auto it = shown.find(n.serial());
        return it == shown.end() ? nullptr : &it->second;
    }
    // Judges by the opacity shown now, not by the target: a view on its way to zero is still drawn
    // until it arrives. A view coming up from zero counts as hidden in its first frame, but its
    // track has already asked for another one.
    bool hiddenNow(const Node& n) const {
        if (modifierOf<HiddenModifier>(n)) return true;
        if (auto* e = modifierOf<EffectModifier>(n); e && e->kind == EffectModifier::Kind::opacity) {
            const Shown* v = shownOf(n);
            return (v ? v->opacity : e->amount) <= 0;
        }
        return false;
    }
    // Presented content is drawn over everything, not where its presenter sits in the tree.
    Node* presentedRoot = nullptr;
    // While a presented tree is walked, its root is held in presentedRoot; without that exception
    // the walk would skip the very node it started from. Presented nodes nested further down are
    // still left out.
    bool isPresentedChild(const Node& n) const { return &n != presentedRoot && n.key() == ID("presented"); }
    Node* focused = nullptr;
    DeviceBox dirty;
    // Lets drawNode pass over views whose bounds miss the dirty box. It is switched off wherever a
    // subtree has to be drawn complete.
    bool clipToDirty = false;

    Impl(Size s, double sc) { allocate(s, sc); }
    ~Impl() {
        if (surface) cairo_surface_destroy(surface);
    }

    void allocate(Size s, double sc) {
        if (surface) cairo_surface_destroy(surface);
        size = s;
        scale = sc;
        // Rounded to whole pixels and at least 1, so an empty size still gives a usable surface:
        // 100.4 points at scale 1.5 become 151 pixels.
        int w = std::max(1, static_cast<int>(std::lround(s.width * sc)));
        int h = std::max(1, static_cast<int>(std::lround(s.height * sc)));
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        everything = true;
        // The old boxes were measured for the old surface and scale. Animation tracks are kept, so
        // a resize does not cut a movement short.
        previous.clear();
    }

    // ---- change tracking

    // What a view draws, as one number: its kind, attributes, frame, the inherited styles that
    // colour it, and its focus.
    std::uint64_t paintKey(Node& n) {
        std::uint64_t h = 1469598103934665603ULL;
        const ViewImpl& v = n.view();
        h = hashText(h, v.name());
        h = hashText(h, v.attributes(n));
        const Rect& f = n.frame();
        h = hashDouble(hashDouble(hashDouble(hashDouble(h, f.minX()), f.minY()), f.width()), f.height());
        // Views without content of their own leave the inherited styles out of their key, so a new
        // tint does not mark plain containers as changed.
        if (v.hasContent()) {
            const auto& env = n.environment();
            if (auto fg = env.get<ForegroundStyleKey>()) h = hashText(h, describe(*fg));
            if (auto t = env.get<TintKey>()) h = hashText(h, t->description());
            h = mix(h, env.get<IsEnabledKey>() ? 1 : 2);
            h = mix(h, static_cast<std::uint64_t>(env.get<ColorSchemeKey>()));
            if (auto* t = dynamic_cast<const TextImpl*>(&v))
                for (auto& r : t->runs)
                    if (r.foreground) h = hashText(h, describe(*r.foreground));
            if (auto* img = dynamic_cast<const ImageImpl*>(&v); img && img->source.kind != ImageSource::Kind::system) {
                // An image drawn while its pixels were not there yet draws again once they are.
                auto src = bitmapSource();
                // The address stands for the picture: it is null until the pixels are there and
                // changes the key once they arrive. The size asked for is the same as in
                // drawImage, so both ask for the same bitmap.
                auto bm = src ? src->bitmap(img->source, {f.width() * scale, f.height() * scale}) : nullptr;
                h = mix(h, reinterpret_cast<std::uintptr_t>(bm.get()));
                if (src && src->isAnimated(img->source)) animating = true;
            }
        }
        // When focus moves, the keys of both the old and the new focused view change, so both are
        // redrawn.
        h = mix(h, &n == focused ? 5 : 6);
        // Animated values are part of the key, so each step of a movement marks the view as
        // changed although its modifiers stay the same.
        if (const Shown* v = shownOf(n)) {
            h = hashDouble(hashDouble(hashDouble(hashDouble(hashDouble(h, v->opacity), v->sx), v->sy), v->dx), v->dy);
            if (v->fill)
                h = hashDouble(hashDouble(hashDouble(hashDouble(h, v->fill->r), v->fill->g), v->fill->b), v->fill->a);
        }
        return h;
    }

    // Extra device pixels a view's effects draw outside its frame.
    double effectMargin(Node& n) {
        double m = 0;
        if (auto* e = modifierOf<EffectModifier>(n)) {
            if (e->kind == EffectModifier::Kind::shadow)
                m = (e->shadow.radius * 3 + std::max(std::abs(e->shadow.x), std::abs(e->shadow.y))) * scale;
            if (e->kind == EffectModifier::Kind::blur) m = e->amount * 3 * scale;
        }
        if (liftsForFocus(n)) m = std::max(m, (kFocusShadowRadius * 3 + kFocusShadowY) * scale);
        return m + 1;
    }

    // The one test used for the margin, the transform and the drawing, so that all three agree on
    // which button is lifted.
    bool liftsForFocus(Node& n) const {
        return &n == focused && asButton(n) && !n.environment().get<FocusEffectDisabledKey>();
    }

    // Repeats for the bounds what drawNode, drawContent and drawEffect do to the context. A
    // transform changed in one place must change in the other, or views get skipped though they
    // are visible.
    void applyEffectTransform(cairo_matrix_t& m, Node& n) {
        const Rect& f = n.frame();
        if (auto* e = modifierOf<EffectModifier>(n)) {
            double ax = f.minX() + e->anchor.x * f.width(), ay = f.minY() + e->anchor.y * f.height();
            if (e->kind == EffectModifier::Kind::scale || e->kind == EffectModifier::Kind::rotation) {
                // Moving to the anchor and back keeps that point fixed. In a frame 100 wide from
                // 0, anchored at its middle and scaled by 2, the right edge goes from 100 to 150.
                cairo_matrix_translate(&m, ax, ay);
                const Shown* v = shownOf(n);
                double sx = v ? v->sx : e->x, sy = v ? v->sy : e->y;
                if (e->kind == EffectModifier::Kind::scale)
                    cairo_matrix_scale(&m, sx == 0 ? 1e-6 : sx, sy == 0 ? 1e-6 : sy);
                else
                    cairo_matrix_rotate(&m, e->angle.radians);
                cairo_matrix_translate(&m, -ax, -ay);
            }
        }
        if (const Shown* v = shownOf(n); v && (v->dx != 0 || v->dy != 0)) cairo_matrix_translate(&m, v->dx, v->dy);
        if (liftsForFocus(n)) {
            cairo_matrix_translate(&m, f.midX(), f.midY());
            const double lift = focusScale(f);
            cairo_matrix_scale(&m, lift, lift);
            cairo_matrix_translate(&m, -f.midX(), -f.midY());
        }
    }

    // Returns the device box of the whole subtree. The matrix comes by value, so what one child
    // does to it does not reach its siblings. Unplaced and hidden nodes leave no record, and a
    // view that becomes hidden is then handled like one that was removed.
    DeviceBox collect(Node& n, cairo_matrix_t m) {
        if (!n.isPlaced() || isPresentedChild(n)) return {};
        computeShown(n);
        if (hiddenNow(n)) return {};
        applyEffectTransform(m, n);
        DeviceBox own = deviceBox(m, n.frame()).inflated(effectMargin(n));
        DeviceBox b = own;
        if (auto* sv = dynamic_cast<const ShapeView*>(&n.view())) {
            bool material = sv->fill && std::holds_alternative<Material>(*sv->fill);
            if (material) {
                // The boxes of all materials are united into one, so frame can test them together
                // against the dirty box.
                sawMaterial = true;
                materialBounds.unite(b);
            }
        }
        // Children are not cut at a scroll view's edge here. The bounds may be larger than what
        // shows, which costs extra drawing but misses nothing.
        for (auto& c : n.children()) b.unite(collect(*c, m));
        current[n.serial()] = Record{paintKey(n), own, b};
        return b;
    }

    // ---- drawing

    bool skip(cairo_t* cr, const DeviceBox& bounds) const {
        (void)cr;
        return clipToDirty && !bounds.intersects(dirty);
    }

    void drawChildren(cairo_t* cr, Node& n) {
        const auto& kids = n.children();
        // A background lies under the content it decorates (its node is child 1).
        if (auto* d = modifierOf<DecorationModifier>(n); d && d->background && kids.size() >= 2) {
            // Counts down from the last child to child 1, leaving child 0, the content, to be
            // drawn last and on top.
            for (std::size_t i = kids.size(); i-- > 1;) drawNode(cr, *kids[i]);
            drawNode(cr, *kids[0]);
            return;
        }
        // Sorting and its extra list are avoided unless some child has a z index other than zero.
        bool ordered = false;
        for (auto& c : kids)
            if (zIndexOf(*c) != 0) ordered = true;
        if (!ordered) {
            for (auto& c : kids) drawNode(cr, *c);
            return;
        }
        std::vector<Node*> order;
        for (auto& c : kids) order.push_back(c.get());
        // The sort must be stable, since children with equal z index keep their tree order:
        // indices 0, 1, 0 draw as first, third, second.
        std::stable_sort(order.begin(), order.end(), [](Node* a, Node* b) { return zIndexOf(*a) < zIndexOf(*b); });
        for (Node* c : order) drawNode(cr, *c);
    }

    // Draws `body` into a transparent pixel buffer covering `box` (device pixels) with the same
    // transform as `cr`, and returns it with its device origin.
    struct Layer {
        // Released by the destructor, so a layer is passed by reference; a copy would destroy the
        // surface twice.
        cairo_surface_t* surface = nullptr;
        int x = 0, y = 0;
        ~Layer() {
            if (surface) cairo_surface_destroy(surface);
        }
    };
    void offscreen(cairo_t* cr, DeviceBox box, Layer& out, const std::function<void(cairo_t*)>& body) {
        // Whole-pixel edges let the layer be pasted back pixel for pixel without resampling.
        box.x0 = std::floor(box.x0), box.y0 = std::floor(box.y0), box.x1 = std::ceil(box.x1),
        box.y1 = std::ceil(box.y1);
        // Never larger than a few screens: an effect on a huge scrolled canvas draws what shows.
        double W = cairo_image_surface_get_width(surface), H = cairo_image_surface_get_height(surface);
        // Allows one canvas size beyond each side: on a canvas 1920 pixels wide, from -1920 to
        // 3840. A box entirely outside that gets a negative width here, which the next line turns
        // into 1.
        box.x0 = std::max(box.x0, -W), box.y0 = std::max(box.y0, -H), box.x1 = std::min(box.x1, 2 * W),
        box.y1 = std::min(box.y1, 2 * H);
        int w = std::max(1, static_cast<int>(box.x1 - box.x0)), h = std::max(1, static_cast<int>(box.y1 - box.y0));
        out.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        out.x = static_cast<int>(box.x0), out.y = static_cast<int>(box.y0);
        cairo_t* oc = cairo_create(out.surface);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // cr's matrix maps to its target's device space, which may itself be a group with an
        // offset; work in the canvas's device space throughout.
        cairo_matrix_t shift;
        cairo_matrix_init_translate(&shift, -box.x0, -box.y0);
        cairo_matrix_t total;
        // The shift is applied after the context's matrix, in pixels. With the box starting at
        // (40, 60), something that belongs at device point (45, 70) lands on layer pixel (5, 10).
        cairo_matrix_multiply(&total, &m, &shift);
        cairo_set_matrix(oc, &total);
        bool saved = clipToDirty;
        // Inside a layer everything has to be drawn, because a blurred pixel within the dirty box
        // can depend on views outside it. The old setting returns afterwards, so layers can nest.
        clipToDirty = false;
        body(oc);
        clipToDirty = saved;
        cairo_destroy(oc);
        // Cairo must finish its pending drawing before the pixels are read or changed directly.
        cairo_surface_flush(out.surface);
    }
    // The layer already has the transform in it, so it is pasted under the identity matrix; the
    // matrix in force would apply it twice. dx and dy are therefore in device pixels.
    void paintLayer(cairo_t* cr, const Layer& layer, double alpha = 1, double dx = 0, double dy = 0) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, layer.surface, layer.x + dx, layer.y + dy);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    }

    DeviceBox boxOf(cairo_t* cr, const Rect& r, double margin) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        return deviceBox(m, r).inflated(margin);
    }

    void drawShadowed(cairo_t* cr, Node& n, const Shadow& s, const std::function<void(cairo_t*)>& body) {
        double radius = s.radius * scale;
        Layer layer;
        // The content is drawn once and serves both for itself and for its shadow. The margin
        // leaves room for the blur but not for the offset, because the shadow's layer is moved as
        // a whole when pasted.
        offscreen(cr, boxOf(cr, n.frame(), radius * 3 + 2), layer, body);
        // The shadow: the content's coverage in the shadow colour, blurred, offset.
        int w = cairo_image_surface_get_width(layer.surface), h = cairo_image_surface_get_height(layer.surface);
        Layer shadow;
        shadow.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        shadow.x = layer.x, shadow.y = layer.y;
        {
            const auto* src = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(layer.surface));
            auto* dst = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(shadow.surface));
            // Cairo gives the stride in bytes, and the loop steps through 32-bit pixels.
            int ss = cairo_image_surface_get_stride(layer.surface) / 4,
                ds = cairo_image_surface_get_stride(shadow.surface) / 4;
            Color c = resolveColor(s.color, n.environment());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // ARGB32 keeps alpha in the top byte and colours already multiplied by it. A
                    // fully covered pixel with a red shadow at alpha 0.5 gets alpha 128 and red
                    // 128.
                    double a = (src[y * ss + x] >> 24) / 255.0 * c.a;
                    auto ch = [&](double v) { return static_cast<std::uint32_t>(std::lround(v * a * 255)); };
                    dst[y * ds + x] = (static_cast<std::uint32_t>(std::lround(a * 255)) << 24) | (ch(c.r) << 16) |
                                      (ch(c.g) << 8) | ch(c.b);
                }
            // Tells cairo that the pixels were written behind its back.
            cairo_surface_mark_dirty(shadow.surface);
        }
        blurSurface(shadow.surface, radius);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        double dx = s.x, dy = s.y;
        // Turns the offset from points into pixels with the scale and rotation in force but
        // without the translation: at scale 2, (0, 10) becomes (0, 20), and 22 under a lift of
        // 1.1.
        cairo_matrix_transform_distance(&m, &dx, &dy);
        paintLayer(cr, shadow, 1, dx, dy);
        paintLayer(cr, layer);
    }

    void drawNode(cairo_t* cr, Node& n) {
        if (!n.isPlaced() || hiddenNow(n) || isPresentedChild(n)) return;
        auto rec = current.find(n.serial());
        // The bounds cover the whole subtree, so one test drops the node with everything in it. A
        // node without a record is drawn rather than skipped.
        if (rec != current.end() && skip(cr, rec->second.bounds)) return;
        const ViewImpl& v = n.view();
        // The video under the UI shows through: clear what was drawn beneath its frame.
        if (v.showsVideo()) {
            const Rect& f = n.frame();
            cairo_save(cr);
            // Clearing leaves the pixels fully transparent, where painting a colour would hide the
            // video. The node's own content is still drawn over the hole afterwards.
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_rectangle(cr, f.minX(), f.minY(), f.width(), f.height());
            cairo_fill(cr);
            cairo_restore(cr);
        }

        // A focused button lifts: larger, over a soft shadow (unless it draws its own focus look).
        if (liftsForFocus(n)) {
            cairo_save(cr);
            const Rect& f = n.frame();
            cairo_translate(cr, f.midX(), f.midY());
            const double lift = focusScale(f);
            cairo_scale(cr, lift, lift);
            cairo_translate(cr, -f.midX(), -f.midY());
            // The callback goes to drawContent and not back to drawNode, which would find the
            // button focused again and lift it without end.
            drawShadowed(cr, n, Shadow{Color::black().opacity(0.5), kFocusShadowRadius, 0, kFocusShadowY},
                         [&](cairo_t* c) { drawContent(c, n, v); });
            cairo_restore(cr);
            return;
        }
        // A disabled control draws faded, once for everything inside it.
        if (asButton(n) && !n.environment().get<IsEnabledKey>()) {
            // The group is faded as a single picture. If each part were drawn at 0.4 instead, two
            // overlapping parts would cover 0.64 and show through each other.
            cairo_push_group(cr);
            drawContent(cr, n, v);
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, 0.4);
            return;
        }
        drawContent(cr, n, v);
    }

    // Picks the drawing by the view's type first and by its name for the rest. A view matched by
    // neither draws just its children.
    void drawContent(cairo_t* cr, Node& n, const ViewImpl& v) {
        if (auto* mv = dynamic_cast<const ModifiedView*>(&v)) {
            if (auto* e = dynamic_cast<const EffectModifier*>(&mv->modifier())) return drawEffect(cr, n, *e);
            if (const Shown* s = shownOf(n); s && (s->dx != 0 || s->dy != 0)) {
                cairo_save(cr);
                cairo_translate(cr, s->dx, s->dy);
                drawChildren(cr, n);
                cairo_restore(cr);
                return;
            }
            return drawChildren(cr, n);
        }
        if (auto* t = dynamic_cast<const TextImpl*>(&v)) return drawText(cr, n, *t);
        if (auto* s = dynamic_cast<const ShapeView*>(&v)) return drawShape(cr, n, *s);
        if (auto* i = dynamic_cast<const ImageImpl*>(&v)) return drawImage(cr, n, *i);
        const std::string name = v.name();
        if (name == "Divider") {
            Color c = resolveColor(Color::secondary(), n.environment()).opacity(0.5);
            cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
            cairo_rectangle(cr, n.frame().minX(), n.frame().minY(), n.frame().width(), n.frame().height());
            cairo_fill(cr);
            return;
        }
        if (name == "ScrollView" || name == "List") {
            cairo_save(cr);
            cairo_rectangle(cr, n.frame().minX(), n.frame().minY(), n.frame().width(), n.frame().height());
            // The clip is cut from the one already in force, so nested scroll views narrow it
            // further, and the restore brings the outer one back.
            cairo_clip(cr);
            drawChildren(cr, n);
            cairo_restore(cr);
            return;
        }
        if (name == "TextField" || name == "SecureField") {
            if (&n == focused) {
                Color t = hierarchical(HierarchicalStyle::tint, n.environment());
                cairo_set_source_rgba(cr, t.r, t.g, t.b, t.a);
                cairo_set_line_width(cr, 2);
                roundedRect(cr, n.frame().insetBy(-4, -4), 8, 8, 8, 8);
                cairo_stroke(cr);
            }
        }
        drawChildren(cr, n);
    }

    void drawEffect(cairo_t* cr, Node& n, const EffectModifier& e) {
        const Rect& f = n.frame();
        using K = EffectModifier::Kind;
        switch (e.kind) {
            case K::opacity: {
                const Shown* v = shownOf(n);
                double alpha = v ? v->opacity : e.amount;
                // A fully opaque view needs no group, which spares an extra surface for the usual
                // case.
                if (alpha >= 1) return drawChildren(cr, n);
                cairo_push_group(cr);
                drawChildren(cr, n);
                cairo_pop_group_to_source(cr);
                // Clamped because an animated opacity can run past its target.
                cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0, 1.0));
                return;
            }
            case K::scale:
            case K::rotation: {
                cairo_save(cr);
                double ax = f.minX() + e.anchor.x * f.width(), ay = f.minY() + e.anchor.y * f.height();
                cairo_translate(cr, ax, ay);
                const Shown* v = shownOf(n);
                double sx = v ? v->sx : e.x, sy = v ? v->sy : e.y;
                // A scale of exactly zero cannot be inverted and would put the context into an
                // error state that ends all further drawing, so a tiny factor stands in for it.
                if (e.kind == K::scale)
                    cairo_scale(cr, sx == 0 ? 1e-6 : sx, sy == 0 ? 1e-6 : sy);
                else
                    cairo_rotate(cr, e.angle.radians);
                cairo_translate(cr, -ax, -ay);
                drawChildren(cr, n);
                cairo_restore(cr);
                return;
            }
            case K::clip: {
                cairo_save(cr);
                if (e.shape) appendPath(cr, e.shape->path(f));
                cairo_clip(cr);
                drawChildren(cr, n);
                cairo_restore(cr);
                return;
            }
            case K::mask: {
                // Child 0 is the content and child 1 the mask; when there is no second child, the
                // content is drawn unmasked.
                if (n.children().size() < 2) return drawChildren(cr, n);
                cairo_push_group(cr);
                drawNode(cr, *n.children()[0]);
                cairo_pattern_t* content = cairo_pop_group(cr);
                cairo_push_group(cr);
                drawNode(cr, *n.children()[1]);
                cairo_pattern_t* mask = cairo_pop_group(cr);
                cairo_set_source(cr, content);
                // Just the mask's alpha counts, not its colours: where it is 0.5, the content
                // shows at half strength.
                cairo_mask(cr, mask);
                cairo_pattern_destroy(content);
                cairo_pattern_destroy(mask);
                return;
            }
            case K::blur: {
                double radius = e.amount * scale;
                // A radius this small would change nothing visible, so the buffer and the blur are
                // skipped.
                if (radius <= 0.01) return drawChildren(cr, n);
                Layer layer;
                offscreen(cr, boxOf(cr, f, radius * 3 + 2), layer, [&](cairo_t* c) { drawChildren(c, n); });
                blurSurface(layer.surface, radius);
                paintLayer(cr, layer);
                return;
            }
            case K::shadow:
                return drawShadowed(cr, n, e.shadow, [&](cairo_t* c) { drawChildren(c, n); });
            case K::brightness:
            case K::saturation:
            case K::grayscale: {
                Layer layer;
                // Colour changes work on each pixel by itself and spread nowhere, so a margin of
                // one pixel takes the place of the blur's.
                offscreen(cr, boxOf(cr, f, 1), layer, [&](cairo_t* c) { drawChildren(c, n); });
                adjustColours(layer.surface,
                              e.kind == K::brightness   ? ColourAdjust::brightness
                              : e.kind == K::saturation ? ColourAdjust::saturation
                                                        : ColourAdjust::grayscale,
                              e.amount);
                paintLayer(cr, layer);
                return;
            }
        }
        drawChildren(cr, n);
    }

    // A translucent fill over a blurred copy of what was drawn behind the shape.
    void drawMaterial(cairo_t* cr, Node& n, Material m, const Path& path) {
        MaterialLook look = materialLook(m);
        double radius = look.blurRadius * scale;
        // Inside a pushed group this is the group's own surface, so the material sees what was
        // drawn in that group and not what lies under it. The surface is borrowed from cairo and
        // is not released here.
        cairo_surface_t* target = cairo_get_group_target(cr);
        if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
            cairo_surface_flush(target);
            double ox, oy;
            // A group's surface may cover part of the canvas, and the offset leads from device
            // coordinates to its pixels: with an offset of -100, device x 130 is pixel 30. The
            // backdrop's position below takes the offset off again.
            cairo_surface_get_device_offset(target, &ox, &oy);
            // The area copied reaches past the shape, so that the blur at its edge can mix in what
            // lies just outside.
            DeviceBox box = boxOf(cr, path.boundingRect(), radius * 2);
            int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
            int x0 = std::max(0, static_cast<int>(std::floor(box.x0 + ox))),
                y0 = std::max(0, static_cast<int>(std::floor(box.y0 + oy)));
            int x1 = std::min(tw, static_cast<int>(std::ceil(box.x1 + ox))),
                y1 = std::min(th, static_cast<int>(std::ceil(box.y1 + oy)));
            if (x1 > x0 && y1 > y0) {
                Layer backdrop;
                backdrop.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
                backdrop.x = static_cast<int>(x0 - ox), backdrop.y = static_cast<int>(y0 - oy);
                // The blur works on a copy, which leaves the picture around the shape sharp.
                copyRegion(target, x0, y0, backdrop.surface);
                blurSurface(backdrop.surface, radius);
                cairo_save(cr);
                appendPath(cr, path);
                // The clip is kept in device space, so it still has the shape's outline when
                // paintLayer switches to the identity matrix.
                cairo_clip(cr);
                paintLayer(cr, backdrop);
                cairo_restore(cr);
            }
        }
        Color tint = isDark(n.environment()) ? Color::rgb(0.12, 0.12, 0.14, look.alpha)
                                             : Color::rgb(0.97, 0.97, 0.98, look.alpha);
        // The tint goes on even when no backdrop could be taken, so the shape still shows, though
        // without blur.
        cairo_set_source_rgba(cr, tint.r, tint.g, tint.b, tint.a);
        appendPath(cr, path);
        cairo_fill(cr);
    }

    void drawShape(cairo_t* cr, Node& n, const ShapeView& s) {
        const Rect& f = n.frame();
        const auto& env = n.environment();
        Path path = s.shape->path(f);
        auto trim = trimOf(s.shape->name());
        // Drops anything an earlier drawing left in the path, which would otherwise be filled
        // along with this shape.
        cairo_new_path(cr);
        auto paint = [&](const ShapeStyle& style, bool stroke, const StrokeStyle& ss, bool border) {
            if (auto* m = std::get_if<Material>(&style)) {
                // A material is painted as a fill; as a stroke it draws nothing.
                if (!stroke) drawMaterial(cr, n, *m, path);
                return;
            }
            if (!setSource(cr, style, f, env)) return;
            if (stroke && border) {
                cairo_save(cr);
                // Half the line width is taken off each side, so the stroke ends at the frame.
                // With a width of 4 on a frame from 0 to 100, the path runs from 2 to 98 and the
                // line covers 0 to 100.
                appendPath(cr, s.shape->path(f.insetBy(ss.lineWidth / 2, ss.lineWidth / 2)));
            } else {
                appendPath(cr, path);
            }
            // Works on the context's current path, so it has to stand after appendPath and before
            // the stroke or fill uses the path up.
            if (trim) trimCurrentPath(cr, trim->first, trim->second);
            if (stroke) {
                cairo_set_line_width(cr, ss.lineWidth);
                if (!ss.dash.empty()) cairo_set_dash(cr, ss.dash.data(), static_cast<int>(ss.dash.size()), 0);
                cairo_stroke(cr);
                // Dashes stay set on the context, and without this the next line drawn by any view
                // would be dashed too.
                cairo_set_dash(cr, nullptr, 0, 0);
                if (border) cairo_restore(cr);
            } else {
                cairo_fill(cr);
            }
        };
        // The animated colour takes precedence over the shape's own fill. The stroke follows later
        // and so lies on top.
        if (const Shown* v = shownOf(n); v && v->fill)
            paint(*v->fill, false, {}, false);
        else if (s.fill)
            paint(*s.fill, false, {}, false);
        if (s.stroke) paint(s.stroke->style, true, s.stroke->strokeStyle, s.stroke->border);
        // A shape given neither fill nor stroke is filled with the inherited foreground style.
        if (!s.fill && !s.stroke)
            paint(env.get<ForegroundStyleKey>().value_or(HierarchicalStyle::primary), false, {}, false);
    }

    void drawText(cairo_t* cr, Node& n, const TextImpl& t) {
        const auto& env = n.environment();
        const Rect& f = n.frame();
        TextLayoutRequest req;
        req.runs = resolveRuns(t.runs, env);
        req.width = f.width();
        req.height = f.height();
        req.lineLimit = env.get<LineLimitKey>();
        req.minimumScaleFactor = env.get<MinimumScaleFactorKey>();
        req.truncation = env.get<TruncationModeKey>();
        // Held to the end of the method, because the layout built under it is used until the text
        // is on the surface.
        std::lock_guard lock(text.mutex);
        auto built = text.build(req);
        PangoLayout* layout = built.layout;
        auto* info = textLayoutOf(n);
        TextAlignment align = info ? info->alignment : env.get<MultilineTextAlignmentKey>();
        pango_layout_set_alignment(layout, align == TextAlignment::center     ? PANGO_ALIGN_CENTER
                                           : align == TextAlignment::trailing ? PANGO_ALIGN_RIGHT
                                                                              : PANGO_ALIGN_LEFT);
        // Run colours and decorations on top of the fonts.
        PangoAttrList* attrs = pango_attr_list_copy(pango_layout_get_attributes(layout));
        // The layout's own list belongs to the layout, so a copy is extended, which keeps the font
        // attributes. The layout may have had no list at all.
        if (!attrs) attrs = pango_attr_list_new();
        // Pango counts bytes of UTF-8, as does size() here. After a first run "Hé" of 3 bytes, a
        // second run "llo" covers 3 to 6.
        std::size_t at = 0;
        for (auto& run : t.runs) {
            auto range = [&](PangoAttribute* a) {
                a->start_index = static_cast<guint>(at);
                a->end_index = static_cast<guint>(at + run.text.size());
                // The list takes over the attribute, so it is not freed here.
                pango_attr_list_insert(attrs, a);
            };
            if (run.foreground) {
                Color c;
                // A run's attribute can hold a single colour and no gradient, so other styles take
                // the base foreground.
                if (auto* k = std::get_if<Color>(&*run.foreground))
                    c = resolveColor(*k, env);
                else if (auto* h = std::get_if<HierarchicalStyle>(&*run.foreground))
                    c = hierarchical(*h, env);
                else
                    c = baseForeground(env);
                // Maps 0 to 1 onto the 16-bit range and cuts off the fraction: 0.5 becomes 32767.
                auto u16 = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535); };
                range(pango_attr_foreground_new(u16(c.r), u16(c.g), u16(c.b)));
                range(pango_attr_foreground_alpha_new(u16(c.a)));
            }
            if (run.underline) range(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            if (run.strikethrough) range(pango_attr_strikethrough_new(TRUE));
            at += run.text.size();
        }
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
        ShapeStyle fg = env.get<ForegroundStyleKey>().value_or(HierarchicalStyle::primary);
        // Runs without a colour of their own take this source, so a gradient spreads over the
        // whole frame and not over each run.
        if (!setSource(cr, fg, f, env)) {
            Color c = baseForeground(env);
            cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        }
        // Centres the text in a taller frame: 28 points of text in 40 start 6 points down. Text
        // taller than the frame starts at its top edge.
        double dy = std::max(0.0, (f.height() - built.result.size.height) / 2);
        cairo_move_to(cr, f.minX(), f.minY() + dy);
        pango_cairo_show_layout(cr, layout);
        // Removes the current point left by the move, so that it cannot become part of the next
        // path.
        cairo_new_path(cr);
    }

    void drawSymbol(cairo_t* cr, Node& n, const ImageImpl& img) {
        const Rect& f = n.frame();
        const auto& env = n.environment();
        ShapeStyle fg = env.get<ForegroundStyleKey>().value_or(HierarchicalStyle::primary);
        if (!setSource(cr, fg, f, env)) {
            Color c = baseForeground(env);
            cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        }
        double side = std::min(f.width(), f.height());
        auto glyph = symbolGlyph(img.source.name);
        if (!glyph) {
            noteUnknownSymbol(img.source.name);
            // A neutral placeholder: a rounded square outline.
            Rect r(f.midX() - side * 0.35, f.midY() - side * 0.35, side * 0.7, side * 0.7);
            cairo_set_line_width(cr, std::max(1.0, side / 12));
            roundedRect(cr, r, side * 0.15, side * 0.15, side * 0.15, side * 0.15);
            cairo_stroke(cr);
            return;
        }
        // Room for the four bytes of the longest form and the zero that ends the string.
        char utf8[5] = {};
        char32_t c = *glyph;
        // Three bytes hold a code point of up to 16 bits, and higher ones take four: U+E5CD
        // becomes EE 97 8D, and U+F0001 becomes F3 B0 80 81.
        if (c < 0x10000) {
            utf8[0] = static_cast<char>(0xE0 | (c >> 12));
            utf8[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8[2] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8[0] = static_cast<char>(0xF0 | (c >> 18));
            utf8[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8[3] = static_cast<char>(0x80 | (c & 0x3F));
        }
        std::lock_guard lock(text.mutex);
        PangoLayout* layout = pango_layout_new(text.context());
        PangoFontDescription* d = pango_font_description_new();
        pango_font_description_set_family(d, symbolFontFamily);
        // An absolute size is not affected by the font resolution, so one em is as large as the
        // frame's shorter side.
        pango_font_description_set_absolute_size(d, std::max(1.0, side) * PANGO_SCALE);
        pango_layout_set_font_description(layout, d);
        // The layout keeps its own copy of the description.
        pango_font_description_free(d);
        pango_layout_set_text(layout, utf8, -1);
        PangoRectangle ink, logical;
        pango_layout_get_extents(layout, &ink, &logical);
        // Centre the glyph's own square (the icon font's em box) in the frame.
        double w = logical.width / double(PANGO_SCALE), h = logical.height / double(PANGO_SCALE);
        // Uses the logical extents and not the ink, so symbols whose drawing sits off centre in
        // its square keep their intended position.
        cairo_move_to(cr, f.midX() - w / 2, f.midY() - h / 2);
        pango_cairo_show_layout(cr, layout);
        cairo_new_path(cr);
        g_object_unref(layout);
    }

    void drawImage(cairo_t* cr, Node& n, const ImageImpl& img) {
        if (img.source.kind == ImageSource::Kind::system) return drawSymbol(cr, n, img);
        const Rect& f = n.frame();
        // An empty frame has nothing to show, and it would lead to a scale of zero further down.
        if (f.width() <= 0 || f.height() <= 0) return;
        std::shared_ptr<const Bitmap> bm;
        if (auto src = bitmapSource()) bm = src->bitmap(img.source, {f.width() * scale, f.height() * scale});
        if (!bm || bm->width <= 0 || bm->height <= 0) {
            // Not loaded (yet): a neutral fill where the picture goes.
            Color c = isDark(n.environment()) ? Color::rgb(0.17, 0.17, 0.19) : Color::rgb(0.88, 0.88, 0.9);
            cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
            cairo_rectangle(cr, f.minX(), f.minY(), f.width(), f.height());
            cairo_fill(cr);
            return;
        }
        // Cairo does not copy these pixels but reads them from the bitmap, so bm has to outlive
        // the surface. They serve as a source here and are not written to. Rows follow each other
        // without gaps.
        cairo_surface_t* s = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bm->pixels.data())), CAIRO_FORMAT_ARGB32,
            bm->width, bm->height, bm->width * 4);
        cairo_save(cr);
        cairo_rectangle(cr, f.minX(), f.minY(), f.width(), f.height());
        cairo_clip(cr);
        cairo_translate(cr, f.minX(), f.minY());
        // Each axis is fitted separately: a 400 by 200 bitmap in a 200 by 200 frame is scaled by
        // 0.5 and 1, so keeping the proportions is not done here.
        cairo_scale(cr, f.width() / bm->width, f.height() / bm->height);
        cairo_set_source_surface(cr, s, 0, 0);
        // The filter belongs to the current source pattern, so it has to be set after the source
        // and before the paint.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        // Gives the context its earlier source back, which ends its hold on the bitmap's pixels
        // before the surface is destroyed.
        cairo_restore(cr);
        cairo_surface_destroy(s);
    }

    // The chrome behind presented content: a dimmed screen, and a sheet's or an alert's card.
    void drawPresentationBackdrop(cairo_t* cr, const PresentationInfo& p) {
        const Rect& f = p.content->frame();
        const auto& env = p.content->environment();
        bool dark = isDark(env);
        using K = PresentationInfo::Kind;
        if (p.kind == K::sheet || p.kind == K::alert || p.kind == K::confirmationDialog) {
            // Painting without a path covers the whole clip. It happens once for each
            // presentation, so a sheet over a sheet darkens what is beneath twice.
            cairo_set_source_rgba(cr, 0, 0, 0, p.kind == K::sheet ? 0.45 : 0.35);
            cairo_paint(cr);
        }
        if (p.kind == K::sheet || p.kind == K::fullScreenCover) {
            Color c = dark ? Color::rgb(0.11, 0.11, 0.12) : Color::rgb(1, 1, 1);
            cairo_set_source_rgba(cr, c.r, c.g, c.b, 1);
            double r = p.kind == K::sheet ? 12 : 0;
            // Only the top corners can be round; a full screen cover has radius 0 and so fills a
            // plain rectangle.
            roundedRect(cr, f, r, r, 0, 0);
            cairo_fill(cr);
        } else {
            Path card;
            card.addRoundedRect(f, p.kind == K::menu ? 12 : 14);
            drawMaterial(cr, *p.content, Material::thick, card);
        }
    }

    // Collects, compares, then draws. Returns the rectangle of pixels that was redrawn, empty when
    // the surface was left as it was.
    PixelRect frame(HostCore& c) {
        core = &c;
        focused = c.focusedNode();
        now = dispatch::clock().now().nanoseconds();
        animating = false;
        frameAnimation.reset();
        const auto& changes = c.changes();
        // A list shorter than the count already seen must have been started again, so it is read
        // from its beginning.
        if (changes.size() < seenChanges) seenChanges = 0;
        // With three entries seen and five present, entries 3 and 4 are looked at. The last
        // animated one sets the animation for every value that changes in this frame.
        for (std::size_t i = seenChanges; i < changes.size(); ++i) {
            const Transaction& t = changes[i].transaction;
            if (t.animation && !t.disablesAnimations) frameAnimation = t.animation;
        }
        seenChanges = changes.size();
        shown.clear();
        alive.clear();
        current.clear();
        sawMaterial = false;
        materialBounds = {};
        cairo_matrix_t base;
        cairo_matrix_init_scale(&base, scale, scale);
        std::vector<PresentationInfo> presented = c.presentations();
        if (Node* root = c.root()) collect(*root, base);
        for (auto& p : presented) {
            // Presented content covers what is under it: a change under it redraws it too.
            presentedRoot = p.content;
            collect(*p.content, base);
            presentedRoot = nullptr;
            // Mixing in the kind redraws the presentation when it changes, say, from a sheet to a
            // cover with the same content. The same value goes in each frame, so the key is steady
            // otherwise.
            current[p.content->serial()].key ^= 0x9e3779b97f4a7c15ULL * (static_cast<std::uint64_t>(p.kind) + 1);
        }
        for (auto it = tracks.begin(); it != tracks.end();) {
            // Tracks of nodes the walk did not reach are dropped. If such a node comes back, it
            // starts at its target without animating.
            if (!alive.count(it->first / 4))
                it = tracks.erase(it);
            else
                ++it;
        }
        int W = cairo_image_surface_get_width(surface), H = cairo_image_surface_get_height(surface);
        DeviceBox all{0, 0, double(W), double(H)};
        dirty = {};
        if (everything) {
            dirty = all;
        } else {
            for (auto& [serial, rec] : current) {
                auto it = previous.find(serial);
                if (it == previous.end()) {
                    // A new view has no old place to erase, so its present bounds are enough.
                    dirty.unite(rec.bounds);
                } else if (it->second.key != rec.key) {
                    // Its look changed, and with it possibly everything inside (an effect).
                    dirty.unite(rec.bounds);
                    // The old area is added as well, or the earlier picture of a view that moved
                    // or shrank would stay behind.
                    dirty.unite(it->second.bounds);
                } else if (!(it->second.own == rec.own)) {
                    // Only moved under a transform or effect of its own; what is inside reports itself.
                    dirty.unite(rec.own);
                    // The key holds the frame but no transform from a parent, so this is the case
                    // that catches a view moved by its parent's scale or offset.
                    dirty.unite(it->second.own);
                }
            }
            for (auto& [serial, rec] : previous)
                if (!current.count(serial)) dirty.unite(rec.bounds);
            // A change under a material changes its blur: draw the material's whole area again.
            if (sawMaterial && dirty.intersects(materialBounds)) dirty.unite(materialBounds);
            // Presented content dims everything beneath; any change then redraws it all.
            if (!presented.empty() && !dirty.empty()) dirty = all;
        }
        everything = false;
        // Rounded outwards and cut to the surface: 10.3 to 20.2 becomes 10 to 21. Whole pixels
        // keep the clip's edge hard, so old and new pixels do not mix along it.
        dirty.x0 = std::max(0.0, std::floor(dirty.x0)), dirty.y0 = std::max(0.0, std::floor(dirty.y0));
        dirty.x1 = std::min(double(W), std::ceil(dirty.x1)), dirty.y1 = std::min(double(H), std::ceil(dirty.y1));
        // Has to happen before the early return, so the next frame compares with this one even
        // when nothing was drawn.
        previous.swap(current);
        current = previous;  // drawing looks bounds up by serial
        if (dirty.empty()) return {};

        cairo_t* cr = cairo_create(surface);
        // The clip is in pixels, so it is set before the context is scaled to points.
        cairo_rectangle(cr, dirty.x0, dirty.y0, dirty.x1 - dirty.x0, dirty.y1 - dirty.y0);
        cairo_clip(cr);
        // Replaces the old pixels instead of blending with them. With the normal operator a
        // translucent background would build up from frame to frame.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        Color bg = background;
        cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_scale(cr, scale, scale);
        clipToDirty = !(dirty == all);
        // Comes after the scaling, because pango takes the transformation and font options from
        // the context as it is now.
        pango_cairo_update_context(cr, text.context());
        if (Node* root = c.root()) drawNode(cr, *root);
        for (auto& p : presented) {
            clipToDirty = false;
            drawPresentationBackdrop(cr, p);
            // Set after the backdrop and just for this tree, as in the collecting walk; otherwise
            // drawNode would reject the presented root.
            presentedRoot = p.content;
            drawNode(cr, *p.content);
            presentedRoot = nullptr;
        }
        clipToDirty = false;
        cairo_destroy(cr);
        // Completes the drawing so that pixels() and picture() read the finished frame.
        cairo_surface_flush(surface);
        core = nullptr;
        return PixelRect{static_cast<int>(dirty.x0), static_cast<int>(dirty.y0), static_cast<int>(dirty.x1 - dirty.x0),
                         static_cast<int>(dirty.y1 - dirty.y0)};
    }
};

Canvas::Canvas(Size size, double scale) : impl_(std::make_unique<Impl>(size, scale)) {}
Canvas::~Canvas() = default;
void Canvas::resize(Size size, double scale) {
    // The same size and scale keep the surface and its picture. Any other pair throws the contents
    // away, and pointers from pixels() become invalid.
    if (size == impl_->size && scale == impl_->scale) return;
    impl_->allocate(size, scale);
}
Size Canvas::size() const { return impl_->size; }
double Canvas::scale() const { return impl_->scale; }
int Canvas::pixelWidth() const { return cairo_image_surface_get_width(impl_->surface); }
int Canvas::pixelHeight() const { return cairo_image_surface_get_height(impl_->surface); }
void Canvas::setBackground(Color color) {
    impl_->background = color;
    // The background lies under all views and is in no view's key, so the comparison would not
    // notice the change.
    impl_->everything = true;
}
PixelRect Canvas::draw(HostCore& core) { return impl_->frame(core); }
void Canvas::invalidate() { impl_->everything = true; }
// Tells what the last draw found; while it is true, draw has to be called again for movements to
// go on.
bool Canvas::isAnimating() const { return impl_->animating; }
// Affects values that change from now on, which then jump to their targets. Movements already
// running still play to their end.
void Canvas::setAnimationsEnabled(bool enabled) { impl_->animationsEnabled = enabled; }
// Points into the canvas's own surface, with alpha multiplied into the colours. Rows lie stride()
// bytes apart, and the next draw changes the contents in place.
const std::uint32_t* Canvas::pixels() const {
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(impl_->surface));
}
int Canvas::stride() const { return cairo_image_surface_get_stride(impl_->surface); }

Picture Canvas::picture() const {
    Picture p;
    p.width = pixelWidth();
    p.height = pixelHeight();
    // The cast comes before the product, so a large picture is counted in size_t and not in int.
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
    const auto* src = cairo_image_surface_get_data(impl_->surface);
    // Rows are copied one at a time because the surface may pad them, while the picture holds them
    // without gaps. The result is a copy that later frames do not alter.
    int s = stride();
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&p.pixels[static_cast<std::size_t>(y) * p.width], src + y * s, p.width * 4);
    return p;
}

}  // namespace ui::render
