// TABSResultTable: the rows of a materialized query result, in the order they were appended, with
// the field definitions of its columns. Rows are kept as memory record buffers (blob values
// beside them), so a cursor over the result reads them exactly as it reads a stored table. It is
// the one place a result is materialized; today it is held in memory.
//
// OpenResultCursor gives a read-only cursor over a result (several cursors may share one).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/cursor.h"
#include "engine/storage/record/record_format.h"
#include "engine/storage/record/table_defs.h"

namespace estampo {

class TABSResultTable {
 public:
  // Computes the memory offsets of `fields`.
  TABSResultTable(std::string name, TABSFieldDefs fields);

  const std::string& Name() const { return name_; }
  const TABSFieldDefs& Fields() const { return fields_; }
  std::int64_t RowCount() const { return static_cast<std::int64_t>(rows_.size()); }
  std::size_t BufferSize() const { return static_cast<std::size_t>(format_.MemoryBufferSize()); }

  // Appends one row; `values` holds one value per column, converted to the column's type.
  void AppendRow(std::span<const TABSVariant> values);
  const std::vector<std::uint8_t>& RowBuffer(std::int64_t row) const;
  // The stored bytes of a blob column (empty for NULL).
  const std::vector<std::uint8_t>& BlobValue(std::int64_t row, int fieldNo) const;

 private:
  struct Row {
    std::vector<std::uint8_t> buffer;
    std::vector<std::vector<std::uint8_t>> blobs;  // one per column, filled for blobs only
  };
  std::string name_;
  TABSFieldDefs fields_;
  TABSRecordFormat format_;
  std::vector<Row> rows_;
};

std::unique_ptr<TABSCursor> OpenResultCursor(std::shared_ptr<const TABSResultTable> table);

}  // namespace estampo
