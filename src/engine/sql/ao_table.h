// TABSAOTable: a base table, read through a cursor opened on it. The conditions pushed down to it
// (SetFilter) name only its columns; they become the cursor's SQL filter, so that indexed
// comparisons turn into index scans (their qualifiers are dropped: the cursor knows its columns
// by the table's name only). Its columns are the table's, found
// by the table's name or its alias; its record image is the cursor's record buffer.
//
// A table written "file . table" lies in a database component opened on that file for the
// node's life (FDatabase). A FROM subquery is read the same way from its materialized result,
// under its alias.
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
class TABSLocalCursor;
class TABSStatementDatabase;

class TABSAOTable : public TABSAO {
 public:
  // Opening failures raise "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s"
  // (10303).
  TABSAOTable(TABSDatabase& database, const TABSTableReference& ref, bool readOnly);
  // The rows of a FROM subquery: `result` reads its materialized result.
  TABSAOTable(std::unique_ptr<TABSLocalCursor> result, const std::string& alias);
  ~TABSAOTable() override;

  const std::string& FTableName() const { return table_name_; }
  const std::string& FTableAlias() const { return alias_; }
  const std::uint8_t* RowBuffer() override;
  const TABSRecordLayout* RowLayout() const override { return layout_.get(); }
  void AppendTables(std::vector<TABSAOTable*>& tables) override { tables.push_back(this); }
  const TABSPageItemID* RecordIDs() override;
  std::size_t RowSize() const override;
  // How many records the cursor's restriction test has seen (the work its reads did).
  std::int64_t RecordsExamined() const;
  // A blob column's stored bytes in the record `id` (read again when the cursor stands
  // elsewhere).
  TABSByteBuffer BlobValue(const TABSPageItemID& id, int fieldNo);

  // Conditions were pushed down to the table (known once the node ran).
  bool HasConditions() const { return has_conditions_; }
  // The table's stored indexes.
  const TABSIndexDefs& IndexDefs();
  // The records whose entries in index `indexID` equal `key` on its leading columns, in index
  // order (none when a value does not convert exactly to its column); then reading one of them
  // (GotoRecord) makes it the current row when the node's conditions accept it.
  void FindIndexEntries(int indexID, const std::vector<TABSVariant>& key,
                        std::vector<TABSPageItemID>& ids);
  bool GotoRecord(const TABSPageItemID& id);

  std::unique_ptr<TABSCursor> GetResultCursor() override;

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override { return eof_; }
  std::int64_t InternalGetRecordCount() override;
  TABSVariant InternalGetFieldValue(int fieldNo) override;
  bool ExecuteInputs() override;

 private:
  void MakeFieldLinks();

  // Declared before the cursor, which they outlive.
  std::unique_ptr<TABSStatementDatabase> FDatabase;
  std::unique_ptr<TABSExpression> result_filter_;  // the filter of a subquery's result
  TABSDatabase* database_ = nullptr;               // null for a subquery's result
  std::string table_name_;
  std::string alias_;
  bool in_memory_ = false;
  bool read_only_ = true;
  std::unique_ptr<TABSLocalCursor> cursor_;
  std::unique_ptr<TABSRecordLayout> layout_;
  TABSPageItemID current_id_;
  bool eof_ = true;
  bool has_conditions_ = false;
};

}  // namespace estampo
