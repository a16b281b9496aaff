#pragma once

// The texts a user sees while a guide source downloads and imports, and when that ends.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/services/guide/epg_update_values.h"

namespace orvane {

std::string updateToastTitle(std::optional<std::int64_t> sourceIndex, std::optional<std::int64_t> sourceCount);
std::string successToastTitle(std::optional<std::int64_t> sourceIndex, std::optional<std::int64_t> sourceCount);
std::optional<std::string> successToastMessage(const UpdateProgress& progress);
std::string progressPhrase(const UpdateProgress& progress);
// Title and message of a failed update.
std::pair<std::string, std::string> downloadErrorMessage(const std::exception_ptr& error);
// Decimal byte counts as file sizes are shown ("12.3 MB").
std::string formatByteCount(std::int64_t bytes);

}  // namespace orvane
