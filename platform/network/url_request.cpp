/*
 * Edits a request's header fields by forwarding to allHTTPHeaderFields, putting the field name
 * first as that collection's methods expect.
 */
#include "platform/network/url_request.h"

namespace network {

void URLRequest::setValue(std::optional<std::string_view> value, std::string_view forHTTPHeaderField) {
    if (value) {
        allHTTPHeaderFields.set(forHTTPHeaderField, *value);
    } else {
        allHTTPHeaderFields.remove(forHTTPHeaderField);
    }
}

void URLRequest::addValue(std::string_view value, std::string_view forHTTPHeaderField) {
    allHTTPHeaderFields.add(forHTTPHeaderField, value);
}

}  // namespace network
