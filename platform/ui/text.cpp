/*
 * Builds text views out of styled runs, lays them out and describes them, and builds labels from a
 * title and an icon. Modifiers on Text return a new Text with edited runs. At layout time the runs
 * are resolved against the node's environment and sent to textMeasurer(). Placing keeps the
 * resulting lines on the node, where textLayoutOf() and attributes() find them.
 */
#include "platform/ui/text.h"

#include "platform/ui/environment.h"
#include "platform/ui/image.h"
#include "platform/ui/node.h"
#include "platform/ui/stacks.h"

namespace ui {

Text::Text(std::string text) : Text(std::vector<StyledRun>{StyledRun{std::move(text)}}) {}
// The base is initialised before runs_, so TextImpl copies the runs before they are moved away.
// The view needs its own copy because a Text passed on as an AnyView keeps only the base part.
Text::Text(std::vector<StyledRun> runs) : AnyView(std::make_shared<TextImpl>(runs)), runs_(std::move(runs)) {}

namespace {
// Works on a copy, so the Text being modified stays as it was.
template <class F>
Text edit(const std::vector<StyledRun>& runs, F f) {
    auto copy = runs;
    for (auto& r : copy) f(r);
    return Text(std::move(copy));
}
}  // namespace

// Fills in only runs that have no font yet, so the call nearest the text wins: font(x).font(y)
// keeps x. Weight and foreground follow the same rule.
Text Text::font(std::optional<Font> f) const {
    return edit(runs_, [&](StyledRun& r) {
        if (!r.font) r.font = f;
    });
}
Text Text::fontWeight(FontWeight w) const {
    return edit(runs_, [&](StyledRun& r) {
        if (!r.weight) r.weight = w;
    });
}
Text Text::italic() const {
    return edit(runs_, [](StyledRun& r) { r.italic = true; });
}
// Overwrites every run, unlike font(), so the last call wins and underline(false) takes an earlier
// underline away.
Text Text::underline(bool on) const {
    return edit(runs_, [&](StyledRun& r) { r.underline = on; });
}
Text Text::strikethrough(bool on) const {
    return edit(runs_, [&](StyledRun& r) { r.strikethrough = on; });
}
Text Text::foregroundStyle(ShapeStyle s) const {
    return edit(runs_, [&](StyledRun& r) {
        if (!r.foreground) r.foreground = s;
    });
}
Text Text::monospacedDigit() const {
    return edit(runs_, [](StyledRun& r) { r.monospacedDigit = true; });
}

// The runs stay separate, so each part keeps its own styling, and a font applied to the sum
// reaches only the parts without one.
Text operator+(const Text& a, const Text& b) {
    auto runs = a.runs_;
    runs.insert(runs.end(), b.runs_.begin(), b.runs_.end());
    return Text(std::move(runs));
}

std::string Text::string() const {
    std::string s;
    for (auto& r : runs_) s += r.text;
    return s;
}

std::string TextImpl::string() const {
    std::string s;
    for (auto& r : runs) s += r.text;
    return s;
}

bool TextImpl::equals(const ViewImpl& o) const {
    auto* t = dynamic_cast<const TextImpl*>(&o);
    // Run boundaries count: \"ab\" as one run differs from \"a\" + \"b\", even though the joined
    // string is the same.
    if (!t || t->runs.size() != runs.size()) return false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].text != t->runs[i].text || runs[i].font != t->runs[i].font || runs[i].weight != t->runs[i].weight ||
            runs[i].foreground != t->runs[i].foreground || runs[i].italic != t->runs[i].italic)
            return false;
    }
    return true;
}

std::vector<TextRun> resolveRuns(const std::vector<StyledRun>& runs, const EnvironmentValues& env) {
    std::vector<TextRun> out;
    auto envFont = env.get<FontKey>();
    auto bold = env.get<BoldKey>();
    for (auto& r : runs) {
        // The run's own font comes first, then the environment's, then body. A weight on the run
        // beats the font's weight, while the environment's bold weight applies only to runs
        // without a font of their own.
        Font f = r.font ? *r.font : envFont ? *envFont : Font::body();
        if (r.weight)
            f.weight = *r.weight;
        else if (bold && !r.font)
            f.weight = *bold;
        // Only adds italic; a font that is italic already stays so.
        if (r.italic) f.italic = true;
        out.push_back({r.text, f});
    }
    return out;
}

namespace {
// Kept per node, since the TextImpl is const while it is being placed.
struct TextState final : detail::NodeState {
    TextLayoutInfo info;
};

TextLayoutRequest requestFor(const TextImpl& t, const Node& node, const ProposedSize& p) {
    const auto& env = node.environment();
    TextLayoutRequest req;
    req.runs = resolveRuns(t.runs, env);
    // An infinite proposal means no limit, so it is passed on as no width at all; a width of 200
    // goes through unchanged.
    req.width = p.width && !std::isinf(*p.width) ? p.width : std::nullopt;
    req.height = p.height && !std::isinf(*p.height) ? p.height : std::nullopt;
    req.lineLimit = env.get<LineLimitKey>();
    req.minimumScaleFactor = env.get<MinimumScaleFactorKey>();
    req.truncation = env.get<TruncationModeKey>();
    return req;
}
}  // namespace

Size TextImpl::sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext&) const {
    return textMeasurer().layout(requestFor(*this, node, p)).size;
}

// Lays the text out again for the size of the final frame, which can differ from the size proposed
// while measuring. Only this result is stored; sizeThatFits() leaves the node untouched.
void TextImpl::place(Node& node, const Rect& frame, const LayoutContext&) const {
    auto res = textMeasurer().layout(requestFor(*this, node, ProposedSize::of(frame.size)));
    auto& st = node.local<TextState>();
    st.info.lines = std::move(res.lines);
    st.info.truncated = res.truncated;
    st.info.scale = res.scale;
    st.info.alignment = node.environment().get<MultilineTextAlignmentKey>();
}

// Null for a node that has no text layout yet. The result points into the node's own state, so it
// must not be kept longer than the node.
const TextLayoutInfo* textLayoutOf(const Node& node) {
    auto* st = node.findLocal<TextState>();
    return st ? &st->info : nullptr;
}

std::string TextImpl::attributes(const Node& node) const {
    std::string s = "\"" + string() + "\"";
    auto runsR = resolveRuns(runs, node.environment());
    // Reports the font of the first run only, even when later runs use others.
    if (!runsR.empty()) s += " font: " + runsR.front().font.description();
    if (auto* info = textLayoutOf(node); info && info->truncated) s += " truncated";
    return s;
}

// ---- Label

namespace {
struct LabelStyleKey {
    using Value = LabelStyle;
    static Value defaultValue() { return LabelStyle::automatic; }
};

class LabelImpl final : public ViewImpl {
public:
    LabelImpl(AnyView t, AnyView i) : title(std::move(t)), icon(std::move(i)) {}
    std::string name() const override { return "Label"; }
    // The icon comes before the title, and a style that asks for one of them leaves the other out
    // of the stack altogether.
    void build(Node& node) const override {
        auto style = node.environment().get<LabelStyleKey>();
        ChildReconciler r(node);
        std::vector<AnyView> parts;
        if (style != LabelStyle::titleOnly) parts.push_back(icon);
        if (style != LabelStyle::iconOnly) parts.push_back(title);
        r.add(0, HStack(HStackOptions{VerticalAlignment::center, 8.0}, parts));
    }
    AnyView title, icon;
};
}  // namespace

AnyView Label(std::string title, std::string systemImage) {
    return Label(Text(std::move(title)), Image::system(std::move(systemImage)));
}
AnyView Label(AnyView title, AnyView icon) {
    return AnyView(std::make_shared<LabelImpl>(std::move(title), std::move(icon)));
}

// Stored in the environment and not on the label, so it can be applied to a container and reach
// the labels inside it.
AnyView labelStyle(const AnyView& view, LabelStyle style) {
    return withEnvironment(view, "labelStyle", [style](EnvironmentValues& env) { env.set<LabelStyleKey>(style); });
}

// ---- member forms

AnyView AnyView::labelStyle(LabelStyle style) const { return ui::labelStyle(*this, style); }

}  // namespace ui
