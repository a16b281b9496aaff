#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The text without spaces, tabs, line feeds and carriage returns at either end (a CR LF pair
// counts as trimmable too). Other white space, such as a no-break space, stays. Any thread.
std::string trimmingASCIIWhitespace(std::string_view text);

}  // namespace orvane
