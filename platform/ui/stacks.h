#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/ui/node.h"
#include "platform/ui/view.h"

namespace ui {

// Spacing between the children of a stack when none is given. The platform picks spacing per
// pair of views; here every pair gets the same 8 points, and a Spacer without a minimum length
// is at least 8 points long.
inline constexpr Float defaultSpacing = 8;

struct VStackOptions {
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<Float> spacing = std::nullopt;
};
struct HStackOptions {
    VerticalAlignment alignment = VerticalAlignment::center;
    std::optional<Float> spacing = std::nullopt;
};

AnyView VStack(std::vector<AnyView> children);
AnyView VStack(VStackOptions options, std::vector<AnyView> children);
AnyView HStack(std::vector<AnyView> children);
AnyView HStack(HStackOptions options, std::vector<AnyView> children);
AnyView ZStack(std::vector<AnyView> children);
AnyView ZStack(Alignment alignment, std::vector<AnyView> children);

// A stack whose axis can change while its children keep their identity (AnyLayout of an
// HStackLayout or a VStackLayout).
AnyView AxisStack(Axis axis, Alignment alignment, std::optional<Float> spacing, std::vector<AnyView> children);

AnyView Spacer(std::optional<Float> minLength = std::nullopt);
AnyView Divider();

// Lazy stacks build a child only when it comes into view (of the enclosing scroll view, or of
// the screen); children scrolled out of view are removed.
AnyView LazyVStack(std::vector<AnyView> children);
AnyView LazyVStack(VStackOptions options, std::vector<AnyView> children);
AnyView LazyHStack(std::vector<AnyView> children);
AnyView LazyHStack(HStackOptions options, std::vector<AnyView> children);

namespace detail {
// A lazy column whose rows are each wrapped by `rowStyle` (List).
AnyView lazyRows(VStackOptions options, std::vector<AnyView> children, std::function<AnyView(const AnyView&)> rowStyle,
                 std::string name);
}  // namespace detail

// A column (LazyVGrid) or row (LazyHGrid) of a grid.
struct GridItem {
    enum class Kind : std::uint8_t { fixed, flexible, adaptive };
    Kind kind = Kind::flexible;
    Float minimum = 10;
    Float maximum = infinity;
    std::optional<Float> spacing = std::nullopt;
    Alignment alignment = Alignment::center();

    static GridItem fixed(Float size, std::optional<Float> spacing = std::nullopt) {
        return {Kind::fixed, size, size, spacing, {}};
    }
    static GridItem flexible(Float minimum = 10, Float maximum = infinity,
                             std::optional<Float> spacing = std::nullopt) {
        return {Kind::flexible, minimum, maximum, spacing, {}};
    }
    static GridItem adaptive(Float minimum, Float maximum = infinity, std::optional<Float> spacing = std::nullopt) {
        return {Kind::adaptive, minimum, maximum, spacing, {}};
    }
};

struct GridOptions {
    Alignment alignment = Alignment::center();
    std::optional<Float> spacing = std::nullopt;
};

AnyView LazyVGrid(std::vector<GridItem> columns, std::vector<AnyView> children);
AnyView LazyVGrid(std::vector<GridItem> columns, GridOptions options, std::vector<AnyView> children);
AnyView LazyHGrid(std::vector<GridItem> rows, std::vector<AnyView> children);
AnyView LazyHGrid(std::vector<GridItem> rows, GridOptions options, std::vector<AnyView> children);

// The widths of grid tracks for an available length (resolving fixed, flexible and adaptive
// items); exposed for tests.
std::vector<Float> resolveGridTracks(const std::vector<GridItem>& items, Float available, Float defaultSpacing,
                                     std::vector<Float>* spacings = nullptr);

// ---- ForEach

class ForEachImpl final : public ViewImpl {
public:
    struct Source {
        virtual ~Source() = default;
        virtual std::size_t count() const = 0;
        virtual ID key(std::size_t i) const = 0;
        virtual AnyView view(std::size_t i) const = 0;
        // The shared data the rows come from, or null when it was copied in. A lazy container that
        // sees the same data again keeps what it knows of its rows by index.
        virtual const void* data() const { return nullptr; }
    };
    explicit ForEachImpl(std::shared_ptr<const Source> s) : source(std::move(s)) {}
    std::string name() const override { return "ForEach"; }
    void build(Node& node) const override;
    void flatten(Node& node, std::vector<Node*>& out) const override;

    std::shared_ptr<const Source> source;
    std::function<void(std::vector<std::size_t> from, std::size_t to)> onMove;
    std::function<void(std::vector<std::size_t> offsets)> onDelete;
};

namespace detail {
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <class Data, class IdFn, class ContentFn>
struct ForEachSource final : ForEachImpl::Source {
    ForEachSource(Data d, IdFn i, ContentFn c) : data_(std::move(d)), id(std::move(i)), content(std::move(c)) {}
    Data data_;
    IdFn id;
    ContentFn content;
    const auto& elements() const {
        if constexpr (IsSharedPtr<Data>::value)
            return *data_;
        else
            return data_;
    }
    auto at(std::size_t i) const -> decltype(*std::begin(elements())) {
        return *(std::begin(elements()) + static_cast<std::ptrdiff_t>(i));
    }
    std::size_t count() const override { return static_cast<std::size_t>(std::size(elements())); }
    ID key(std::size_t i) const override { return ID(id(at(i))); }
    AnyView view(std::size_t i) const override { return AnyView(content(at(i))); }
    const void* data() const override {
        if constexpr (IsSharedPtr<Data>::value)
            return data_.get();
        else
            return nullptr;
    }
};

// The rows of 0..<count, identified by index: the same count is the same data.
template <class ContentFn>
struct IndexSource final : ForEachImpl::Source {
    IndexSource(std::size_t n, ContentFn c) : n(n), content(std::move(c)) {}
    std::size_t n;
    ContentFn content;
    std::size_t count() const override { return n; }
    ID key(std::size_t i) const override { return ID(i); }
    AnyView view(std::size_t i) const override { return AnyView(content(i)); }
    const void* data() const override {
        static const char tag = 0;
        return &tag;
    }
};
AnyView makeForEach(std::shared_ptr<const ForEachImpl::Source> source);
}  // namespace detail

// ForEach(data, id: \.key) { element in ... }. The data is copied into the view; pass a
// `std::shared_ptr<const Data>` (an immutable snapshot, never changed in place) to share it, which
// large lists should: rows then cost nothing until they come into view.
template <class Data, class IdFn, class ContentFn>
AnyView ForEach(Data data, IdFn id, ContentFn content) {
    return detail::makeForEach(std::make_shared<detail::ForEachSource<Data, IdFn, ContentFn>>(
        std::move(data), std::move(id), std::move(content)));
}
template <class Data, class IdFn, class ContentFn>
AnyView ForEach(std::shared_ptr<Data> data, IdFn id, ContentFn content) {
    using Shared = std::shared_ptr<const Data>;
    return detail::makeForEach(std::make_shared<detail::ForEachSource<Shared, IdFn, ContentFn>>(
        Shared(std::move(data)), std::move(id), std::move(content)));
}

// ForEach over identifiable elements (each with an `id` member).
template <class Data, class ContentFn>
requires requires(const Data& d) { std::begin(d)->id; }
AnyView ForEach(Data data, ContentFn content) {
    return ForEach(
        std::move(data), [](const auto& e) { return e.id; }, std::move(content));
}
template <class Data, class ContentFn>
requires requires(const Data& d) { std::begin(d)->id; }
AnyView ForEach(std::shared_ptr<Data> data, ContentFn content) {
    return ForEach(
        std::move(data), [](const auto& e) { return e.id; }, std::move(content));
}

// ForEach(0..<count) { index in ... }, identified by index.
template <class ContentFn>
AnyView ForEach(std::size_t count, ContentFn content) {
    return detail::makeForEach(std::make_shared<detail::IndexSource<ContentFn>>(count, std::move(content)));
}

// Edit actions on a ForEach (in a List): drag to reorder and swipe to delete.
AnyView onMove(const AnyView& forEach, std::function<void(std::vector<std::size_t> from, std::size_t to)> action);
AnyView onDelete(const AnyView& forEach, std::function<void(std::vector<std::size_t> offsets)> action);

// Moves elements as Array.move(fromOffsets:toOffset:) does.
template <class T>
void moveElements(std::vector<T>& v, const std::vector<std::size_t>& from, std::size_t to) {
    std::vector<T> moved;
    std::vector<bool> take(v.size(), false);
    for (auto i : from) take[i] = true;
    std::vector<T> rest;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (take[i])
            moved.push_back(std::move(v[i]));
        else {
            if (i < to) ++insertAt;
            rest.push_back(std::move(v[i]));
        }
    }
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(insertAt), std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
    v = std::move(rest);
}

}  // namespace ui
