// TABSResultTable: a materialized query result, kept in a temporary table of the "TEMP" store
// named "TEMPORARY_TABLE_" and a new GUID (drawn again while the name is taken). Rows are appended
// in order through a cursor of its own; the table holds its records in memory up to its share and
// moves the rest to delete-on-close temporary files, unless temporary files are disabled.
//
// The table leaves the store when its last holder lets go: the result object and every cursor
// opened on it share it, so a query's result stays readable as long as its cursor is open.
//
// A result may instead be a named table of the "MEMORY" store (SELECT ... INTO MEMORY IMMEDIATE):
// created by the result, it stays in the store once Keep is called, and leaves it like a
// temporary one otherwise, so that a result that fails half-way leaves no table behind.
//
// Result columns keep the stored column's type and size; an autoincrement column becomes a plain
// integer column so that the values read (NULL included) are kept as they are.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/cursor.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

class TABSLocalCursor;
class TABSStoreDatabaseData;
class TABSStoreTableData;

inline constexpr const char* kTemporaryTablePrefix = "TEMPORARY_TABLE_";

class TABSResultTable {
 public:
  TABSResultTable(TABSFieldDefs fields, bool disableTempFiles = false);
  // The table `name` of the "MEMORY" store; a name in use raises "Cannot create table. Table
  // '%s' already exists" (30395).
  TABSResultTable(const std::string& name, TABSFieldDefs fields);
  ~TABSResultTable();
  // Leaves a named table in its store when the result goes.
  void Keep() {
    assert(named_);
    keep_ = true;
  }
  TABSResultTable(const TABSResultTable&) = delete;
  TABSResultTable& operator=(const TABSResultTable&) = delete;

  const std::string& Name() const { return name_; }
  // The columns with their memory offsets.
  const TABSFieldDefs& Fields() const;
  std::int64_t RowCount() const;

  // Appends one row; `values` holds one value per column, converted to the column's type.
  void AppendRow(std::span<const TABSVariant> values);
  // Appends a row given as a record buffer of this table's layout with its blob values (one per
  // column, read for blob columns only).
  void AppendRecord(std::span<const std::uint8_t> record, const std::vector<TABSByteBuffer>& blobs);
  // The table underneath, for the temporary indexes that order it.
  TABSStoreTableData& TableData() { return *table_; }
  TABSStoreDatabaseData& Store() { return *store_; }

 private:
  void OpenWriter();

  TABSStoreDatabaseData* store_ = nullptr;
  bool named_ = false;
  bool keep_ = false;
  std::string name_;
  TABSStoreTableData* table_ = nullptr;
  std::unique_ptr<TABSLocalCursor> writer_;
};

// Visits the rows of `table` in the order of a temporary index made over `columns`; at each call
// `reader` (a cursor on the table) stands on the row. The walk follows the index's leaves, one
// step per row.
void ForEachRowInIndexOrder(TABSResultTable& table, const std::vector<TABSIndexColumn>& columns,
                            const std::function<void(TABSLocalCursor& reader)>& visit);

// A read-only cursor over a result; the table lives at least as long as the cursor.
std::unique_ptr<TABSCursor> OpenResultCursor(std::shared_ptr<TABSResultTable> table);

}  // namespace estampo
