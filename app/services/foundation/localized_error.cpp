/*
 * Finds the text to show for an error by trying the app's own type first, then the three platform
 * types, then what(). The exception_ptr overload rethrows to recover the object and passes it to
 * the reference overload.
 */
#include "app/services/foundation/localized_error.h"

#include "platform/foundation/codable.h"
#include "platform/foundation/error.h"

namespace orvane {

std::string localizedDescriptionOf(const std::exception& error) {
    if (auto* e = dynamic_cast<const LocalizedError*>(&error)) {
        if (auto text = e->errorDescription()) return *text;
        return e->what();
    }
    if (auto* e = dynamic_cast<const foundation::Error*>(&error)) return e->localizedDescription();
    if (auto* e = dynamic_cast<const foundation::DecodingError*>(&error)) return e->localizedDescription();
    if (auto* e = dynamic_cast<const foundation::EncodingError*>(&error)) return e->localizedDescription();
    return error.what();
}

std::string localizedDescriptionOf(const std::exception_ptr& error) {
    // Must come first: rethrowing a null exception_ptr is undefined behaviour.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return localizedDescriptionOf(e);
    } catch (...) {
        return "The operation couldn’t be completed.";
    }
}

}  // namespace orvane
