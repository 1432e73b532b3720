// TABSCursor: one open table (or result table) with its position, as a dataset reads and writes
// it. The record buffer is the memory layout of the table's fields (null bitmap, then the values
// at their offsets); the dataset's fields read and write it in place. A cursor may show a
// restricted view (dataset filter, pushed-down WHERE part, record-filter callback); its counts
// and record numbers are exact for that view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/record/disk_record_manager.h"
#include "engine/storage/record/table_defs.h"
#include "engine/storage/stream/memory_allocator.h"

namespace estampo {

// Accepts or rejects the record in the buffer (the dataset's record-filter event).
using TABSFilterRecordFn = std::function<bool(std::span<const std::uint8_t> record)>;

class TABSCursor {
 public:
  virtual ~TABSCursor() = default;

  virtual const std::string& TableName() const = 0;
  // The fields the dataset shows, in buffer order.
  virtual const TABSFieldDefs& VisibleFieldDefs() const = 0;
  virtual TABSByteBuffer& RecordBuffer() = 0;
  virtual bool ReadOnly() const = 0;

  virtual void CloseTable() = 0;

  // Positions: before the first record / after the last; the next read goes from there.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual TABSGetRecordResult GetRecordBuffer(TABSGetRecordMode mode) = 0;
  virtual TABSPageItemID CurrentRecordID() const = 0;
  // Makes a record of the view current and reads it; false when it is not in the view.
  virtual bool GotoRecordID(const TABSPageItemID& id) = 0;

  virtual std::int64_t GetRecordCount() = 0;
  // 1-based, 0 off the records.
  virtual std::int64_t GetRecNo() = 0;
  virtual bool SetRecNo(std::int64_t recNo) = 0;

  // Record changes. InternalInitRecord clears the buffer for a new record (remembering the
  // position for a cancel); InternalCancel gives back the current record or position. Edit and
  // Delete read the record again first: a record deleted meanwhile raises EABSEngineError -6
  // (-7), one changed meanwhile -4 (-5), the buffer then showing what is stored.
  virtual void InternalInitRecord() = 0;
  virtual void InternalEdit() = 0;
  virtual void InternalPost(bool inserting) = 0;
  virtual void InternalCancel(bool inserting) = 0;
  virtual void InternalDelete() = 0;

  virtual TABSByteBuffer GetBlobValue(int fieldNo) = 0;
  virtual void SetBlobValue(int fieldNo, std::span<const std::uint8_t> value) = 0;

  // Restrictions.
  virtual void ActivateFilters(const std::string& filterText, bool caseInsensitive,
                               bool partialKey) = 0;
  virtual void DeactivateFilters() = 0;
  // The WHERE part of a SELECT, evaluated on this cursor's records (owned by the caller).
  virtual void SetSQLFilter(TABSExpression* filter) = 0;
  virtual void SetFilterRecord(TABSFilterRecordFn filterRecord) = 0;
  // The first record in the view's order that satisfies the expression becomes current; when
  // none does the position stays.
  virtual bool Locate(TABSExpression& searchExpression) = 0;
  // Drops what the view cached (the record bitmap), as a refresh does.
  virtual void Refresh() = 0;
};

}  // namespace estampo
