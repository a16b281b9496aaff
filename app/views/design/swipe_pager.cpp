/*
 * Builds the spring once and hands out copies of it.
 */
#include "app/views/design/swipe_pager.h"

namespace orvane {

ui::Animation standardSpring() {
    static const ui::Animation spring = ui::Animation::spring(0.4, 0.8, 0);
    return spring;
}

}  // namespace orvane
