// CSV export: the texts of each printed band row in columns, separated by ';' (Separator), in
// Windows-1252 with CR LF line ends. The columns are those of the band row with the most texts
// side by side (the column titles of a table); every text goes in the column holding its aligned
// edge (the right edge of right-aligned figures), so that values stand under their titles. A
// band row is one line, or several when texts stand over one another in one column. A value is
// quoted only when it holds the separator or a double quote (doubled inside). Control characters
// are removed; a line break or a tab inside a text becomes a space so that words stay apart.
// Never opened afterwards.
#pragma once

#include <QString>

#include "report/export_filter.h"

namespace estampo {

class TReportCsvExport : public TReportExportFilter {
 public:
  QString Separator = QStringLiteral(";");

  void Write(const PreparedReport& report, const std::string& path) override;
  std::string DialogFilter() const override { return "CSV (*.csv)"; }
  std::string Extension() const override { return ".csv"; }

  // The CSV text (UTF-8, before the 8-bit conversion).
  QString Text(const PreparedReport& report) const;
};

}  // namespace estampo
