/*
 * Forwards the shared text rules to the foundation library. textEqual and textHash belong
 * together: texts that compare equal must also hash equal, so change them as a pair.
 */
#include "app/model/playlist/model_text.h"

#include "platform/foundation/text.h"

namespace orvane {

bool textEqual(std::string_view a, std::string_view b) { return foundation::canonicallyEqual(a, b); }
std::size_t textHash(std::string_view text) { return foundation::canonicalHash(text); }
std::string trimmed(std::string_view text) { return foundation::trimmingWhitespaceAndNewlines(text); }
std::string lowercased(std::string_view text) { return foundation::lowercased(text); }
std::size_t characterCount(std::string_view text) { return foundation::characterCount(text); }

}  // namespace orvane
