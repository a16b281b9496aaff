/*
 * Reads and compares the payload held in a toast's type.
 */
#include "app/views/design/toast.h"

namespace orvane {

std::optional<double> ToastType::progressFraction() const {
    if (const auto* p = std::get_if<Progress>(&value_)) return p->fraction;
    return std::nullopt;
}

// Null means the toast is not an error; a pointer to an empty optional means an error without an
// action. It points into this object.
const std::optional<ToastAction>* ToastType::errorAction() const {
    if (const auto* e = std::get_if<Error>(&value_)) return &e->action;
    return nullptr;
}

bool ToastType::operator==(const ToastType& other) const {
    // Equal indexes make the std::get calls below unable to throw.
    if (value_.index() != other.value_.index()) return false;
    if (const auto* e = std::get_if<Error>(&value_)) return e->action == std::get<Error>(other.value_).action;
    if (const auto* p = std::get_if<Progress>(&value_)) return p->fraction == std::get<Progress>(other.value_).fraction;
    return true;
}

}  // namespace orvane
