// The printer the print manager selects for a remembered name: the installed printer of that
// whole name, letter case ignored; else the first installed printer; none when there is none.
#pragma once

#include <string>
#include <vector>

namespace estampo {

// The index in printers, or -1 for none.
int ChoosePrinter(const std::vector<std::string>& printers, const std::string& remembered);

// The printers the system reports, in its order.
std::vector<std::string> SystemPrinterNames();

}  // namespace estampo
