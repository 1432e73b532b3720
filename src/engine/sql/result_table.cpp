#include "engine/sql/result_table.h"

#include <cassert>

#include "engine/base/abs_exception.h"
#include "engine/sql/engine_error.h"
#include "engine/sql/field_value.h"
#include "engine/sql/table_record_layout.h"

namespace estampo {

TABSResultTable::TABSResultTable(std::string name, TABSFieldDefs fields)
    : name_(std::move(name)),
      fields_(std::move(fields)),
      format_(TABSRecordFormat::RecalcFieldOffsets(fields_)) {}

void TABSResultTable::AppendRow(std::span<const TABSVariant> values) {
  assert(values.size() == fields_.size());
  Row row{format_.NewMemoryBuffer(), std::vector<std::vector<std::uint8_t>>(fields_.size())};
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const TABSFieldDef& field = fields_[i];
    const int no = static_cast<int>(i);
    if (values[i].GetIsNull()) continue;
    if (IsBlobType(field.FBaseFieldType)) {
      row.blobs[i] = BlobFieldBytes(field, values[i]);
      // A blob column is NULL in the buffer until it holds bytes.
      if (!row.blobs[i].empty()) TABSRecordFormat::SetNull(row.buffer, no, false);
    } else {
      WriteFieldValue(row.buffer, no, field, values[i]);
    }
  }
  rows_.push_back(std::move(row));
}

const std::vector<std::uint8_t>& TABSResultTable::RowBuffer(std::int64_t row) const {
  return rows_.at(static_cast<std::size_t>(row)).buffer;
}

const std::vector<std::uint8_t>& TABSResultTable::BlobValue(std::int64_t row, int fieldNo) const {
  return rows_.at(static_cast<std::size_t>(row)).blobs.at(static_cast<std::size_t>(fieldNo));
}

namespace {

// Row numbers stand in for record IDs: the row index in the page number.
TABSPageItemID RowID(std::int64_t row) { return {static_cast<std::int32_t>(row), 0}; }

// A read-only cursor over a result table. Its view may be restricted by the dataset filter and
// the record-filter callback; positions are row indexes (-1 before the first, count after the
// last).
class TABSResultCursor : public TABSCursor {
 public:
  explicit TABSResultCursor(std::shared_ptr<const TABSResultTable> table)
      : table_(std::move(table)),
        layout_(table_->Name(), table_->Fields()),
        buffer_(table_->BufferSize()) {}

  const std::string& TableName() const override { return table_->Name(); }
  const TABSFieldDefs& VisibleFieldDefs() const override { return table_->Fields(); }
  std::vector<std::uint8_t>& RecordBuffer() override { return buffer_; }
  bool ReadOnly() const override { return true; }
  void CloseTable() override {}

  void InternalFirst() override { position_ = -1; }
  void InternalLast() override { position_ = table_->RowCount(); }

  TABSGetRecordResult GetRecordBuffer(TABSGetRecordMode mode) override {
    if (mode == grmCurrent) {
      if (position_ < 0 || position_ >= table_->RowCount()) return grrError;
      Load(position_);
      return grrOK;
    }
    const int step = mode == grmNext ? 1 : -1;
    for (std::int64_t row = position_ + step; row >= 0 && row < table_->RowCount(); row += step) {
      if (!Visible(row)) continue;
      position_ = row;
      Load(row);
      return grrOK;
    }
    position_ = mode == grmNext ? table_->RowCount() : -1;
    return mode == grmNext ? grrEOF : grrBOF;
  }

  TABSPageItemID CurrentRecordID() const override { return RowID(position_); }

  bool GotoRecordID(const TABSPageItemID& id) override {
    const std::int64_t row = id.PageNo;
    if (row < 0 || row >= table_->RowCount() || !Visible(row)) return false;
    position_ = row;
    Load(row);
    return true;
  }

  std::int64_t GetRecordCount() override {
    if (!Restricted()) return table_->RowCount();
    std::int64_t count = 0;
    for (std::int64_t row = 0; row < table_->RowCount(); ++row) count += Visible(row) ? 1 : 0;
    return count;
  }

  std::int64_t GetRecNo() override {
    if (position_ < 0 || position_ >= table_->RowCount()) return 0;
    std::int64_t recNo = 0;
    for (std::int64_t row = 0; row <= position_; ++row) recNo += Visible(row) ? 1 : 0;
    return recNo;
  }

  bool SetRecNo(std::int64_t recNo) override {
    std::int64_t seen = 0;
    for (std::int64_t row = 0; row < table_->RowCount(); ++row) {
      if (!Visible(row) || ++seen != recNo) continue;
      position_ = row;
      Load(row);
      return true;
    }
    return false;
  }

  void InternalInitRecord() override { RefuseChange(); }
  void InternalEdit() override { RefuseChange(); }
  void InternalPost(bool) override { RefuseChange(); }
  void InternalCancel(bool) override {
    if (position_ >= 0 && position_ < table_->RowCount()) Load(position_);
  }
  void InternalDelete() override { RefuseChange(); }

  std::vector<std::uint8_t> GetBlobValue(int fieldNo) override {
    if (position_ < 0 || position_ >= table_->RowCount()) return {};
    return table_->BlobValue(position_, fieldNo);
  }
  void SetBlobValue(int, std::span<const std::uint8_t>) override { RefuseChange(); }

  void ActivateFilters(const std::string& filterText, bool caseInsensitive,
                       bool partialKey) override {
    auto filter = std::make_unique<TABSExpression>();
    filter->ParseForFilter(filterText, caseInsensitive, partialKey);
    filter_ = std::move(filter);
  }
  void DeactivateFilters() override { filter_.reset(); }
  // A result is already restricted by the statement's conditions.
  void SetSQLFilter(TABSExpression* filter) override { sql_filter_ = filter; }
  void SetFilterRecord(TABSFilterRecordFn filterRecord) override {
    filter_record_ = std::move(filterRecord);
  }

  bool Locate(TABSExpression& searchExpression) override {
    for (std::int64_t row = 0; row < table_->RowCount(); ++row) {
      if (!Visible(row)) continue;
      Load(row);
      searchExpression.AssignCursorBuffer(layout_, buffer_.data());
      if (!searchExpression.GetResult()) continue;
      position_ = row;
      return true;
    }
    if (position_ >= 0 && position_ < table_->RowCount()) Load(position_);
    return false;
  }

  void Refresh() override {}

 private:
  static void RefuseChange() { throw EDatabaseError("Dataset is in read only mode"); }

  bool Restricted() const { return filter_ || sql_filter_ || filter_record_; }

  void Load(std::int64_t row) { buffer_ = table_->RowBuffer(row); }

  // Loads the row and tests it against the restrictions.
  bool Visible(std::int64_t row) {
    if (!Restricted()) return true;
    Load(row);
    for (TABSExpression* filter : {filter_.get(), sql_filter_}) {
      if (filter == nullptr) continue;
      filter->AssignCursorBuffer(layout_, buffer_.data());
      if (!filter->GetResult()) return false;
    }
    return !filter_record_ || filter_record_(buffer_);
  }

  std::shared_ptr<const TABSResultTable> table_;
  TABSTableRecordLayout layout_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t position_ = -1;
  std::unique_ptr<TABSExpression> filter_;
  TABSExpression* sql_filter_ = nullptr;
  TABSFilterRecordFn filter_record_;
};

}  // namespace

std::unique_ptr<TABSCursor> OpenResultCursor(std::shared_ptr<const TABSResultTable> table) {
  return std::make_unique<TABSResultCursor>(std::move(table));
}

}  // namespace estampo
