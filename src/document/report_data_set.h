// A report data set: one in-memory table exposed to report templates under a user name, its
// fields under display names. The alias list holds "name=alias" entries (split at the first
// '='; an entry without '=' names a field shown under its own name). When a field appears in
// several entries the first one counts, so lists that are only appended to (as the document
// reader does, load after load) keep the first display name of each field.
//
// The data set does not own its table. Refresh re-reads the table's fields, to be called after
// the table was filled anew; it also puts the table's cursor on its first record. Fields()
// lists the fields as of the last Refresh, with their display names (the field name when the
// list gives none).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/mem_table.h"

namespace estampo {

class TReportDataSet {
 public:
  TReportDataSet(std::string userName, TMemTable* dataSet)
      : userName_(std::move(userName)), dataSet_(dataSet) {}

  const std::string& UserName() const { return userName_; }
  TMemTable* DataSet() const { return dataSet_; }

  void SetFieldAliases(std::vector<std::string> entries) { aliases_ = std::move(entries); }
  const std::vector<std::string>& FieldAliases() const { return aliases_; }
  // Appends "name=alias", or "name=name" when the alias is empty.
  void AddFieldAlias(const std::string& name, const std::string& alias);

  // The field shown under a display name, or nothing.
  std::optional<std::string> FieldNameOfAlias(std::string_view alias) const;
  // The display name of a field: its alias, or the name itself when no entry names it.
  std::string AliasOfField(std::string_view name) const;

  struct TDataSetField {
    std::string name;
    std::string alias;
  };
  void Refresh();
  const std::vector<TDataSetField>& Fields() const { return fields_; }

 private:
  std::string userName_;
  TMemTable* dataSet_;
  std::vector<std::string> aliases_;
  std::vector<TDataSetField> fields_;
};

}  // namespace estampo
