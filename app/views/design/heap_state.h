#pragma once

#include <memory>
#include <utility>

#include "platform/ui/state.h"

namespace orvane {

// The box a HeapState keeps its value in. Main thread only; when the last reference is dropped
// on another thread, the box and its value are destroyed on the main thread.
template <class T>
class HeapStateBox final {
public:
    explicit HeapStateBox(T v) : value(std::move(v)) {}
    const T value;

    static std::shared_ptr<const HeapStateBox> make(T v) {
        return std::shared_ptr<const HeapStateBox>(new HeapStateBox(std::move(v)), [](const HeapStateBox* box) {
            if (ui::detail::onMainThread()) {
                delete box;
            } else {
                ui::detail::runOnMain([box] { delete box; });
            }
        });
    }
};

// View state whose value lives in a box on the heap, so a large optional value does not enlarge
// the view value: the view stores one pointer-sized state cell. Every assignment makes a new box
// and so re-renders the view, also when the value is equal to the old one; a reader that took the
// value (or the box) before keeps the old one.
template <class T>
class HeapState {
public:
    HeapState(T initial) : _box(HeapStateBox<T>::make(std::move(initial))) {}  // NOLINT: like State
    HeapState() requires std::default_initializable<T> : HeapState(T{}) {}

    const T& get() const { return (*_box)->value; }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    void set(T value) const { _box.set(HeapStateBox<T>::make(std::move(value))); }
    const HeapState& operator=(T value) const {
        set(std::move(value));
        return *this;
    }
    // The box now held (what a reader keeps alive).
    std::shared_ptr<const HeapStateBox<T>> box() const { return *_box; }
    ui::Binding<T> binding() const {
        auto self = *this;
        return ui::Binding<T>([self] { return self.get(); }, [self](T v) { self.set(std::move(v)); });
    }

private:
    ui::State<std::shared_ptr<const HeapStateBox<T>>> _box;
};

}  // namespace orvane
