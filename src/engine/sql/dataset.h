// TABSDataSet: the dataset contract over a cursor, the common base of TABSTable and TABSQuery.
// It finds its database component by DatabaseName in the session named SessionName (opening it
// through the session), asks the subclass for its cursor, and offers navigation, fields by name,
// the browse / edit / insert states, bookmarks, blob streams, Locate, and the dataset filter.
//
// Navigation follows the contract: after Open or First the dataset stands on the first record
// (Eof at once for an empty view); Next past the last record sets Eof and stays on the last one,
// Prior before the first sets Bof. RecordCount and RecNo are exact for filtered views.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/cursor.h"
#include "engine/sql/dataset_field.h"

namespace estampo {

class TABSDatabase;

enum TDataSetState : std::uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TFilterOption : std::uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };

enum TLocateOption : std::uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };

// The record's physical identity in the table.
struct TBookmark {
  TABSPageItemID RecordID;
  bool Valid = false;
};

class TABSDataSet {
 public:
  TABSDataSet() = default;
  virtual ~TABSDataSet();
  TABSDataSet(const TABSDataSet&) = delete;
  TABSDataSet& operator=(const TABSDataSet&) = delete;

  std::string DatabaseName;
  std::string SessionName;
  bool ReadOnly = false;

  // Open and Close also raise the memory damage (overwritten guards) that the engine found
  // while freeing buffers in places that cannot throw, such as the cursor's destruction.
  void Open();
  void Close();
  // Close without that report: for destructors, and for a database closing its datasets (the
  // database reports once it is closed).
  void CloseWithoutReport();
  bool Active() const { return state_ != dsInactive; }
  TDataSetState State() const { return state_; }
  TABSDatabase* Database() const { return FDatabase; }

  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty();
  std::int64_t RecordCount();
  std::int64_t RecNo();
  void SetRecNo(std::int64_t recNo);
  // Reads the current record again and drops what the view cached.
  void Refresh();

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) { return *fields_.at(static_cast<std::size_t>(index)); }
  TField* FindField(std::string_view name);
  // Raises "Field '%s' not found" for an unknown name.
  TField& FieldByName(std::string_view name);

  void Insert();
  void Append() { Insert(); }
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  TBookmark GetBookmark() const;
  // Raises "Record not found" when the record is gone or outside the view.
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkValid(const TBookmark& bookmark);
  static int CompareBookmarks(const TBookmark& a, const TBookmark& b);
  void FreeBookmark(TBookmark& bookmark) { bookmark.Valid = false; }

  // `keyFields` separated by ";"; one value per field.
  bool Locate(const std::string& keyFields, const std::vector<TABSVariant>& keyValues,
              std::uint8_t options = 0);
  // The value of `resultField` of the first record matching, NULL when none; the position stays.
  TABSVariant Lookup(const std::string& keyFields, const std::vector<TABSVariant>& keyValues,
                     const std::string& resultField);

  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& filter);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool filtered);
  std::uint8_t FilterOptions() const { return filter_options_; }
  void SetFilterOptions(std::uint8_t options);
  // The record-filter event: accepts or rejects the record in the buffer.
  void SetOnFilterRecord(TABSFilterRecordFn onFilterRecord);

  // The value of a memo or blob field: read from the stored value, or written back (as the
  // field's new value) when the stream is closed.
  class BlobStream;
  enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };
  std::unique_ptr<BlobStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  // What fields and streams use.
  TABSCursor& Cursor() const;
  std::span<std::uint8_t> RecordBuffer() { return Cursor().RecordBuffer(); }
  void CheckEditing() const;

 protected:
  // The cursor of the open dataset (the table opened, the query's result).
  virtual std::unique_ptr<TABSCursor> CreateCursor(TABSDatabase& database) = 0;
  // The name of the database component the dataset opens.
  virtual const std::string& OpenedDatabaseName() const { return DatabaseName; }
  virtual void AfterClose() {}
  void CheckActive() const;
  void CheckBrowse();
  // Closes the dataset but keeps its cursor for the caller (null when it was not open).
  std::unique_ptr<TABSCursor> ReleaseCursor();
  // The cursor was moved onto a record of the view.
  void PositionedOnRecord() { eof_ = bof_ = false; }

 private:
  void ApplyFilter();
  void BuildFields();
  // Sets Eof/Bof from a read that moved forward (backward).
  void Moved(TABSGetRecordResult result, bool forward);

  TDataSetState state_ = dsInactive;
  TABSDatabase* FDatabase = nullptr;
  std::unique_ptr<TABSCursor> FHandle;
  std::vector<std::unique_ptr<TField>> fields_;
  bool eof_ = true;
  bool bof_ = true;
  std::string filter_;
  bool filtered_ = false;
  std::uint8_t filter_options_ = 0;
  TABSFilterRecordFn on_filter_record_;
};

class TABSDataSet::BlobStream {
 public:
  BlobStream(TField& field, TBlobStreamMode mode);
  ~BlobStream();
  BlobStream(const BlobStream&) = delete;
  BlobStream& operator=(const BlobStream&) = delete;

  std::int64_t Size() const { return static_cast<std::int64_t>(data_.size()); }
  std::int64_t Position() const { return position_; }
  void Seek(std::int64_t position);
  std::int64_t Read(void* buffer, std::int64_t count);
  std::int64_t Write(const void* buffer, std::int64_t count);
  void Truncate();
  // Writes a modified value back to the field (the destructor does it too).
  void Flush();

 private:
  TField& field_;
  TBlobStreamMode mode_;
  TABSByteBuffer data_;
  std::int64_t position_ = 0;
  bool modified_ = false;
};

}  // namespace estampo
