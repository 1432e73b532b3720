// TABSAOTable: a base table, read through a cursor opened on it. The WHERE conjuncts pushed down
// to it (SetFilter, AND-ed with what it has) become the cursor's SQL filter, so that indexed
// comparisons turn into index scans; when the table has an alias the filter is evaluated here on
// each row instead, since the cursor knows its columns by the table's name only. Its columns are
// the table's, found by the table's name or its alias.
//
// A table node is never materialized: as the root of a live query its cursor is the result
// (GetResultCursor gives it up, with the filter).
#pragma once

#include <memory>
#include <string>

#include "engine/sql/ao.h"
#include "engine/sql/table_record_layout.h"
#include "engine/sql/table_reference.h"

namespace estampo {

class TABSDatabase;
class TABSRestrictedTableCursor;

class TABSAOTable : public TABSAO {
 public:
  // Opening failures raise "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s"
  // (10303).
  TABSAOTable(TABSDatabase& database, const TABSTableReference& ref, bool readOnly);
  ~TABSAOTable() override;

  const std::string& FTableName() const { return table_name_; }
  const std::string& FTableAlias() const { return alias_; }
  // The row the node stands on and where its columns lie in it.
  const std::uint8_t* RowBuffer();
  std::size_t RowSize();
  const TABSRecordLayout& RowLayout() const { return *layout_; }

  void SetFilter(std::unique_ptr<TABSExpression> filter);
  std::unique_ptr<TABSCursor> GetResultCursor() override;

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override { return eof_; }
  std::int64_t InternalGetRecordCount() override;
  TABSVariant InternalGetFieldValue(int fieldNo) override;
  bool ExecuteInputs() override;

 private:
  void Advance();

  TABSDatabase& database_;
  std::string table_name_;
  std::string alias_;
  bool in_memory_;
  bool read_only_;
  std::unique_ptr<TABSExpression> FFilterExpr;
  // Evaluated here when the cursor cannot (an aliased table).
  std::unique_ptr<TABSExpression> own_filter_;
  const std::uint8_t* own_filter_bound_to_ = nullptr;
  std::unique_ptr<TABSRestrictedTableCursor> cursor_;
  std::unique_ptr<TABSRecordLayout> layout_;
  bool eof_ = true;
};

}  // namespace estampo
