// Multi-line texts of the settings keep their line breaks as "%": a stored "%" is shown as a line
// break, and every line break typed (CR LF, CR or LF alone) is stored as one "%". A "%" typed by
// the person therefore comes back as a line break.
#pragma once

#include <string>
#include <string_view>

namespace estampo {

// The stored text as a multi-line field shows it, with "\n" for every "%".
std::string ShownLineBreaks(std::string_view stored);

// The field's text as it is stored, with "%" for every line break.
std::string StoredLineBreaks(std::string_view shown);

}  // namespace estampo
