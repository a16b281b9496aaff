#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/style.h"
#include "platform/ui/text_measurer.h"
#include "platform/ui/view.h"

namespace ui {

// A run of styled text as written; fonts and colours left unset come from the environment.
struct StyledRun {
    std::string text;
    std::optional<Font> font = std::nullopt;
    std::optional<FontWeight> weight = std::nullopt;
    std::optional<ShapeStyle> foreground = std::nullopt;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool monospacedDigit = false;
};

class TextImpl;

// Text: one or more runs. Concatenation keeps each run's own font and colour.
class Text : public AnyView {
public:
    explicit Text(std::string text);
    explicit Text(std::vector<StyledRun> runs);

    Text font(std::optional<Font> f) const;
    Text fontWeight(FontWeight w) const;
    Text bold() const { return fontWeight(FontWeight::bold); }
    Text italic() const;
    Text underline(bool on = true) const;
    Text strikethrough(bool on = true) const;
    Text foregroundColor(Color c) const { return foregroundStyle(std::move(c)); }
    Text foregroundStyle(ShapeStyle s) const;
    Text monospacedDigit() const;

    friend Text operator+(const Text& a, const Text& b);

    const std::vector<StyledRun>& runs() const { return runs_; }
    std::string string() const;

private:
    std::vector<StyledRun> runs_;
};

// Text(verbatim:) reads the same here: there is no localisation lookup in this layer.
inline Text Verbatim(std::string s) { return Text(std::move(s)); }

// The runs with fonts resolved against an environment (what the measurer and backend get).
std::vector<TextRun> resolveRuns(const std::vector<StyledRun>& runs, const EnvironmentValues& env);

// What the last layout of a text node produced, for the backend and tests.
struct TextLayoutInfo {
    std::vector<std::string> lines;
    bool truncated = false;
    Float scale = 1;
    TextAlignment alignment = TextAlignment::leading;
};
const TextLayoutInfo* textLayoutOf(const Node& node);

class TextImpl final : public ViewImpl {
public:
    explicit TextImpl(std::vector<StyledRun> r) : runs(std::move(r)) {}
    std::string name() const override { return "Text"; }
    std::string attributes(const Node& node) const override;
    Size sizeThatFits(Node& node, const ProposedSize& p, const LayoutContext& ctx) const override;
    void place(Node& node, const Rect& frame, const LayoutContext& ctx) const override;
    bool hasContent() const override { return true; }
    bool equals(const ViewImpl& o) const override;
    std::string string() const;

    std::vector<StyledRun> runs;
};

// Label: a title and an icon (a system image by default).
AnyView Label(std::string title, std::string systemImage);
AnyView Label(AnyView title, AnyView icon);

enum class LabelStyle : std::uint8_t { automatic, titleOnly, iconOnly, titleAndIcon };
AnyView labelStyle(const AnyView& view, LabelStyle style);

}  // namespace ui
