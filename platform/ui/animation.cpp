/*
 * Keeps the transaction of the change now being made in a thread-local value, swaps it for the
 * length of a body, and renders animations as text.
 */
#include "platform/ui/animation.h"

#include <cstdio>

namespace ui {

namespace {
// One per thread, so a transaction opened on one thread is not seen by work the body starts on
// another.
thread_local Transaction tCurrent;
}

const Transaction& Transaction::current() { return tCurrent; }

void withTransaction(const Transaction& transaction, const std::function<void()>& body) {
    // A copy, so nested calls unwind to the enclosing transaction, whether the body returns or
    // throws.
    Transaction saved = tCurrent;
    tCurrent = transaction;
    try {
        body();
    } catch (...) {
        tCurrent = saved;
        throw;
    }
    tCurrent = saved;
}

void withAnimation(std::optional<Animation> animation, const std::function<void()>& body) {
    // Starts from a fresh Transaction, so an outer disablesAnimations does not carry over into the
    // body.
    Transaction t;
    t.animation = animation;
    withTransaction(t, body);
}

std::string Animation::description() const {
    // Indexed by the value of Curve: the order must match the enum, and a new curve needs a name
    // here.
    static const char* names[] = {
        "default", "linear", "easeIn", "easeOut", "easeInOut", "spring", "interpolatingSpring",
        "bouncy",  "smooth", "snappy"};
    char buf[160];
    if (curve == Curve::spring || curve == Curve::bouncy || curve == Curve::smooth || curve == Curve::snappy)
        std::snprintf(buf, sizeof buf, "%s(response: %g, dampingFraction: %g, blendDuration: %g)",
                      names[static_cast<int>(curve)], response, dampingFraction, blendDuration);
    else if (curve == Curve::interpolatingSpring)
        std::snprintf(buf, sizeof buf, "interpolatingSpring(stiffness: %g, damping: %g)", stiffness, damping);
    else
        std::snprintf(buf, sizeof buf, "%s(%g)", names[static_cast<int>(curve)], duration);
    std::string s = buf;
    // std::to_string prints six decimals, so a delay of 0.5 reads ".delay(0.500000)". An endless
    // repeat hides any repeatCount.
    if (delay > 0) s += ".delay(" + std::to_string(delay) + ")";
    if (repeatForever)
        s += autoreverses ? ".repeatForever" : ".repeatForever(autoreverses: false)";
    else if (repeatCount)
        s += ".repeatCount(" + std::to_string(*repeatCount) + ")";
    return s;
}

}  // namespace ui
