/*
 * Compares and hashes by title through the text helpers, which must agree on equal texts or hashed
 * lookups would miss.
 */
#include "app/model/playlist/category.h"

#include "app/model/playlist/model_text.h"

namespace orvane {

bool Category::operator==(const Category& other) const { return textEqual(title, other.title); }

}  // namespace orvane

std::size_t std::hash<orvane::Category>::operator()(const orvane::Category& v) const noexcept {
    return orvane::textHash(v.title);
}
