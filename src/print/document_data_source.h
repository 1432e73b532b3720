// The report's view of a document data set: the table of a report data set (document folder)
// read under its user name, fields found by their display names as the data set resolves them.
// The table is read live through its cursor: a table filled anew needs no more than the data
// set's Refresh. A closed table reads as an empty one.
#pragma once

#include <map>
#include <string>

#include "document/report_data_set.h"
#include "report/report_data_source.h"

namespace estampo {

class TDocumentDataSource : public TReportDataSource {
 public:
  explicit TDocumentDataSource(TReportDataSet* dataSet) : dataSet_(dataSet) {}

  std::string UserName() const override { return dataSet_->UserName(); }
  void First() override;
  void Next() override;
  bool Eof() const override;
  bool HasAlias(const std::string& alias) const override;
  ReportValue Value(const std::string& alias) const override;

  // A table value as a report value (text from UTF-8, dates from day counts).
  static ReportValue Convert(const TFieldValue& value);

 private:
  const TField* FieldOf(const std::string& alias) const;

  TReportDataSet* dataSet_;
  // Field name of each display name looked up, valid while the alias list keeps its length
  // (the list is only ever appended to or replaced).
  mutable std::map<std::string, std::string, std::less<>> names_;
  mutable std::size_t namesFor_ = 0;
};

}  // namespace estampo
