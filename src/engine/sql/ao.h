// TABSAO: a node of the tree of relational access objects a SELECT runs through. A node yields
// its rows either on the fly from its input (First, Next, GetEof, GetRecordCount call the
// node's own Internal* operations) or, once Execute has materialized it, from its result table:
// a temporary table (result_table.h) holding the visible columns of FFieldLinks.
//
// Materializing reads the node's rows in order: rows numbered below FFirstRowNo are skipped and
// copying stops once FTopRowCount rows are kept. Then, with DISTINCT, the rows are read in the
// order of a temporary index over every column and a row equal to the one before it is dropped;
// with a result index (ORDER BY) they are read in the order of a temporary index over its
// columns. Each pass writes a new result table; the one before leaves the store. The root of a
// SELECT ... INTO MEMORY IMMEDIATE writes its last pass straight into the INTO table
// (SetResultTable), which it creates in the "MEMORY" store and keeps once every row is in.
//
// The root's result is taken with GetResultCursor: the result table's cursor for a materialized
// node, the table's own cursor for a live TABSAOTable; GetResultDataset wraps that cursor in a
// dataset.
//
// A node whose rows are records of base tables side by side (a table, a join of tables) also
// shows its current row as one record image: the tables' record buffers one after another, each
// with its own null bitmap, with a layout that finds every column in it. Expressions over such a
// node are bound to that image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/cursor.h"
#include "engine/sql/field_link.h"
#include "engine/sql/record_binding.h"

namespace estampo {

class TABSAOTable;
class TABSDatabase;
class TABSRecordLayout;
class TABSResultDataSet;
class TABSResultTable;

class TABSAO {
 public:
  virtual ~TABSAO();

  const std::vector<TABSFieldLink>& FieldLinks() const { return FFieldLinks; }
  bool IsMaterialized() const { return FIsMaterialized; }
  // The columns of the result table of a materialized node (its visible columns).
  const TABSFieldDefs& ResultFields() const;

  void First();
  void Next();
  bool GetEof();
  std::int64_t GetRecordCount();
  // The value of column `fieldNo` in the current row. A hidden column raises "Cannot access
  // hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d" (10312)
  // unless `accessToHidden`.
  TABSVariant GetFieldValue(int fieldNo, bool accessToHidden = false);

  // Runs the inputs and, unless the node stays live, materializes it.
  void Execute(bool isRootAO);
  // TOP count [, first]: `firstRowNo` 1-based (-1: from the first), `topRowCount` -1: all.
  void SetTopRowCount(int firstRowNo, int topRowCount);
  // A condition on the node's rows, AND-ed with the one it has (one AND over every conjunct, so
  // that a table's cursor sees each of them).
  void SetFilter(std::unique_ptr<TABSExpression> filter);
  // DISTINCT over every visible column.
  void ApplyDistinct() { FDistinctApplied = true; }
  // Orders the result by the listed visible columns.
  struct TSortColumn {
    int FieldNo;
    bool Descending;
  };
  void SetIndex(std::vector<TSortColumn> columns) { FResultIndexFields = std::move(columns); }
  void SetDisableTempFiles(bool disable) { FDisableTempFiles = disable; }
  // The result goes into the new table `tableName` of the "MEMORY" store instead of a temporary
  // table; a name in use raises "Cannot create table. Table '%s' already exists" (30395) when the
  // node materializes.
  void SetResultTable(std::string tableName) { FResultTableName = std::move(tableName); }
  // The node was materialized into the table named by SetResultTable.
  bool ResultImmediate() const { return FIsMaterialized && !FResultTableName.empty(); }

  // The result of the executed node; the node gives it up.
  virtual std::unique_ptr<TABSCursor> GetResultCursor();
  // The same result as a dataset opened on the query's database component.
  std::unique_ptr<TABSResultDataSet> GetResultDataset(TABSDatabase& database);

  // The current row's record image and its layout; null for a node that computes its rows.
  virtual const std::uint8_t* RowBuffer() { return nullptr; }
  virtual const TABSRecordLayout* RowLayout() const { return nullptr; }
  // The size of the record image in bytes (0 without one).
  virtual std::size_t RowSize() const { return 0; }
  // The base tables behind the record image, in the order of their columns, and where the
  // current row of each is stored (one ID per table, in the same order).
  virtual void AppendTables(std::vector<TABSAOTable*>& /*tables*/) {}
  virtual const TABSPageItemID* RecordIDs() { return nullptr; }

 protected:
  // The rows of the node before materialization.
  virtual void InternalFirst() = 0;
  virtual void InternalNext() = 0;
  virtual bool InternalGetEof() = 0;
  virtual std::int64_t InternalGetRecordCount() = 0;
  virtual TABSVariant InternalGetFieldValue(int fieldNo) = 0;
  // Executes the inputs; answers whether the node is to be materialized.
  virtual bool ExecuteInputs() = 0;

  std::vector<TABSFieldLink> FFieldLinks;
  std::unique_ptr<TABSExpression> FFilterExpr;
  int FFirstRowNo = -1;
  int FTopRowCount = -1;
  bool FDistinctApplied = false;
  bool FDisableTempFiles = false;
  bool FIsMaterialized = false;
  std::vector<TSortColumn> FResultIndexFields;
  std::string FResultTableName;

 private:
  void Materialize();
  // The definitions of the visible columns; a computed column's type and size come from its
  // values, read in a first pass over the rows.
  TABSFieldDefs ResultFieldDefs();
  // A table for the rows of one materializing pass; the last pass writes the INTO table.
  std::shared_ptr<TABSResultTable> NewResultTable(TABSFieldDefs fields, bool lastPass) const;
  // Copies the result in the order of a temporary index over the columns; with `distinct`,
  // drops each row equal to the one before it.
  void Reorder(const std::vector<TSortColumn>& columns, bool distinct, bool lastPass);
  // The same in memory, by the columns' values, where a blob column (which no index holds)
  // takes part: blobs compare by their contents.
  void ReorderByValues(const std::vector<TSortColumn>& columns, bool distinct, bool lastPass);

  std::shared_ptr<TABSResultTable> FResultTable;
  std::unique_ptr<TABSCursor> FResultCursor;
  bool FResultEof = true;
};

}  // namespace estampo
