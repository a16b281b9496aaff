/*
 * Lays out eager stacks, lazy stacks, lazy grids, spacers and dividers, and supplies ForEach and
 * its list editing. An eager stack reconciles its children in build, answers a size for a
 * proposal, then repeats the same division of space when it places them. A lazy container's build
 * only records runs of rows in the node's LazyState; sizing estimates the total length from the
 * rows measured so far, and placing creates the rows in the visible window, records their lengths
 * and drops the others. When a recorded length changes, the host is told that layout has not
 * settled. Row moves, row deletes and scroll targets are found through that same LazyState.
 */
#include "platform/ui/stacks.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "platform/ui/alignment_guide.h"
#include "platform/ui/edit_mode.h"
#include "platform/ui/host_core.h"
#include "platform/ui/modifier.h"
#include "platform/ui/scroll.h"

namespace ui::detail {
// The key of a lazy container's row: which of its children it came from, and its key there.
struct CompositeKey {
    // Counts runs after groups are opened, so it can differ from the position in the container's
    // child list. It keeps rows of two ForEach views apart when both use the same row key.
    std::int64_t segment;
    ID key;
    bool operator==(const CompositeKey&) const = default;
};
}  // namespace ui::detail

template <>
struct std::hash<ui::detail::CompositeKey> {
    std::size_t operator()(const ui::detail::CompositeKey& k) const noexcept {
        // Uses the same two fields as the equality above, so equal keys hash alike. The
        // specialisation has to come before the first use that would instantiate it.
        return k.key.hash() * 31 + static_cast<std::size_t>(k.segment);
    }
};

namespace ui {

namespace {
using detail::CompositeKey;

// ---- H/V stacks: the parent proposes, children choose, the stack places.

template <class A>
Float lengthFor(Size s) {
    // The parameter is the type of the alignment, not the axis of the stack: an HStack lines up
    // vertically and so compares heights.
    if constexpr (std::is_same_v<A, HorizontalAlignment>)
        return s.width;
    else
        return s.height;
}

// Lines children up on one alignment: each child's guide meets the line at the largest guide;
// the extent is what they cover together. Without explicit or custom guides, this is the plain
// fraction of the free length.
template <class A>
Float alignedExtent(const std::vector<Node*>& kids, const std::vector<Size>& sizes, const A& a, bool guides,
                    const LayoutContext& ctx) {
    // hi is the largest part before the line and lo the largest part after it. Lengths 10 and 20
    // with guides 2 and 15 give hi 15 and lo 8, so the extent is 23, more than either child. With
    // no children both would stay at minus infinity, hence the check in the return.
    Float hi = -INFINITY, lo = -INFINITY, plain = 0;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        Float len = lengthFor<A>(sizes[i]);
        plain = std::max(plain, len);
        if (!guides) continue;
        Float g = detail::guideValue(*kids[i], a, sizes[i], ctx);
        hi = std::max(hi, g);
        lo = std::max(lo, len - g);
    }
    return guides && !kids.empty() ? hi + lo : plain;
}

// Gives each child the offset that puts its guide on the common line. For lengths 10 and 20 with
// guides 2 and 15, the line is at 15 and the extent is 23; in an outer length of 43 with fraction
// 0.5 the shift is 10, so the offsets are 23 and 10 and both guides land at 25.
template <class A>
std::vector<Float> alignedOffsets(const std::vector<Node*>& kids, const std::vector<Size>& sizes, Float outer,
                                  const A& a, bool guides, const LayoutContext& ctx) {
    std::vector<Float> out(kids.size());
    if (!guides) {
        // Without guides a child's place depends on its own length alone, so no common line is
        // needed.
        for (std::size_t i = 0; i < kids.size(); ++i) out[i] = alignOffset(a, outer, lengthFor<A>(sizes[i]));
        return out;
    }
    std::vector<Float> g(kids.size());
    Float line = -INFINITY, below = -INFINITY;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        g[i] = detail::guideValue(*kids[i], a, sizes[i], ctx);
        line = std::max(line, g[i]);
        below = std::max(below, lengthFor<A>(sizes[i]) - g[i]);
    }
    // Spare room is shared out by the built-in fraction; a custom line starts at the origin.
    Float shift = a.isCustom() ? 0 : a.fraction * (outer - (line + below));
    for (std::size_t i = 0; i < kids.size(); ++i) out[i] = shift + line - g[i];
    return out;
}

// The settings of one horizontal or vertical stack, made afresh for each call. Both size and rects
// go through allocate, and they must keep doing so with matching inputs, or children would be
// placed at lengths other than those the stack reported.
struct StackLayout {
    Axis axis;
    Float spacing;
    Alignment alignment;
    bool guides;  // explicit or custom guides to look up

    // The length along the axis each child gets for an available length (SwiftUI's rule: by
    // layout priority, highest first, keeping room for the minimum of lower priorities; inside a
    // priority, the least flexible first, each taking an equal share of what is left).
    std::vector<Float> allocate(const std::vector<Node*>& kids, Float available, std::optional<Float> across,
                                const LayoutContext& ctx) const {
        // With 200 to share between a fixed child of 50 and one that takes whatever it is offered,
        // the fixed one goes first, is offered 100 and takes 50, and the other is then offered
        // 150. The other way round the flexible child would stop at 100 and leave 50 unused.
        std::size_t n = kids.size();
        std::vector<Float> minL(n), maxL(n), prio(n), out(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            // Proposing zero and infinity finds the shortest and longest a child will go. The
            // difference orders children within a priority, and the shortest length is what is
            // held back for lower priorities.
            minL[i] = along(kids[i]->measure(ProposedSize::make(axis, 0.0, across), ctx), axis);
            maxL[i] = along(kids[i]->measure(ProposedSize::make(axis, infinity, across), ctx), axis);
            prio[i] = layoutPriorityOf(*kids[i]);
        }
        // The distinct priorities from high to low. The values are copied, never computed, so the
        // exact comparisons below match.
        std::vector<double> prios(prio.begin(), prio.end());
        std::sort(prios.begin(), prios.end(), std::greater<>());
        prios.erase(std::unique(prios.begin(), prios.end()), prios.end());
        Float remaining = available;
        for (double p : prios) {
            Float reserved = 0;
            // With 100 left and a lower-priority child that needs at least 30, this group may
            // share only 70.
            for (std::size_t i = 0; i < n; ++i)
                if (prio[i] < p) reserved += minL[i];
            std::vector<std::size_t> group;
            for (std::size_t i = 0; i < n; ++i)
                if (prio[i] == p) group.push_back(i);
            // Stable, so children of equal flexibility are served in the order they were given.
            std::stable_sort(group.begin(), group.end(),
                             [&](std::size_t a, std::size_t b) { return (maxL[a] - minL[a]) < (maxL[b] - minL[b]); });
            Float groupRemaining = std::max(0.0, remaining - reserved);
            std::size_t left = group.size();
            for (auto i : group) {
                // The share is worked out again for each child, so what one leaves goes to those
                // after it. If the first of three takes 10 out of 90, the next is offered 40
                // instead of 30. A child may also take more than its share, which can leave the
                // rest with zero.
                Float share = std::max(0.0, groupRemaining / static_cast<Float>(left));
                Float s = along(kids[i]->measure(ProposedSize::make(axis, share, across), ctx), axis);
                out[i] = s;
                groupRemaining -= s;
                // Kept apart from groupRemaining because the next priority starts from everything
                // that is left, including the room held back from this group.
                remaining -= s;
                --left;
            }
        }
        return out;
    }

    Float crossExtent(const std::vector<Node*>& kids, const std::vector<Size>& sizes, const LayoutContext& ctx) const {
        return axis == Axis::horizontal ? alignedExtent(kids, sizes, alignment.vertical, guides, ctx)
                                        : alignedExtent(kids, sizes, alignment.horizontal, guides, ctx);
    }

    Size size(const std::vector<Node*>& kids, const ProposedSize& p, const LayoutContext& ctx) const {
        // Returning here also keeps the unsigned size() - 1 below from wrapping around.
        if (kids.empty()) return {};
        Float gaps = spacing * static_cast<Float>(kids.size() - 1);
        std::optional<Float> acrossP = p.across(axis);
        Float total = gaps;
        std::vector<Size> sizes;
        sizes.reserve(kids.size());
        // With no length proposed there is nothing to divide, so each child reports its own
        // preferred length and the stack is their sum plus gaps.
        if (!p.along(axis)) {
            for (auto* k : kids) {
                Size s = k->measure(ProposedSize::make(axis, std::nullopt, acrossP), ctx);
                total += along(s, axis);
                sizes.push_back(s);
            }
            return makeSize(axis, total, crossExtent(kids, sizes, ctx));
        }
        auto lens = allocate(kids, *p.along(axis) - gaps, acrossP, ctx);
        for (std::size_t i = 0; i < kids.size(); ++i) {
            // Measured again at the length the child settled on, because its size across the stack
            // can depend on that length, as with wrapping text.
            sizes.push_back(kids[i]->measure(ProposedSize::make(axis, lens[i], acrossP), ctx));
            total += lens[i];
        }
        return makeSize(axis, total, crossExtent(kids, sizes, ctx));
    }

    // The children's frames relative to the stack's origin, for the stack's size and the
    // proposal it was measured under.
    std::vector<Rect> rects(const std::vector<Node*>& kids, Size size, const ProposedSize& proposal,
                            const LayoutContext& ctx) const {
        std::vector<Rect> out;
        if (kids.empty()) return out;
        Float gaps = spacing * static_cast<Float>(kids.size() - 1);
        // Children are now measured against the stack's final size across, which may differ from
        // what was proposed while sizing.
        Float acrossLen = ui::across(size, axis);
        // Children get what they were given when the stack measured itself, so an overflowing
        // stack places them as it sized them.
        std::optional<Float> avail = proposal.along(axis);
        // A missing or infinite proposal gives no length to divide, so the length the stack ended
        // up with is used instead.
        if (!avail || std::isinf(*avail)) avail = along(size, axis);
        auto lens = allocate(kids, *avail - gaps, acrossLen, ctx);
        std::vector<Size> sizes;
        sizes.reserve(kids.size());
        for (std::size_t i = 0; i < kids.size(); ++i)
            sizes.push_back(kids[i]->measure(ProposedSize::make(axis, lens[i], acrossLen), ctx));
        auto cross = axis == Axis::horizontal
                         ? alignedOffsets(kids, sizes, acrossLen, alignment.vertical, guides, ctx)
                         : alignedOffsets(kids, sizes, acrossLen, alignment.horizontal, guides, ctx);
        Float pos = 0;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            const Size& s = sizes[i];
            // Along the axis a child gets its allocated length, and across it the size it
            // measured. The next child starts one spacing further on.
            out.push_back(axis == Axis::horizontal ? Rect(pos, cross[i], lens[i], s.height)
                                                   : Rect(cross[i], pos, s.width, lens[i]));
            pos += lens[i] + spacing;
        }
        return out;
    }
};

// One implementation for HStack, VStack, ZStack and AxisStack, told apart by axis_ and
// sharedType_. It keeps no layout results of its own; placing works them out again from the node's
// proposal.
class StackImpl final : public ViewImpl {
public:
    // axis absent: a ZStack.
    StackImpl(std::optional<Axis> axis, Alignment alignment, std::optional<Float> spacing,
              std::vector<AnyView> children, bool keepsIdentityAcrossAxes = false)
        : axis_(axis),
          alignment_(alignment),
          spacing_(spacing),
          children_(std::move(children)),
          sharedType_(keepsIdentityAcrossAxes) {}

    // The tags make a horizontal, a vertical and a depth stack report different types although one
    // class implements them. An AxisStack reports the same type for either axis, so switching the
    // axis does not look like a different view.
    const std::type_info& viewType() const override {
        if (sharedType_) return typeid(AxisStack);
        return !axis_ ? typeid(ZStackTag) : *axis_ == Axis::horizontal ? typeid(HStackTag) : typeid(VStackTag);
    }
    std::string name() const override {
        std::string n = !axis_ ? "ZStack" : *axis_ == Axis::horizontal ? "HStack" : "VStack";
        return n;
    }
    void build(Node& node) const override {
        ChildReconciler r(node);
        // A child's key is its position in the list, so inserting one in front shifts the keys of
        // those after it.
        for (std::size_t i = 0; i < children_.size(); ++i) r.add(static_cast<std::int64_t>(i), children_[i]);
    }
    Size sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const override {
        auto kids = node.layoutChildren();
        LayoutContext c = childContext(ctx);
        if (!axis_) return zSize(kids, p, usesGuides(node), c);
        return layout(node).size(kids, p, c);
    }
    void place(Node& node, const Rect& frame, const LayoutContext& ctx) const override {
        auto kids = node.layoutChildren();
        LayoutContext c = childContext(ctx);
        // The frames come back relative to the stack and are moved by the frame's origin below.
        // The placement proposal is passed along with the size so the division made during sizing
        // can be repeated.
        auto rs = childRects(node, kids, frame.size, node.placementProposal(), c);
        for (std::size_t i = 0; i < kids.size(); ++i) kids[i]->place(rs[i].offsetBy(frame.minX(), frame.minY()), c);
    }
    // Where the children go for a size, relative to the stack's origin.
    std::vector<Rect> childRects(Node& node, const std::vector<Node*>& kids, Size size, const ProposedSize& proposal,
                                 const LayoutContext& c) const {
        if (axis_) return layout(node).rects(kids, size, proposal, c);
        std::vector<Size> sizes;
        // In a ZStack the children are offered the stack's own size, and their two offsets are
        // then found independently for each direction.
        for (auto* k : kids) sizes.push_back(k->measure(ProposedSize::of(size), c));
        bool guides = usesGuides(node);
        auto xs = alignedOffsets(kids, sizes, size.width, alignment_.horizontal, guides, c);
        auto ys = alignedOffsets(kids, sizes, size.height, alignment_.vertical, guides, c);
        std::vector<Rect> out;
        for (std::size_t i = 0; i < kids.size(); ++i)
            out.push_back(Rect(xs[i], ys[i], sizes[i].width, sizes[i].height));
        return out;
    }
    LayoutContext childContext(const LayoutContext& ctx) const {
        LayoutContext c = ctx;
        // Spacers and dividers read this to pick their direction. A ZStack clears it, so a spacer
        // inside one does not follow an HStack further out. Working on a copy leaves the caller's
        // context alone.
        c.stackAxis = axis_;
        return c;
    }

private:
    struct ZStackTag {};
    struct HStackTag {};
    struct VStackTag {};

    // Looks only at the alignment across the stack: a custom horizontal alignment has no effect in
    // an HStack. When this is false, the guide lookup for each child is skipped.
    bool usesGuides(const Node& node) const {
        if (detail::hasExplicitGuides(node)) return true;
        if (!axis_) return alignment_.horizontal.isCustom() || alignment_.vertical.isCustom();
        return *axis_ == Axis::horizontal ? alignment_.vertical.isCustom() : alignment_.horizontal.isCustom();
    }
    // Needs axis_ to be set; both callers deal with the ZStack case first.
    StackLayout layout(const Node& node) const {
        return StackLayout{*axis_, spacing_.value_or(defaultSpacing), alignment_, usesGuides(node)};
    }
    // A ZStack is as large as its highest-priority children, lined up on its alignment; the
    // others are offered that size.
    Size zSize(const std::vector<Node*>& kids, const ProposedSize& p, bool guides, const LayoutContext& ctx) const {
        if (kids.empty()) return {};
        // With a background of priority 0 and a label of priority 1 that measures 80 by 20, the
        // stack is 80 by 20 and the background is offered exactly that. The highest priority is
        // copied from a child, so the exact comparison finds at least one.
        double top = -INFINITY;
        for (auto* k : kids) top = std::max(top, layoutPriorityOf(*k));
        std::vector<Node*> main;
        std::vector<Size> sizes;
        for (auto* k : kids) {
            if (layoutPriorityOf(*k) != top) continue;
            main.push_back(k);
            sizes.push_back(k->measure(p, ctx));
        }
        Size out{alignedExtent(main, sizes, alignment_.horizontal, guides, ctx),
                 alignedExtent(main, sizes, alignment_.vertical, guides, ctx)};
        // These answers do not count towards the stack's size.
        for (auto* k : kids)
            if (layoutPriorityOf(*k) != top) k->measure(ProposedSize::of(out), ctx);
        return out;
    }

    std::optional<Axis> axis_;
    Alignment alignment_;
    std::optional<Float> spacing_;
    std::vector<AnyView> children_;
    bool sharedType_;
};

// Takes the length it is offered along the stack, but at least its minimum, and nothing across it;
// outside an HStack or VStack it stretches both ways. With a minimum of 8, an offer of 50 gives
// 50, while an offer of 3 or no offer gives 8. Offered infinity it answers infinity, so allocate
// serves it after less flexible children of the same priority.
class SpacerImpl final : public ViewImpl {
public:
    explicit SpacerImpl(std::optional<Float> m) : min_(m) {}
    std::string name() const override { return "Spacer"; }
    Size sizeThatFits(Node&, const ProposedSize& p, const LayoutContext& ctx) const override {
        Float m = min_.value_or(defaultSpacing);
        auto len = [&](std::optional<Float> v) { return std::max(m, v.value_or(m)); };
        if (!ctx.stackAxis) return {len(p.width), len(p.height)};
        if (*ctx.stackAxis == Axis::horizontal) return {len(p.width), 0};
        return {0, len(p.height)};
    }
    void place(Node&, const Rect&, const LayoutContext&) const override {}

private:
    std::optional<Float> min_;
};

class DividerImpl final : public ViewImpl {
public:
    std::string name() const override { return "Divider"; }
    Size sizeThatFits(Node&, const ProposedSize& p, const LayoutContext& ctx) const override {
        // In an HStack the line stands upright, one unit wide; elsewhere it lies flat. With no
        // length proposed it is zero long.
        if (ctx.stackAxis && *ctx.stackAxis == Axis::horizontal) return {1, p.height.value_or(0)};
        return {p.width.value_or(0), 1};
    }
    void place(Node&, const Rect&, const LayoutContext&) const override {}
    bool hasContent() const override { return true; }
};

// ---- lazy containers

struct LazyItem {
    // A row that has been looked up but not built: either source and index are set, or view is.
    // The pointers are borrowed from the container's description and must not be kept past its
    // next build.
    ID key;
    const ForEachImpl::Source* source = nullptr;
    std::size_t index = 0;
    const AnyView* view = nullptr;
    const std::function<AnyView(const AnyView&)>* style = nullptr;
    const AnyView* forEachView = nullptr;  // the ForEach the row comes from, in the container's description
    AnyView make() const {
        // The row's view is created here, on demand. The style may be a null pointer or an empty
        // function, and both leave the row as it is.
        AnyView v = source ? source->view(index) : *view;
        return style && *style ? (*style)(v) : v;
    }
};

// A run of a lazy container's rows: one ForEach, or one plain child. Rows are found by index
// through these, so nothing is done per row that is not on screen.
struct LazySegment {
    std::int64_t segment;
    const ForEachImpl::Source* source = nullptr;
    const AnyView* view = nullptr;  // a plain child, or the ForEach itself
    // The run covers rows start up to start + count of the whole container. Runs follow each other
    // without gaps, and an empty ForEach has the same start as the run after it.
    std::size_t start = 0, count = 1;
};

// Walks the children depth first, opening groups and turning what remains into runs. A plain view,
// a ForEach of three and another plain view give starts 0, 1 and 4 and a count of 5. Only the
// number of rows is asked of a ForEach, so the cost does not grow with its data here. The runs
// point into the views passed in, which must outlive them.
void expand(const AnyView& v, std::int64_t& segment, std::size_t& count, std::vector<LazySegment>& out,
            std::vector<const ForEachImpl*>& fes) {
    if (auto* fe = dynamic_cast<const ForEachImpl*>(&v.impl())) {
        fes.push_back(fe);
        std::size_t n = fe->source->count();
        out.push_back({segment++, fe->source.get(), &v, count, n});
        count += n;
        return;
    }
    if (auto* g = v.impl().groupedChildren()) {
        for (auto& c : *g) expand(c, segment, count, out, fes);
        return;
    }
    out.push_back({segment++, nullptr, &v, count, 1});
    ++count;
}

// Sums of measured lengths by index (a Fenwick tree), so the start of any row and the row at any
// position are found in logarithmic time.
class LengthIndex {
public:
    void reset(std::size_t n) {
        // A length of -1 marks a unit not measured yet; zero is a valid measured length. The sums
        // have one extra slot because the tree counts from 1.
        len_.assign(n, -1);
        sum_.assign(n + 1, 0);
        cnt_.assign(n + 1, 0);
        measuredSum_ = 0;
        measured_ = 0;
    }
    std::size_t size() const { return len_.size(); }
    bool isMeasured(std::size_t i) const { return len_[i] >= 0; }
    // The mean of the measured lengths stands in for the unknown ones. It is zero until something
    // has been measured.
    Float estimate() const { return measured_ ? measuredSum_ / static_cast<Float>(measured_) : 0; }
    Float length(std::size_t i) const { return len_[i] >= 0 ? len_[i] : estimate(); }
    // The flag is only ever raised, so one flag can collect changes over a whole pass. Replacing
    // 40 with 60 adds 20 to the sums and nothing to the count; a first measurement adds its full
    // length and one to the count.
    void set(std::size_t i, Float v, bool& changed) {
        Float old = len_[i];
        if (old == v) return;
        changed = true;
        len_[i] = v;
        add(i, v - std::max<Float>(old, 0), old < 0 ? 1 : 0);
    }
    // Where unit i starts, from the start of the container.
    Float offset(std::size_t i, Float spacing) const {
        // Known lengths are summed and the rest estimated. With units 0 and 2 measured at 40 and
        // 60 and a spacing of 10, unit 2 starts at 40 + 50 + 20 = 110.
        auto [s, c] = prefix(i);
        return s + static_cast<Float>(i - c) * estimate() + static_cast<Float>(i) * spacing;
    }
    Float total(Float spacing) const {
        std::size_t n = len_.size();
        if (n == 0) return 0;
        // One spacing fewer than there are units; the early return keeps n - 1 from wrapping.
        return measuredSum_ + static_cast<Float>(n - measured_) * estimate() + spacing * static_cast<Float>(n - 1);
    }
    // The first unit that ends at or after `pos`.
    std::size_t firstEndingAtOrAfter(Float pos, Float spacing) const {
        // A binary search that relies on the ends of the units not decreasing with the index. If
        // no unit reaches pos, the result is size(), which callers must check before using it as
        // an index.
        std::size_t lo = 0, hi = len_.size();
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            if (offset(mid, spacing) + length(mid) >= pos)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

private:
    void add(std::size_t i, Float dv, std::size_t dc) {
        measuredSum_ += dv;
        measured_ += dc;
        // The expression isolates the lowest set bit of k, which leads to the next slot that
        // covers this unit. Unit 4 updates slots 5, 6 and 8, as far as the tree reaches.
        for (std::size_t k = i + 1; k < sum_.size(); k += k & (~k + 1)) {
            sum_[k] += dv;
            cnt_[k] += dc;
        }
    }
    // Measured length and count of units [0, i).
    std::pair<Float, std::size_t> prefix(std::size_t i) const {
        Float s = 0;
        std::size_t c = 0;
        // Removing the lowest set bit jumps to the slot that ends where this one begins. For i = 6
        // it adds slot 6, covering units 4 and 5, and slot 4, covering units 0 to 3.
        for (std::size_t k = i; k > 0; k -= k & (~k + 1)) {
            s += sum_[k];
            c += cnt_[k];
        }
        return {s, c};
    }
    std::vector<Float> len_;
    std::vector<Float> sum_;
    std::vector<std::size_t> cnt_;
    Float measuredSum_ = 0;
    std::size_t measured_ = 0;
};

// What a lazy container remembers on its node between builds and layouts. The runs, the ForEach
// list and the style point into the current description and are refilled by each build, while the
// lengths by key carry over from one description to the next.
struct LazyState final : detail::NodeState {
    std::vector<LazySegment> segments;
    std::size_t count = 0;
    std::vector<const ForEachImpl*> forEaches;
    const std::function<AnyView(const AnyView&)>* style = nullptr;
    Float spacing = 0;
    // Measured length of a row (or grid line) by key: what survives a change of the data.
    std::unordered_map<ID, Float> extent;
    // The same lengths by index of row (or line, `stride` rows each) in the current data.
    LengthIndex lengths;
    // One for a stack, the number of columns or rows across for a grid, and zero until prepare has
    // run.
    std::size_t stride = 0;
    // Cleared when the data changes; the next prepare then rebuilds the lengths by index from
    // those kept by key.
    bool lengthsValid = false;
    // What the rows were made from at the last build: shared data seen again keeps the lengths
    // by index and the rows on screen keep their index.
    std::vector<std::pair<const void*, std::size_t>> signature;
    std::unordered_map<ID, std::size_t> shownIndex;  // rows made, by key

    LazyItem item(std::size_t i) const {
        // Finds the first run starting after i and steps back one. With starts 0, 1 and 4, row 3
        // is in the run starting at 1, as its item 2. Where empty runs share a start, this lands
        // on the last of them, which is the one that has rows. The index must be below count.
        auto it = std::upper_bound(segments.begin(), segments.end(), i,
                                   [](std::size_t v, const LazySegment& s) { return v < s.start; });
        const LazySegment& seg = *(it - 1);
        if (seg.source) {
            std::size_t k = i - seg.start;
            return {ID(CompositeKey{seg.segment, seg.source->key(k)}), seg.source, k, nullptr, style, seg.view};
        }
        // A plain child is alone in its run, so the run number by itself makes its key unique.
        return {ID(CompositeKey{seg.segment, ID(0)}), nullptr, 0, seg.view, style, nullptr};
    }
    ID key(std::size_t i) const { return item(i).key; }
    std::optional<std::size_t> indexOfKey(const ID& k) const {
        for (std::size_t i = 0; i < count; ++i)
            if (key(i) == k) return i;
        return std::nullopt;
    }
    // Makes `lengths` describe units of `unitStride` rows of the current data.
    void prepare(std::size_t unitStride) {
        if (lengthsValid && stride == unitStride) return;
        stride = unitStride;
        lengthsValid = true;
        // Rounded up so a partly filled last line counts: 10 rows in lines of 3 make 4 units.
        std::size_t units = (count + stride - 1) / stride;
        lengths.reset(units);
        // Leaving early saves asking for the key of each unit when no length is known anyway.
        if (extent.empty()) return;
        // Local on purpose: putting back known lengths is not a change that calls for another
        // layout.
        bool changed = false;
        for (std::size_t u = 0; u < units; ++u) {
            auto it = extent.find(key(u * stride));
            if (it != extent.end()) lengths.set(u, it->second, changed);
        }
    }
    void record(std::size_t unit, const ID& key, Float len, bool& changed) {
        // Both records are written together, so a length survives when the index is reset. The key
        // must be that of the unit's first row, since prepare looks it up that way.
        extent[key] = len;
        lengths.set(unit, len, changed);
    }
};

// The part shared by lazy stacks and grids. Building never creates a row that was not there
// before; it refreshes the existing ones, and the subclasses add rows through materialize while
// sizing and placing.
class LazyImpl : public ViewImpl {
public:
    LazyImpl(Axis axis, Alignment alignment, std::optional<Float> spacing, std::vector<AnyView> children)
        : axis_(axis),
          alignment_(alignment),
          spacing_(spacing.value_or(defaultSpacing)),
          children_(std::move(children)) {}

    void build(Node& node) const override {
        auto& st = node.local<LazyState>();
        // Taken out before the signature is refilled, so the old and new descriptions can be
        // compared.
        std::vector<std::pair<const void*, std::size_t>> oldSignature = std::move(st.signature);
        st.segments.clear();
        st.forEaches.clear();
        st.count = 0;
        st.spacing = spacing_;
        // Points into this description, so it has to be set again on each build.
        st.style = &rowStyle_;
        std::int64_t seg = 0;
        for (auto& c : children_) expand(c, seg, st.count, st.segments, st.forEaches);
        // The same shared data (or plain children) as last time: rows keep their index.
        bool same = !oldSignature.empty() || st.segments.empty();
        st.signature.clear();
        for (auto& sg : st.segments) {
            // A ForEach is recognised by the address of its data and its count, and a plain child
            // by an empty pair, so its view may differ without losing the indexes. Row keys are
            // not compared. A source that reports no data address can't be recognised and counts
            // as changed.
            const void* data = sg.source ? sg.source->data() : sg.view;
            if (sg.source && !data) same = false;
            st.signature.emplace_back(sg.source ? data : nullptr, sg.source ? sg.count : 0);
        }
        same = same && st.signature == oldSignature;
        // Only the lengths by index are dropped. Those stored by key stay, and prepare uses them
        // to fill the index again.
        if (!same) st.lengthsValid = false;
        // Rows on screen are rebuilt from the new description; rows no longer there go.
        std::vector<ID> keys;
        for (auto& c : node.children()) keys.push_back(c->key());
        std::unordered_map<ID, std::size_t> shown;
        // After a change the rows on screen may have moved, so keys are read in order until those
        // rows are found. If one of them is gone, the search runs through to the end of the data.
        if (!same && !keys.empty()) {
            std::unordered_map<ID, std::size_t> wanted;
            for (auto& k : keys) wanted.emplace(k, 0);
            std::size_t found = 0;
            for (std::size_t i = 0; i < st.count && found < wanted.size(); ++i) {
                auto it = wanted.find(st.key(i));
                if (it != wanted.end()) {
                    shown.emplace(it->first, i);
                    ++found;
                }
            }
        } else {
            for (auto& k : keys) {
                // With unchanged data the remembered index still holds, and no keys have to be
                // read.
                auto it = st.shownIndex.find(k);
                if (it != st.shownIndex.end() && it->second < st.count) shown.emplace(k, it->second);
            }
        }
        st.shownIndex.clear();
        ChildReconciler r(node);
        for (auto& k : keys) {
            auto it = shown.find(k);
            if (it == shown.end()) continue;
            // The view is made again even for unchanged data, since the description around it may
            // be new. Rows are added in the order of the existing children, not in data order;
            // place computes positions from the index.
            r.add(k, rowView(node, st.item(it->second)));
            st.shownIndex.emplace(k, it->second);
        }
    }
    // Hands the parent the container itself rather than its rows, so an enclosing stack does not
    // try to lay the rows out.
    void flatten(Node& node, std::vector<Node*>& out) const override { out.push_back(&node); }

protected:
    // Returns the row's node, creating it on first use. Asking again for the same row is cheap, so
    // sizing and placing can both call it freely. The index is noted for the next build.
    Node& materialize(Node& node, LazyState& st, std::size_t i) const {
        LazyItem item = st.item(i);
        if (Node* n = node.childWithKey(item.key)) return *n;
        st.shownIndex[item.key] = i;
        detail::EnclosingBodyScope scope(node);
        return node.appendChild(item.key, rowView(node, item), node.environment());
    }
    // A row as the container shows it: a list decorates rows of a ForEach with edit actions.
    AnyView rowView(const Node& node, const LazyItem& item) const {
        // Only rows of a ForEach with a delete or move action are decorated, and only in
        // containers made by lazyRows. The cast holds because forEachView is set only for runs
        // that expand made from a ForEach.
        if (editable_ && item.forEachView && item.source) {
            auto* fe = static_cast<const ForEachImpl*>(&item.forEachView->impl());
            if (fe->onDelete || fe->onMove) {
                // Starts from the bare row rather than make(), which would already have applied
                // the style. The edit controls go on first and the style wraps them both.
                AnyView v = detail::editableRow(item.source->view(item.index), item.forEachView->implPtr(), item.index,
                                                item.source->key(item.index), node.environment().get<EditModeKey>());
                return rowStyle_ ? rowStyle_(v) : v;
            }
        }
        return item.make();
    }
    LayoutContext childContext(const LayoutContext& ctx) const {
        LayoutContext c = ctx;
        c.stackAxis = axis_;
        return c;
    }

    Axis axis_;
    Alignment alignment_;
    Float spacing_;
    std::vector<AnyView> children_;

public:
    // Public because lazyRows fills in these members after construction.
    std::function<AnyView(const AnyView&)> rowStyle_;
    std::string name_;
    bool editable_ = false;
};

class LazyStackImpl final : public LazyImpl {
public:
    using LazyImpl::LazyImpl;
    std::string name() const override {
        if (!name_.empty()) return name_;
        return axis_ == Axis::vertical ? "LazyVStack" : "LazyHStack";
    }

    Size sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const override {
        auto& st = node.local<LazyState>();
        // An empty container takes no room, not even across.
        if (st.count == 0) return {};
        st.prepare(1);
        LayoutContext c = childContext(ctx);
        std::optional<Float> acrossP = p.across(axis_);
        // Nothing is known yet, so the first row is built and measured to give an estimate. If it
        // measures 44 with a spacing of 8, 1000 rows are reported as 44000 + 7992 = 51992. A first
        // row of zero length counts as measured and is not tried again here.
        if (st.lengths.estimate() == 0 && !st.lengths.isMeasured(0)) {
            bool changed = false;
            Node& first = materialize(node, st, 0);
            Size s = first.measure(ProposedSize::make(axis_, std::nullopt, acrossP), c);
            st.record(0, first.key(), along(s, axis_), changed);
        }
        Float total = st.lengths.total(spacing_);
        Float cross = 0;
        // Only rows that exist are considered, so the size across can change as other rows come
        // into view.
        for (auto& ch : node.children())
            cross =
                std::max(cross, ui::across(ch->measure(ProposedSize::make(axis_, std::nullopt, acrossP), c), axis_));
        if (acrossP && !std::isinf(*acrossP) && cross < *acrossP && hasFlexibleRows(node, c, acrossP)) cross = *acrossP;
        return makeSize(axis_, total, cross);
    }

    void place(Node& node, const Rect& frame, const LayoutContext& ctx) const override {
        auto& st = node.local<LazyState>();
        st.prepare(1);
        LayoutContext c = childContext(ctx);
        Float acrossLen = ui::across(frame.size, axis_);
        Float start = axis_ == Axis::vertical ? frame.minY() : frame.minX();
        Float visLo = axis_ == Axis::vertical ? ctx.visible.minY() : ctx.visible.minX();
        Float visHi = axis_ == Axis::vertical ? ctx.visible.maxY() : ctx.visible.maxX();
        bool changed = false;
        std::unordered_map<const Node*, bool> used;
        // Rows before the visible window are skipped by a search over the summed lengths; positions
        // below come from the lengths as they stood before this pass measured anything.
        std::size_t i = st.lengths.firstEndingAtOrAfter(visLo - start, spacing_);
        // With rows of 40, a spacing of 10 and a window starting 120 into the container, the
        // search returns row 2, which ends at 140, and placing starts at 100. When no row reaches
        // the window, the loop does not run.
        Float pos = start + (i < st.count ? st.lengths.offset(i, spacing_) : 0);
        for (; i < st.count && pos <= visHi; ++i) {
            Node& row = materialize(node, st, i);
            Size s = row.measure(ProposedSize::make(axis_, std::nullopt, acrossLen), c);
            Float len = along(s, axis_);
            // The real length replaces the estimate. The positions that follow are built up from
            // real lengths, so the rows placed in this pass neither overlap nor leave gaps.
            st.record(i, row.key(), len, changed);
            Float crossOff = axis_ == Axis::vertical ? alignOffset(alignment_.horizontal, acrossLen, s.width)
                                                     : alignOffset(alignment_.vertical, acrossLen, s.height);
            Rect r = axis_ == Axis::vertical ? Rect(frame.minX() + crossOff, pos, s.width, len)
                                             : Rect(pos, frame.minY() + crossOff, len, s.height);
            row.place(r, c);
            used[&row] = true;
            pos += len + spacing_;
        }
        // Runs after the loop, when it is known which rows are in use. The index entry goes with
        // the node, while the length by key stays for when the row comes back.
        node.removeChildren([&](const Node& n) {
            if (used.count(&n)) return false;
            st.shownIndex.erase(n.key());
            return true;
        });
        // The start position and the total were based on older lengths, so another layout is
        // needed. Measuring the same lengths again leaves the flag down, which lets the passes
        // come to an end.
        if (changed) node.host().markLayoutUnsettled();
    }

private:
    bool hasFlexibleRows(Node& node, const LayoutContext& c, std::optional<Float> acrossP) const {
        for (auto& ch : node.children()) {
            Float w = ui::across(ch->measure(ProposedSize::make(axis_, std::nullopt, acrossP), c), axis_);
            if (w >= *acrossP) return true;
        }
        return false;
    }
};

// A lazy container whose units are lines across the scrolling axis, each with one cell per
// resolved track. Lengths are recorded per line under the key of its first cell, so a different
// number of tracks makes prepare regroup them.
class LazyGridImpl final : public LazyImpl {
public:
    // axis: the scrolling axis (vertical for LazyVGrid, whose tracks are columns).
    LazyGridImpl(Axis axis, std::vector<GridItem> tracks, GridOptions o, std::vector<AnyView> children)
        : LazyImpl(axis, o.alignment, o.spacing, std::move(children)), tracks_(std::move(tracks)) {}
    std::string name() const override { return axis_ == Axis::vertical ? "LazyVGrid" : "LazyHGrid"; }

    Size sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const override {
        auto& st = node.local<LazyState>();
        std::optional<Float> acrossP = p.across(axis_);
        std::vector<Float> gaps;
        // With no size proposed across, the tracks are resolved for zero, which leaves flexible
        // ones at their minimum.
        auto widths = resolveGridTracks(tracks_, acrossP.value_or(0), defaultSpacing, &gaps);
        // The initial value is 0.0 because accumulate sums in the type of that argument; an
        // integer zero would cut off fractions.
        Float cross =
            std::accumulate(widths.begin(), widths.end(), 0.0) + std::accumulate(gaps.begin(), gaps.end(), 0.0);
        if (st.count == 0 || widths.empty()) return makeSize(axis_, 0, cross);
        std::size_t cols = widths.size();
        st.prepare(cols);
        if (st.lengths.estimate() == 0 && !st.lengths.isMeasured(0)) {
            bool changed = false;
            LayoutContext c = childContext(ctx);
            // A cell is not inside a stack, so spacers and dividers in it must not take on the
            // grid's axis.
            c.stackAxis.reset();
            Float h = lineLength(node, st, 0, widths, c);
            st.record(0, st.key(0), h, changed);
        }
        return makeSize(axis_, st.lengths.total(spacing_), cross);
    }

    void place(Node& node, const Rect& frame, const LayoutContext& ctx) const override {
        auto& st = node.local<LazyState>();
        LayoutContext c = childContext(ctx);
        c.stackAxis.reset();
        std::vector<Float> gaps;
        Float acrossLen = ui::across(frame.size, axis_);
        auto widths = resolveGridTracks(tracks_, acrossLen, defaultSpacing, &gaps);
        std::unordered_map<const Node*, bool> used;
        bool changed = false;
        // With no tracks nothing is marked as used, so the removal below clears out any cells that
        // are left.
        if (!widths.empty()) {
            std::size_t cols = widths.size();
            st.prepare(cols);
            std::size_t lines = st.lengths.size();
            Float used0 =
                std::accumulate(widths.begin(), widths.end(), 0.0) + std::accumulate(gaps.begin(), gaps.end(), 0.0);
            // Tracks that do not fill the frame are aligned as a block: 120 of tracks centred in
            // 200 start 40 in.
            Float crossStart = (axis_ == Axis::vertical ? frame.minX() : frame.minY()) +
                               (axis_ == Axis::vertical ? alignOffset(alignment_.horizontal, acrossLen, used0)
                                                        : alignOffset(alignment_.vertical, acrossLen, used0));
            Float start = axis_ == Axis::vertical ? frame.minY() : frame.minX();
            Float visLo = axis_ == Axis::vertical ? ctx.visible.minY() : ctx.visible.minX();
            Float visHi = axis_ == Axis::vertical ? ctx.visible.maxY() : ctx.visible.maxX();
            std::size_t l = st.lengths.firstEndingAtOrAfter(visLo - start, spacing_);
            Float pos = start + (l < lines ? st.lengths.offset(l, spacing_) : 0);
            for (; l < lines && pos <= visHi; ++l) {
                Float len = 0;
                {
                    // The whole line is built and measured before its first cell is placed,
                    // because each cell is aligned in a box as long as the longest one.
                    len = lineLength(node, st, l, widths, c);
                    st.record(l, st.key(l * cols), len, changed);
                    Float x = crossStart;
                    for (std::size_t k = 0; k < cols; ++k) {
                        std::size_t i = l * cols + k;
                        if (i >= st.count) break;
                        Node& cell = materialize(node, st, i);
                        Size cellBox = makeSize(axis_, len, widths[k]);
                        Size s = cell.measure(ProposedSize::make(axis_, std::nullopt, widths[k]), c);
                        Rect box =
                            axis_ == Axis::vertical ? Rect(x, pos, widths[k], len) : Rect(pos, x, len, widths[k]);
                        // One adaptive item can give several columns, so the column number may run
                        // past the list; it is then held at the last item.
                        Alignment a = tracks_[std::min(k, tracks_.size() - 1)].alignment;
                        cell.place(Rect(box.origin + alignOffset(a, cellBox, s), s), c);
                        used[&cell] = true;
                        // There is one gap fewer than there are tracks, so the last track adds
                        // none.
                        x += widths[k] + (k < gaps.size() ? gaps[k] : 0);
                    }
                }
                pos += len + spacing_;
            }
        }
        node.removeChildren([&](const Node& n) {
            if (used.count(&n)) return false;
            st.shownIndex.erase(n.key());
            return true;
        });
        if (changed) node.host().markLayoutUnsettled();
    }

private:
    Float lineLength(Node& node, LazyState& st, std::size_t line, const std::vector<Float>& widths,
                     const LayoutContext& c) const {
        Float len = 0;
        for (std::size_t k = 0; k < widths.size(); ++k) {
            std::size_t i = line * widths.size() + k;
            if (i >= st.count) break;
            Node& cell = materialize(node, st, i);
            len = std::max(len, along(cell.measure(ProposedSize::make(axis_, std::nullopt, widths[k]), c), axis_));
        }
        return len;
    }

    std::vector<GridItem> tracks_;
};

}  // namespace

std::vector<Float> resolveGridTracks(const std::vector<GridItem>& items, Float available, Float defSpacing,
                                     std::vector<Float>* spacings) {
    // Fixed tracks take their size; flexible and adaptive items share what is left equally
    // (flexible ones clamped to their bounds); an adaptive item splits its share into as many
    // tracks of at least its minimum as fit.
    std::vector<Float> out;
    // Holds the gaps between the resulting tracks, which can outnumber the gaps between the items
    // once an adaptive item is split.
    std::vector<Float> gaps;
    Float fixedTotal = 0, gapTotal = 0;
    std::size_t shared = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == GridItem::Kind::fixed)
            fixedTotal += items[i].minimum;
        else
            ++shared;
        // Counts gaps between items only. Gaps inside an adaptive item come out of that item's own
        // share.
        if (i + 1 < items.size()) gapTotal += items[i].spacing.value_or(defSpacing);
    }
    Float remaining = std::max(0.0, available - fixedTotal - gapTotal);
    std::vector<Float> share(items.size(), 0);
    // Flexible items clamped at a bound give the rest back to the others.
    std::vector<bool> settled(items.size(), false);
    // Each round either fixes at least one flexible item at a bound or ends the loop, so one round
    // more than there are items is enough. For 300 without gaps, shared by an item limited to 50
    // and two unlimited ones, the first round offers 100 and settles 50, and the second gives the
    // others 125 each.
    for (std::size_t round = 0; round < items.size() + 1; ++round) {
        std::size_t open = 0;
        Float left = remaining;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].kind == GridItem::Kind::fixed) continue;
            if (settled[i])
                left -= share[i];
            else
                ++open;
        }
        if (open == 0) break;
        Float each = std::max(0.0, left / static_cast<Float>(open));
        bool clamped = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Adaptive items count towards the equal split but are never clamped here; their
            // bounds apply to the tracks they are split into.
            if (items[i].kind != GridItem::Kind::flexible || settled[i]) continue;
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow.
            Float v = std::clamp(each, items[i].minimum, std::max(items[i].minimum, items[i].maximum));
            if (v != each) {
                share[i] = v;
                settled[i] = true;
                clamped = true;
            }
        }
        if (!clamped) {
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].kind != GridItem::Kind::fixed && !settled[i]) share[i] = each;
            break;
        }
    }
    (void)shared;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const GridItem& it = items[i];
        Float gapAfter = it.spacing.value_or(defSpacing);
        if (it.kind == GridItem::Kind::fixed) {
            out.push_back(it.minimum);
        } else if (it.kind == GridItem::Kind::flexible) {
            out.push_back(share[i]);
        } else {
            Float s = share[i];
            // n tracks need n minimums and n - 1 gaps, which gives this quotient. A share of 320
            // with minimum 100 and gap 10 makes 330 / 110 = 3 tracks of 100. The small addition
            // keeps an exact fit from being rounded down by floating-point error, and there is at
            // least one track even when the share is below the minimum.
            std::size_t n = std::max<std::size_t>(
                1, static_cast<std::size_t>(std::floor((s + gapAfter) / (it.minimum + gapAfter) + 1e-9)));
            Float w = (s - gapAfter * static_cast<Float>(n - 1)) / static_cast<Float>(n);
            // Width above the maximum is left unused rather than turned into further tracks.
            w = std::min(w, it.maximum);
            for (std::size_t k = 0; k < n; ++k) {
                out.push_back(w);
                if (k + 1 < n) gaps.push_back(gapAfter);
            }
        }
        if (i + 1 < items.size()) gaps.push_back(gapAfter);
    }
    if (spacings) *spacings = gaps;
    return out;
}

// ---- ForEach

void ForEachImpl::build(Node& node) const {
    ChildReconciler r(node);
    // Builds each row at once, which is what an eager parent needs. Lazy containers read the
    // source themselves and do not come through here.
    std::size_t n = source->count();
    for (std::size_t i = 0; i < n; ++i) r.add(source->key(i), source->view(i));
}

// Passes its rows on in place of itself, so an enclosing stack spaces and aligns them as its own
// children.
void ForEachImpl::flatten(Node& node, std::vector<Node*>& out) const { detail::flattenChildren(node, out); }

namespace detail {
AnyView makeForEach(std::shared_ptr<const ForEachImpl::Source> source) {
    return AnyView(std::make_shared<ForEachImpl>(std::move(source)));
}
}  // namespace detail

// Works on a copy, so the view passed in keeps its behaviour and an action set earlier, such as
// onDelete, is carried over. Anything that is not itself a ForEach comes back unchanged, so this
// must be applied before wrapping the ForEach in another view.
AnyView onMove(const AnyView& forEach, std::function<void(std::vector<std::size_t>, std::size_t)> action) {
    auto* fe = dynamic_cast<const ForEachImpl*>(&forEach.impl());
    if (!fe) return forEach;
    auto copy = std::make_shared<ForEachImpl>(*fe);
    copy->onMove = std::move(action);
    return AnyView(copy);
}

// Follows the same pattern as onMove: a copy with the action set, or the same view if it is not a
// ForEach.
AnyView onDelete(const AnyView& forEach, std::function<void(std::vector<std::size_t>)> action) {
    auto* fe = dynamic_cast<const ForEachImpl*>(&forEach.impl());
    if (!fe) return forEach;
    auto copy = std::make_shared<ForEachImpl>(*fe);
    copy->onDelete = std::move(action);
    return AnyView(copy);
}

namespace detail {
std::optional<StackChildRects> stackChildRects(Node& stack, Size size, const LayoutContext& ctx) {
    // Only eager stacks qualify; lazy containers and other views give no result. The given size
    // also serves as the proposal, whereas place uses the one the node was measured under.
    auto* impl = dynamic_cast<const StackImpl*>(&stack.view());
    if (!impl) return std::nullopt;
    StackChildRects out;
    out.children = stack.layoutChildren();
    LayoutContext c = impl->childContext(ctx);
    out.rects = impl->childRects(stack, out.children, size, ProposedSize::of(size), c);
    return out;
}
}  // namespace detail

void moveListRows(HostCore& core, std::vector<std::size_t> from, std::size_t to, bool& done) {
    core.forEachNode([&](Node& n) {
        // Moves reach only containers whose environment is in edit mode. The first ForEach with a
        // move action takes the request, and done stops the rest, so callers must pass it in as
        // false and can read from it whether anything handled the move.
        if (done || !isEditing(n.environment().get<EditModeKey>())) return;
        if (auto* st = n.findLocal<LazyState>())
            for (auto* fe : st->forEaches)
                if (fe->onMove && !done) {
                    fe->onMove(from, to);
                    done = true;
                }
    });
}

void deleteListRows(HostCore& core, std::vector<std::size_t> offsets, bool& done) {
    core.forEachNode([&](Node& n) {
        // Works like moveListRows but does not ask for edit mode.
        if (done) return;
        if (auto* st = n.findLocal<LazyState>())
            for (auto* fe : st->forEaches)
                if (fe->onDelete && !done) {
                    fe->onDelete(offsets);
                    done = true;
                }
    });
}

// Finds where a row starts along the container's axis, measured from the container's own start.
// The answer is an estimate as long as rows before it are unmeasured. Keys are compared one by
// one, so the cost grows with the row's position.
std::optional<Float> lazyItemOffset(Node& lazy, const ID& key) {
    auto* st = lazy.findLocal<LazyState>();
    if (!st) return std::nullopt;
    // Before the first layout the stride is zero; using one then avoids a division by zero below.
    st->prepare(st->stride ? st->stride : 1);
    for (std::size_t i = 0; i < st->count; ++i) {
        ID k = st->key(i);
        auto c = k.value<CompositeKey>();
        if (k == key || (c && c->key == key)) return st->lengths.offset(i / st->stride, st->spacing);
    }
    return std::nullopt;
}

namespace detail {
AnyView lazyRows(VStackOptions o, std::vector<AnyView> children, std::function<AnyView(const AnyView&)> rowStyle,
                 std::string name) {
    auto impl = std::make_shared<LazyStackImpl>(Axis::vertical, Alignment{o.alignment, VerticalAlignment::center},
                                                o.spacing, std::move(children));
    // These members have to be set before the AnyView is built, because build stores the address
    // of the style and rowView reads the editing flag.
    impl->rowStyle_ = std::move(rowStyle);
    impl->name_ = std::move(name);
    impl->editable_ = true;
    return AnyView(impl);
}
}  // namespace detail

// ---- constructors

AnyView VStack(std::vector<AnyView> c) { return VStack(VStackOptions{}, std::move(c)); }
// The vertical half of the alignment is a filler: a vertical stack reads only the horizontal one.
// HStack does the reverse.
AnyView VStack(VStackOptions o, std::vector<AnyView> c) {
    return AnyView(std::make_shared<StackImpl>(Axis::vertical, Alignment{o.alignment, VerticalAlignment::center},
                                               o.spacing, std::move(c)));
}
AnyView HStack(std::vector<AnyView> c) { return HStack(HStackOptions{}, std::move(c)); }
AnyView HStack(HStackOptions o, std::vector<AnyView> c) {
    return AnyView(std::make_shared<StackImpl>(Axis::horizontal, Alignment{HorizontalAlignment::center, o.alignment},
                                               o.spacing, std::move(c)));
}
AnyView ZStack(std::vector<AnyView> c) { return ZStack(Alignment::center(), std::move(c)); }
// The missing axis is what makes this a ZStack; spacing is not read in that case.
AnyView ZStack(Alignment a, std::vector<AnyView> c) {
    return AnyView(std::make_shared<StackImpl>(std::nullopt, a, std::nullopt, std::move(c)));
}
AnyView AxisStack(Axis axis, Alignment alignment, std::optional<Float> spacing, std::vector<AnyView> children) {
    // The final argument makes both axes report one view type.
    return AnyView(std::make_shared<StackImpl>(axis, alignment, spacing, std::move(children), true));
}
AnyView Spacer(std::optional<Float> minLength) { return AnyView(std::make_shared<SpacerImpl>(minLength)); }
AnyView Divider() {
    // A divider has no settings, so a single instance serves all uses.
    static const AnyView d(std::make_shared<DividerImpl>());
    return d;
}
AnyView LazyVStack(std::vector<AnyView> c) { return LazyVStack(VStackOptions{}, std::move(c)); }
AnyView LazyVStack(VStackOptions o, std::vector<AnyView> c) {
    return AnyView(std::make_shared<LazyStackImpl>(Axis::vertical, Alignment{o.alignment, VerticalAlignment::center},
                                                   o.spacing, std::move(c)));
}
AnyView LazyHStack(std::vector<AnyView> c) { return LazyHStack(HStackOptions{}, std::move(c)); }
AnyView LazyHStack(HStackOptions o, std::vector<AnyView> c) {
    return AnyView(std::make_shared<LazyStackImpl>(
        Axis::horizontal, Alignment{HorizontalAlignment::center, o.alignment}, o.spacing, std::move(c)));
}
AnyView LazyVGrid(std::vector<GridItem> columns, std::vector<AnyView> c) {
    return LazyVGrid(std::move(columns), GridOptions{}, std::move(c));
}
AnyView LazyVGrid(std::vector<GridItem> columns, GridOptions o, std::vector<AnyView> c) {
    // The axis is the direction of scrolling, so the columns are the tracks across it. LazyHGrid
    // passes its rows in the same role.
    return AnyView(std::make_shared<LazyGridImpl>(Axis::vertical, std::move(columns), o, std::move(c)));
}
AnyView LazyHGrid(std::vector<GridItem> rows, std::vector<AnyView> c) {
    return LazyHGrid(std::move(rows), GridOptions{}, std::move(c));
}
AnyView LazyHGrid(std::vector<GridItem> rows, GridOptions o, std::vector<AnyView> c) {
    return AnyView(std::make_shared<LazyGridImpl>(Axis::horizontal, std::move(rows), o, std::move(c)));
}

// ---- member forms

AnyView AnyView::onMove(std::function<void(std::vector<std::size_t>, std::size_t)> action) const {
    // The qualifier is needed: inside the member, the plain name would find the member itself and
    // not the free function.
    return ui::onMove(*this, std::move(action));
}
AnyView AnyView::onDelete(std::function<void(std::vector<std::size_t>)> action) const {
    return ui::onDelete(*this, std::move(action));
}

}  // namespace ui
