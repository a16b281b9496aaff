/*
 * Filters the published rows by the selected category, comparing exact text and keeping their
 * order, and returns copies.
 */
#include "app/program/live_preview_model.h"

namespace orvane {

std::vector<LivePreviewModel::Row> LivePreviewModel::visibleRows() const {
    auto all = rows.snapshot();
    auto category = selectedCategory.get();
    if (!category) return *all;
    std::vector<Row> out;
    for (const auto& r : *all)
        if (r.category == *category) out.push_back(r);
    return out;
}

}  // namespace orvane
