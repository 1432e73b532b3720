/*
 * Picks the index of a remembered printer name in a list, comparing whole names case-insensitively
 * and falling back to the first entry, and lists the system's printer names.
 */
#include "print/printer_choice.h"

#include <QPrinterInfo>
#include <QString>

namespace estampo {

int ChoosePrinter(const std::vector<std::string>& printers, const std::string& remembered) {
  const QString wanted = QString::fromStdString(remembered);
  for (std::size_t i = 0; i < printers.size(); ++i) {
    // The first match wins; for example, "hp laserjet" selects "HP LaserJet".
    if (QString::fromStdString(printers[i]).compare(wanted, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return printers.empty() ? -1 : 0;
}

std::vector<std::string> SystemPrinterNames() {
  std::vector<std::string> names;
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    names.push_back(name.toStdString());
  }
  return names;
}

}  // namespace estampo
