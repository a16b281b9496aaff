/*
 * Holds the process-wide bitmap source behind a mutex. Callers get a shared pointer, so a source
 * in use stays alive when another thread replaces it.
 */
#include "platform/ui/render/bitmap.h"

#include <mutex>

namespace ui::render {

namespace {
std::mutex gSourceMutex;
std::shared_ptr<BitmapSource>& installed() {
    static std::shared_ptr<BitmapSource> s;
    return s;
}
}  // namespace

std::shared_ptr<BitmapSource> bitmapSource() {
    std::lock_guard lock(gSourceMutex);
    return installed();
}

std::shared_ptr<BitmapSource> setBitmapSource(std::shared_ptr<BitmapSource> source) {
    std::lock_guard lock(gSourceMutex);
    auto prev = installed();
    installed() = std::move(source);
    return prev;
}

}  // namespace ui::render
