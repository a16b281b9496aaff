#pragma once

#include <string_view>

namespace dispatch::detail {

// Reports a misuse or an unexpected condition of the concurrency layer ("a job threw", "a
// continuation leaked"). Never throws.
void warn(std::string_view message) noexcept;

// Reports a programming error and aborts: a continuation resumed twice.
[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace dispatch::detail
