// The date format words of TOSTRING and TODATE: quoted text is literal; elsewhere the longest
// word (ignoring case) among YYYY YEAR YY Q MONTH MON MM M RM DDD DAY DD D DY DW HH12 HH H12 H
// HH24 H24 NN N SS S AMPM is taken, and characters that start no word are literal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace estampo {

std::string FormatDateTime(std::string_view format, std::int32_t dayNumber, std::int32_t ms);
// Reads `text` by the format; raises EConvertError when it does not fit, "AM/PM word
// expected, but '%s' found" when AM or PM is missing.
std::pair<std::int32_t, std::int32_t> ParseDateTime(std::string_view format, std::string_view text);

}  // namespace estampo
