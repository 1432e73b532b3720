// A text as a JSON string literal: quotes and backslashes escaped, line breaks and tabs by their
// short escapes, other control characters as \u00XX; every other byte (UTF-8 included) as it is.
#pragma once

#include <string>

namespace estampo {

std::string JsonString(const std::string& text);

}  // namespace estampo
