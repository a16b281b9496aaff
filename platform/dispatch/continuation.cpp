/*
 * Turns the two continuation misuses into diagnostics; NDEBUG decides whether a double resume
 * returns to claim(), which then yields false, or never returns.
 */
#include "platform/dispatch/continuation.h"

#include "platform/dispatch/diagnostics.h"

namespace dispatch::detail {

void continuationResumedTwice() {
#ifdef NDEBUG
    warn("a continuation was resumed more than once; the later resume was ignored");
#else
    fatal("a continuation was resumed more than once");
#endif
}

void continuationLeaked() {
    warn("a continuation was dropped without being resumed; the task awaiting it will never continue");
}

}  // namespace dispatch::detail
