// What the report engine reads its rows from: one table under the user name that templates
// write in field references ([<user name>."<alias>"]), walked with First/Next/Eof, its values
// looked up by alias. A detail source follows its master by itself: after the master moves to a
// row, the detail's First starts over the rows that belong to that row. The engine only reads
// and moves the cursor; it never changes values.
#pragma once

#include <string>

#include "report/report_value.h"

namespace estampo {

class TReportDataSource {
 public:
  virtual ~TReportDataSource() = default;

  // The name templates use, for example "Données des lignes produits".
  virtual std::string UserName() const = 0;

  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() const = 0;

  // Whether the source has a field shown under this alias.
  virtual bool HasAlias(const std::string& alias) const = 0;
  // The current row's value of the field shown under this alias; null when the alias is unknown
  // or the source is at its end.
  virtual ReportValue Value(const std::string& alias) const = 0;
};

}  // namespace estampo
