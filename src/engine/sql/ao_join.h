// TABSAOJoin: a join of two nodes whose rows are records of base tables (tables, joins of
// tables). Its columns are the left input's followed by the right input's, whichever input is
// read outside; its record image is the left image followed by the right one.
//
// Join column pairs (FFields1 from the left input, FFields2 from the right, in the join's column
// numbering) must be equal, compared with the three-valued comparison, case-sensitively: a NULL
// never matches; a comparison error raises "Cannot compare values for fields: %s, %s. Error: %s"
// (10328). FJoinCondition, the rest of the ON condition, must then be true. The node's filter
// (SetFilter) is applied to the joined rows, padded ones included.
//
// One input is read outside, row by row; the other, inside, is read once into an index over its
// join columns (its record images sorted by key), so that each outer row meets the whole group of
// equal inner rows; without join columns every inner row is tried. When the inside input is a
// table with no conditions of its own and at least as many rows as the outside input, with a
// stored index whose leading columns are its join columns (ascending), the join columns are
// integers on both sides and the inner rows need not be padded (no full outer join), each outer
// row instead looks its key up in that index and reads only the records found. Integer
// join columns are compared as 64-bit integers read straight from the records. The outside input is
// the left one for a cross or left outer join and the right one for a right outer join; for an
// inner or full outer join it is the one with fewer rows. Outer joins pad the rows of their kept
// side that met nothing with NULLs for every column of the other side; a full outer join keeps
// both.
//
// The node is not materialized. Its record count is the product of its inputs' for a cross join
// and 0 otherwise (unknown before it runs).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/ao.h"
#include "engine/sql/table_reference.h"
#include "engine/storage/stream/memory_allocator.h"

namespace estampo {

class TABSAOJoin : public TABSAO {
 public:
  // Both inputs have record images (asserted).
  TABSAOJoin(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSJoinType joinType);
  ~TABSAOJoin() override;

  TABSAO& Left() { return *FLeftAO; }
  TABSAO& Right() { return *FRightAO; }
  TABSJoinType JoinType() const { return FJoinType; }
  // A cross join becomes an inner join once it has join columns or a condition.
  void AddJoinFields(int leftFieldNo, int rightFieldNo);
  void SetJoinCondition(std::unique_ptr<TABSExpression> condition);
  // Whether the outside input is the left one (known once the node ran).
  bool LeftIsOuter() const { return left_is_outer_; }
  // Whether outer rows look their keys up in the inner table's stored index, and how many
  // lookups were made (known once the node ran).
  bool UsesIndexLookup() const { return lookup_ != nullptr; }
  std::int64_t IndexLookups() const { return index_lookups_; }

  const std::uint8_t* RowBuffer() override { return image_.data(); }
  const TABSRecordLayout* RowLayout() const override;
  std::size_t RowSize() const override { return image_.size(); }
  void AppendTables(std::vector<TABSAOTable*>& tables) override;
  const TABSPageItemID* RecordIDs() override { return ids_.data(); }

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override { return eof_; }
  std::int64_t InternalGetRecordCount() override;
  TABSVariant InternalGetFieldValue(int fieldNo) override;
  bool ExecuteInputs() override;

 private:
  class TImageLayout;
  struct TTable;
  // Where a join column lies in the record image of its side.
  struct TKeyColumn {
    std::size_t record;  // the offset of its table's record
    int field;
    std::size_t value;  // the offset of its value
    TABSBaseFieldType type;
  };

  TABSAO& Outer() { return left_is_outer_ ? *FLeftAO : *FRightAO; }
  TABSAO& Inner() { return left_is_outer_ ? *FRightAO : *FLeftAO; }
  // The inner table and its stored index that serve key lookups, if any.
  void ChooseLookupIndex();
  // Reads the inner input into the cache and sorts its keys.
  void ReadInner();
  // Takes the outer input's current row and finds the inner rows it may meet.
  void StartOuterRow();
  // Places the next candidate inner row meeting the current outer row; false when none is left.
  bool NextMatch();
  bool NextLookedUp();
  void Advance();
  bool PassesFilter();
  // Copies a side's row (or NULLs) into the image.
  void PlaceSide(bool left, const std::uint8_t* image, const TABSPageItemID* ids);
  void PadSide(bool left);
  void PlaceInner(std::size_t row);
  // The key columns of a side, numbered from its first column.
  std::vector<TKeyColumn> KeyColumns(bool left) const;
  // Reads the key of a side's record image; false when a column is NULL.
  bool ReadKey(TABSAO& side, bool left, std::vector<TABSVariant>& key) const;
  bool ReadIntKey(const std::vector<TKeyColumn>& columns, const std::uint8_t* image,
                  std::int64_t* key) const;
  // -1, 0 or 1 for an outer key against an inner row's key.
  int CompareKeys(const TABSVariant* outerKey, std::size_t row) const;
  void CompareFailed(const std::exception& error) const;

  std::unique_ptr<TABSAO> FLeftAO;
  std::unique_ptr<TABSAO> FRightAO;
  TABSJoinType FJoinType;
  std::vector<int> FFields1;
  std::vector<int> FFields2;
  std::unique_ptr<TABSExpression> FJoinCondition;

  std::vector<TTable> tables_;
  std::size_t left_size_ = 0;    // bytes of the left image
  std::size_t left_tables_ = 0;  // tables of the left input
  TABSByteBuffer image_;
  TABSByteBuffer null_image_;
  std::vector<TABSPageItemID> ids_;
  std::unique_ptr<TImageLayout> layout_;
  std::vector<int> column_table_;  // per column: its table
  std::vector<int> column_field_;  // per column: its field in that table

  bool left_is_outer_ = true;
  bool keep_outer_ = false;
  bool keep_inner_ = false;
  // The inner input read once: record images, record IDs and join keys, row after row.
  std::size_t inner_size_ = 0;
  std::size_t inner_tables_ = 0;
  TABSByteBuffer inner_images_;
  std::vector<TABSPageItemID> inner_ids_;
  std::vector<TABSVariant> inner_keys_;
  // With integer join columns on both sides, the keys as integers instead.
  bool int_keys_ = false;
  std::vector<TKeyColumn> outer_columns_;
  std::vector<TKeyColumn> inner_columns_;
  std::vector<std::int64_t> inner_ints_;
  std::vector<std::int64_t> outer_int_;
  std::size_t inner_rows_ = 0;
  std::vector<std::uint32_t> order_;  // inner rows without a NULL key, by key
  std::vector<bool> inner_met_;
  // Lookups in the inner table's index: the index, the pair of each of its leading columns, the
  // key in index column order and the records found for the current outer row.
  TABSAOTable* lookup_ = nullptr;
  int lookup_index_ = -1;
  std::vector<std::size_t> lookup_pairs_;
  std::vector<TABSVariant> lookup_key_;
  std::vector<TABSPageItemID> lookup_ids_;
  std::int64_t index_lookups_ = 0;

  // Iteration.
  std::vector<TABSVariant> outer_key_;
  std::size_t candidate_ = 0;
  std::size_t candidates_end_ = 0;
  bool every_inner_row_ = false;
  bool outer_met_ = false;
  bool pad_phase_ = false;  // emitting the inner rows that met nothing
  std::size_t pad_row_ = 0;
  bool eof_ = true;
};

}  // namespace estampo
