/*
 * Joins two inputs that both have record images and shows each result row as one image in image_:
 * the left side's tables first, then the right's, with the IDs of their current records in ids_.
 * ExecuteInputs decides which side drives (the outer). It then either picks an index of the inner
 * table for looking up each outer row's key, or reads the whole inner input into memory with its
 * rows sorted by join key for binary search. Advance walks the outer rows and produces each
 * matching inner row. It pads an unmatched outer row with NULLs when that side is kept, and for a
 * full outer join it finally emits the inner rows no outer row met. The node stays live, and the
 * join condition and filter read image_ in place.
 */
#include "engine/sql/ao_join.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/base/abs_exception.h"
#include "engine/sql/ao_table.h"
#include "engine/sql/field_value.h"
#include "engine/sql/sql_params.h"
#include "engine/storage/record/field_storage.h"
#include "engine/storage/record/record_format.h"

namespace estampo {

// One base table of the image: where its record lies in it.
struct TABSAOJoin::TTable {
  TABSAOTable* table;
  std::size_t offset;
  std::size_t size;
};

// The columns of the tables in the image, found by the table's alias or name; the first table
// that has the column wins. A column of the table at byte `offset` is numbered 8 * offset + its
// field number, which points the null test at that table's own null bitmap.
class TABSAOJoin::TImageLayout : public TABSRecordLayout {
 public:
  // Holds a reference to tables_, so that vector must not change after the layout is made; the
  // constructor creates the layout only after filling it.
  explicit TImageLayout(const std::vector<TTable>& tables) : tables_(tables) {}

  bool FindColumn(const std::string& tableName, const std::string& fieldName,
                  TABSBoundColumn& column) const override {
    for (const TTable& t : tables_) {
      if (!t.table->RowLayout()->FindColumn(tableName, fieldName, column)) continue;
      // (8 * offset + f) / 8 is offset + f / 8 and the bit is f % 8. For example, a table at
      // offset 40 with field 10 gets 330: byte 41, bit 2, inside the bitmap at the start of that
      // table's record.
      column.FieldNo += static_cast<int>(8 * t.offset);
      column.Offset += t.offset;
      return true;
    }
    return false;
  }

 private:
  const std::vector<TTable>& tables_;
};

TABSAOJoin::TABSAOJoin(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right,
                       TABSJoinType joinType)
    : FLeftAO(std::move(left)), FRightAO(std::move(right)), FJoinType(joinType) {
  assert(FLeftAO->RowLayout() && FRightAO->RowLayout());
  std::vector<TABSAOTable*> tables;
  FLeftAO->AppendTables(tables);
  // left_tables_ counts the tables from the left input; tables from index left_tables_ onward
  // belong to the right input.
  left_tables_ = tables.size();
  FRightAO->AppendTables(tables);
  std::size_t offset = 0;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    // left_size_ is where the first right table begins in the image, which is the size of the left
    // part.
    if (t == left_tables_) left_size_ = offset;
    tables_.push_back({tables[t], offset, tables[t]->RowSize()});
    offset += tables[t]->RowSize();
    const std::vector<TABSFieldLink>& links = tables[t]->FieldLinks();
    for (std::size_t f = 0; f < links.size(); ++f) {
      TABSFieldLink link = links[f];
      // Columns are renumbered in image order, and join column n is field column_field_[n] of
      // table column_table_[n]. For example, left tables with 3 and 2 columns and a right table
      // with 4 give join columns 0-2, 3-4 and 5-8.
      link.FieldNo = static_cast<int>(FFieldLinks.size());
      FFieldLinks.push_back(std::move(link));
      column_table_.push_back(static_cast<int>(t));
      column_field_.push_back(static_cast<int>(f));
    }
  }
  // With no right tables the loop never reaches left_tables_, so the left part is the whole image.
  if (left_tables_ == tables.size()) left_size_ = offset;
  image_.assign(offset, 0);
  // Every column NULL.
  null_image_.assign(offset, 0);
  // PadSide copies this image over a side so that all of that side's columns read as NULL.
  for (const TTable& t : tables_)
    for (std::size_t f = 0; f < t.table->FieldLinks().size(); ++f)
      TABSRecordFormat::SetNull(std::span(null_image_).subspan(t.offset, t.size),
                                static_cast<int>(f), true);
  ids_.resize(tables_.size());
  layout_ = std::make_unique<TImageLayout>(tables_);
}

TABSAOJoin::~TABSAOJoin() = default;

const TABSRecordLayout* TABSAOJoin::RowLayout() const { return layout_.get(); }

void TABSAOJoin::AddJoinFields(int leftFieldNo, int rightFieldNo) {
  // A pair always lists the left input's column first and the right's second; KeyColumns, ReadKey
  // and CompareKeys depend on this order.
  assert(static_cast<std::size_t>(column_table_.at(static_cast<std::size_t>(leftFieldNo))) <
         left_tables_);
  assert(static_cast<std::size_t>(column_table_.at(static_cast<std::size_t>(rightFieldNo))) >=
         left_tables_);
  FFields1.push_back(leftFieldNo);
  FFields2.push_back(rightFieldNo);
  // Once a pair exists the join is inner, so the cross-join count (a product) no longer applies.
  if (FJoinType == ajtCross) FJoinType = ajtInner;
}

void TABSAOJoin::SetJoinCondition(std::unique_ptr<TABSExpression> condition) {
  FJoinCondition = std::move(condition);
  if (FJoinCondition && FJoinType == ajtCross) FJoinType = ajtInner;
}

void TABSAOJoin::AppendTables(std::vector<TABSAOTable*>& tables) {
  for (const TTable& t : tables_) tables.push_back(t.table);
}

bool TABSAOJoin::ExecuteInputs() {
  FLeftAO->Execute(false);
  FRightAO->Execute(false);
  // A right outer join drives from the right so that the side it keeps is the outer one.
  left_is_outer_ = FJoinType != ajtRightOuter;
  // Fewer rows outside: each of them is looked up in the inner input's index.
  if ((FJoinType == ajtInner || FJoinType == ajtFullOuter) &&
      FRightAO->GetRecordCount() < FLeftAO->GetRecordCount())
    left_is_outer_ = false;
  keep_outer_ =
      FJoinType == ajtLeftOuter || FJoinType == ajtRightOuter || FJoinType == ajtFullOuter;
  // Only a full outer join keeps the inner side; that needs inner_met_, which rules out index
  // lookups.
  keep_inner_ = FJoinType == ajtFullOuter;
  // Both expressions are bound to the join image, which PlaceSide and PadSide fill before each
  // evaluation.
  if (FJoinCondition) FJoinCondition->AssignCursorBuffer(*layout_, image_.data());
  if (FFilterExpr) FFilterExpr->AssignCursorBuffer(*layout_, image_.data());
  ChooseLookupIndex();
  if (!lookup_) ReadInner();
  // False: the join stays live and Advance produces its rows on demand.
  return false;
}

void TABSAOJoin::ChooseLookupIndex() {
  lookup_ = nullptr;
  index_lookups_ = 0;
  // Inner() is the side that does not drive; only a base table offers indexes.
  auto* table = dynamic_cast<TABSAOTable*>(&Inner());
  if (keep_inner_ || FFields1.empty() || table == nullptr) return;
  // A table with conditions of its own is read once through them (an index scan where they
  // allow), which beats looking up records that the conditions then reject; and looking up more
  // outer rows than the table holds costs more than reading it.
  if (table->HasConditions() || Outer().GetRecordCount() > table->GetRecordCount()) return;
  // The inner side's column of each join pair, in pair order.
  const std::vector<int>& innerColumns = left_is_outer_ ? FFields2 : FFields1;
  const std::size_t count = innerColumns.size();
  // Integers compare as their index entries do; a value that does not fit the indexed column
  // finds no entry, as it equals no stored value.
  for (std::size_t i = 0; i < count; ++i)
    if (!IsIntegerType(
            FFieldLinks[static_cast<std::size_t>(FFields1[i])].FieldType.FBaseFieldType) ||
        !IsIntegerType(FFieldLinks[static_cast<std::size_t>(FFields2[i])].FieldType.FBaseFieldType))
      return;
  const TABSIndexDefs& indexes = table->IndexDefs();
  for (std::size_t id = 0; id < indexes.size(); ++id) {
    const std::vector<TABSIndexColumn>& columns = indexes[id].FColumns;
    if (columns.size() < count) continue;
    std::vector<std::size_t> pairs;
    // For each leading ascending index column, this finds a not yet used join pair whose inner
    // column has that name; pairs[k] is the pair for index column k. For example, pairs a.x=b.y
    // and a.z=b.w with an index (w, y, v) on b give pairs [1, 0].
    for (std::size_t k = 0; k < count && !columns[k].FDescending; ++k)
      for (std::size_t p = 0; p < count; ++p) {
        const int field = column_field_[static_cast<std::size_t>(innerColumns[p])];
        const std::string& name = table->FieldLinks()[static_cast<std::size_t>(field)].FieldName;
        if (SameTextIgnoringCase(name, columns[k].FFieldName) &&
            std::find(pairs.begin(), pairs.end(), p) == pairs.end()) {
          pairs.push_back(p);
          break;
        }
      }
    // Every join pair must take one of the index's leading columns; any further index columns stay
    // free.
    if (pairs.size() != count) continue;
    lookup_ = table;
    lookup_index_ = static_cast<int>(id);
    lookup_pairs_ = std::move(pairs);
    lookup_key_.resize(count);
    // Lookups never fill inner_met_, so clearing it and inner_rows_ leaves the pad phase with
    // nothing to emit.
    inner_rows_ = 0;
    inner_met_.clear();
    return;
  }
}

void TABSAOJoin::CompareFailed(const std::exception& error) const {
  // The message names the first pair of columns, whichever pair actually failed.
  const TABSFieldLink& a = FFieldLinks[static_cast<std::size_t>(FFields1.front())];
  const TABSFieldLink& b = FFieldLinks[static_cast<std::size_t>(FFields2.front())];
  throw EABSException(10328, "Cannot compare values for fields: %s, %s. Error: %s",
                      {a.FieldName, b.FieldName, error.what()});
}

std::vector<TABSAOJoin::TKeyColumn> TABSAOJoin::KeyColumns(bool left) const {
  std::vector<TKeyColumn> columns;
  for (int column : left ? FFields1 : FFields2) {
    const TTable& t =
        tables_[static_cast<std::size_t>(column_table_[static_cast<std::size_t>(column)])];
    const TABSFieldDef& def = FFieldLinks[static_cast<std::size_t>(column)].FieldType;
    // Offsets are relative to the start of that side's part of the image, because ReadIntKey is
    // given a side's own RowBuffer; for the right side left_size_ is taken off.
    const std::size_t record = t.offset - (left ? 0 : left_size_);
    columns.push_back({record, column_field_[static_cast<std::size_t>(column)],
                       record + static_cast<std::size_t>(def.FMemoryOffset), def.FBaseFieldType});
  }
  return columns;
}

bool TABSAOJoin::ReadIntKey(const std::vector<TKeyColumn>& columns, const std::uint8_t* image,
                            std::int64_t* key) const {
  for (const TKeyColumn& c : columns) {
    // The null bit of field f is bit f % 8 of byte f / 8 of the table's record. Any NULL key
    // column means the row has no key and matches nothing.
    if ((image[c.record + static_cast<std::size_t>(c.field / 8)] >> (c.field % 8)) & 1)
      return false;
    const std::uint8_t* data = image + c.value;
    // Each width is widened to int64, which holds every unsigned 32-bit value, so signed and
    // unsigned columns compare by value.
    const auto read = [data]<typename T>(T value) {
      std::memcpy(&value, data, sizeof value);
      return static_cast<std::int64_t>(value);
    };
    switch (c.type) {
      case bftSignedInt8:
        *key++ = read(std::int8_t{});
        break;
      case bftSignedInt16:
        *key++ = read(std::int16_t{});
        break;
      case bftSignedInt32:
        *key++ = read(std::int32_t{});
        break;
      case bftSignedInt64:
        *key++ = read(std::int64_t{});
        break;
      case bftUnsignedInt8:
        *key++ = read(std::uint8_t{});
        break;
      case bftUnsignedInt16:
        *key++ = read(std::uint16_t{});
        break;
      default:
        assert(c.type == bftUnsignedInt32);
        *key++ = read(std::uint32_t{});
    }
  }
  return true;
}

bool TABSAOJoin::ReadKey(TABSAO& side, bool left, std::vector<TABSVariant>& key) const {
  const std::vector<int>& fields = left ? FFields1 : FFields2;
  // The right side's join column numbers start after the left input's columns, so subtracting that
  // count gives the side's own column number.
  const int firstColumn = left ? 0 : static_cast<int>(FLeftAO->FieldLinks().size());
  bool isNull = false;
  for (int field : fields) {
    // Hidden columns are read as well. Values are appended even when NULL, so inner_keys_ holds
    // `count` values per inner row, starting at row * count.
    key.push_back(side.GetFieldValue(field - firstColumn, true));
    isNull = isNull || key.back().GetIsNull();
  }
  return !isNull;
}

int TABSAOJoin::CompareKeys(const TABSVariant* outerKey, std::size_t row) const {
  const std::size_t count = FFields1.size();
  const TABSVariant* innerKey = inner_keys_.data() + row * count;
  for (std::size_t i = 0; i < count; ++i) {
    // The left value is always compared against the right one, as in the sort order. The sign is
    // then turned so the result is outer against inner, positive when the outer key is greater.
    const TABSVariant& a = left_is_outer_ ? outerKey[i] : innerKey[i];
    const TABSVariant& b = left_is_outer_ ? innerKey[i] : outerKey[i];
    const TABSCompareResult c = a.Compare(b, true, false, false);
    if (c == cmprEqual) continue;
    const int sign = c == cmprLower ? -1 : 1;
    return left_is_outer_ ? sign : -sign;
  }
  return 0;
}

void TABSAOJoin::ReadInner() {
  TABSAO& inner = Inner();
  const bool innerIsLeft = !left_is_outer_;
  // The inner part's size and table count, used to slice the flat copies below.
  inner_size_ = innerIsLeft ? left_size_ : image_.size() - left_size_;
  inner_tables_ = innerIsLeft ? left_tables_ : tables_.size() - left_tables_;
  const std::size_t count = FFields1.size();
  // Integer keys need at least one pair, with integer types on both columns of every pair.
  int_keys_ = count > 0;
  for (std::size_t i = 0; i < count; ++i)
    int_keys_ =
        int_keys_ &&
        IsIntegerType(
            FFieldLinks[static_cast<std::size_t>(FFields1[i])].FieldType.FBaseFieldType) &&
        IsIntegerType(FFieldLinks[static_cast<std::size_t>(FFields2[i])].FieldType.FBaseFieldType);
  if (int_keys_) {
    inner_columns_ = KeyColumns(innerIsLeft);
    outer_columns_ = KeyColumns(!innerIsLeft);
    outer_int_.resize(count);
  }
  inner_images_.clear();
  inner_ids_.clear();
  inner_keys_.clear();
  inner_ints_.clear();
  order_.clear();
  inner_rows_ = 0;
  for (inner.First(); !inner.GetEof(); inner.Next()) {
    const std::uint8_t* image = inner.RowBuffer();
    // The inner row's image and record IDs are copied, because the inner input reuses its buffer
    // as it moves on.
    inner_images_.insert(inner_images_.end(), image, image + inner_size_);
    const TABSPageItemID* ids = inner.RecordIDs();
    inner_ids_.insert(inner_ids_.end(), ids, ids + inner_tables_);
    bool hasKey = false;
    if (int_keys_) {
      inner_ints_.resize(inner_ints_.size() + count);
      // Space is taken for every row, so row r's key sits at r * count even when it holds a NULL.
      hasKey = ReadIntKey(inner_columns_, image, inner_ints_.data() + inner_rows_ * count);
    } else if (count > 0) {
      hasKey = ReadKey(inner, innerIsLeft, inner_keys_);
    }
    // A NULL never matches: such a row is met by no outer row.
    if (hasKey) order_.push_back(static_cast<std::uint32_t>(inner_rows_));
    ++inner_rows_;
  }
  // One flag per inner row read, including rows with NULL keys, which always stay unmet.
  inner_met_.assign(inner_rows_, false);
  // Without join pairs order_ is empty, and StartOuterRow walks the inner rows by their own
  // numbers.
  if (count == 0) return;
  if (int_keys_) {
    // Stable, so rows with equal keys keep their reading order and are matched in that order.
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::lexicographical_compare(
          inner_ints_.begin() + a * count, inner_ints_.begin() + (a + 1) * count,
          inner_ints_.begin() + b * count, inner_ints_.begin() + (b + 1) * count);
    });
    return;
  }
  // Variant comparisons can throw; CompareFailed turns the error into 10328.
  try {
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      const TABSVariant* ka = inner_keys_.data() + a * count;
      const TABSVariant* kb = inner_keys_.data() + b * count;
      for (std::size_t i = 0; i < count; ++i) {
        const TABSCompareResult c = ka[i].Compare(kb[i], true, false, false);
        if (c != cmprEqual) return c == cmprLower;
      }
      return false;
    });
  } catch (const std::exception& e) {
    CompareFailed(e);
  }
}

void TABSAOJoin::PlaceSide(bool left, const std::uint8_t* image, const TABSPageItemID* ids) {
  // The left part sits at offset 0 with its IDs first; the right part starts at left_size_, with
  // its IDs from index left_tables_.
  const std::size_t offset = left ? 0 : left_size_;
  const std::size_t size = left ? left_size_ : image_.size() - left_size_;
  const std::size_t firstTable = left ? 0 : left_tables_;
  const std::size_t tables = left ? left_tables_ : tables_.size() - left_tables_;
  std::memcpy(image_.data() + offset, image, size);
  std::copy(ids, ids + tables, ids_.begin() + static_cast<std::ptrdiff_t>(firstTable));
}

void TABSAOJoin::PadSide(bool left) {
  const std::size_t offset = left ? 0 : left_size_;
  const std::size_t size = left ? left_size_ : image_.size() - left_size_;
  std::memcpy(image_.data() + offset, null_image_.data() + offset, size);
  const std::size_t firstTable = left ? 0 : left_tables_;
  const std::size_t tables = left ? left_tables_ : tables_.size() - left_tables_;
  // Padded tables have no current record, so their IDs are reset; the null image makes their blob
  // columns read as NULL before any ID is used.
  std::fill_n(ids_.begin() + static_cast<std::ptrdiff_t>(firstTable), tables, TABSPageItemID{});
}

void TABSAOJoin::PlaceInner(std::size_t row) {
  PlaceSide(!left_is_outer_, inner_images_.data() + row * inner_size_,
            inner_ids_.data() + row * inner_tables_);
}

void TABSAOJoin::StartOuterRow() {
  // A new outer row has met nothing yet and has no candidates until they are found below.
  outer_met_ = false;
  candidate_ = candidates_end_ = 0;
  TABSAO& outer = Outer();
  // At the end of the outer input nothing is placed; Advance then ends or starts the pad phase.
  if (outer.GetEof()) return;
  PlaceSide(left_is_outer_, outer.RowBuffer(), outer.RecordIDs());
  if (FFields1.empty()) {
    // Without join pairs (a cross join or a condition only), every inner row is a candidate, taken
    // by its row number.
    every_inner_row_ = true;
    candidates_end_ = inner_rows_;
    return;
  }
  every_inner_row_ = false;
  const std::size_t count = FFields1.size();
  if (lookup_) {
    outer_key_.clear();
    // A NULL in the outer key leaves no candidates, so the row can only be padded.
    if (!ReadKey(outer, left_is_outer_, outer_key_)) return;
    // Values are put into the index's column order: lookup_key_[k] takes pair lookup_pairs_[k].
    for (std::size_t k = 0; k < count; ++k) lookup_key_[k] = outer_key_[lookup_pairs_[k]];
    lookup_->FindIndexEntries(lookup_index_, lookup_key_, lookup_ids_);
    ++index_lookups_;
    candidates_end_ = lookup_ids_.size();
    return;
  }
  if (int_keys_) {
    if (!ReadIntKey(outer_columns_, outer.RowBuffer(), outer_int_.data())) return;
    const auto rowKey = [&](std::uint32_t row) { return inner_ints_.data() + row * count; };
    // order_ is sorted by inner key. low is the first row whose key is not less than the outer
    // key, and high is the first row after it whose key differs, so [low, high) holds the equal
    // keys. For example, sorted keys 2, 5, 5, 7 and outer key 5 give candidates 1 and 2.
    const auto low = std::partition_point(order_.begin(), order_.end(), [&](std::uint32_t row) {
      return std::lexicographical_compare(rowKey(row), rowKey(row) + count, outer_int_.begin(),
                                          outer_int_.end());
    });
    const auto high = std::partition_point(low, order_.end(), [&](std::uint32_t row) {
      return std::equal(rowKey(row), rowKey(row) + count, outer_int_.begin());
    });
    candidate_ = static_cast<std::size_t>(low - order_.begin());
    candidates_end_ = static_cast<std::size_t>(high - order_.begin());
    return;
  }
  outer_key_.clear();
  if (!ReadKey(outer, left_is_outer_, outer_key_)) return;
  try {
    const TABSVariant* key = outer_key_.data();
    // CompareKeys > 0 means the outer key is greater, so the same equal range is found with
    // variant comparison.
    const auto low = std::partition_point(
        order_.begin(), order_.end(), [&](std::uint32_t row) { return CompareKeys(key, row) > 0; });
    const auto high = std::partition_point(
        low, order_.end(), [&](std::uint32_t row) { return CompareKeys(key, row) == 0; });
    candidate_ = static_cast<std::size_t>(low - order_.begin());
    candidates_end_ = static_cast<std::size_t>(high - order_.begin());
  } catch (const std::exception& e) {
    CompareFailed(e);
  }
}

bool TABSAOJoin::NextMatch() {
  if (lookup_) return NextLookedUp();
  while (candidate_ < candidates_end_) {
    // With every_inner_row_ the candidate is itself the row number; otherwise it is a position in
    // order_.
    const std::size_t row = every_inner_row_ ? candidate_ : order_[candidate_];
    ++candidate_;
    PlaceInner(row);
    // Rows failing the ON condition are skipped and do not count as met.
    if (FJoinCondition && !FJoinCondition->GetResult()) continue;
    outer_met_ = true;
    // Marked so that the pad phase of a full outer join leaves this row out.
    inner_met_[row] = true;
    return true;
  }
  return false;
}

bool TABSAOJoin::NextLookedUp() {
  while (candidate_ < candidates_end_) {
    // The table's own conditions decide for each record found.
    if (!lookup_->GotoRecord(lookup_ids_[candidate_++])) continue;
    // The table's buffer and IDs replace the inner part of the image; inner_met_ is not kept for
    // looked-up records.
    PlaceSide(!left_is_outer_, lookup_->RowBuffer(), lookup_->RecordIDs());
    if (FJoinCondition && !FJoinCondition->GetResult()) continue;
    outer_met_ = true;
    return true;
  }
  return false;
}

bool TABSAOJoin::PassesFilter() { return !FFilterExpr || FFilterExpr->GetResult(); }

void TABSAOJoin::Advance() {
  for (;;) {
    if (pad_phase_) {
      // Inner rows that no outer row met are emitted once each with the outer part NULL, still
      // subject to the filter.
      while (pad_row_ < inner_rows_) {
        const std::size_t row = pad_row_++;
        if (inner_met_[row]) continue;
        PlaceInner(row);
        PadSide(left_is_outer_);
        if (PassesFilter()) return;
      }
      eof_ = true;
      return;
    }
    TABSAO& outer = Outer();
    if (outer.GetEof()) {
      if (!keep_inner_) {
        eof_ = true;
        return;
      }
      pad_phase_ = true;
      pad_row_ = 0;
      continue;
    }
    // A match that the filter rejects has still set outer_met_, so the outer row is not padded for
    // it.
    if (NextMatch()) {
      if (PassesFilter()) return;
      continue;
    }
    if (keep_outer_ && !outer_met_) {
      // Emitted once: the row now counts as met.
      outer_met_ = true;
      PadSide(!left_is_outer_);
      if (PassesFilter()) return;
      continue;
    }
    // All candidates are done, so the next outer row is read and its candidates are found.
    outer.Next();
    StartOuterRow();
  }
}

void TABSAOJoin::InternalFirst() {
  eof_ = false;
  pad_phase_ = false;
  // A restart forgets which inner rows were met, so a second pass pads the same rows again.
  std::fill(inner_met_.begin(), inner_met_.end(), false);
  Outer().First();
  StartOuterRow();
  Advance();
}

void TABSAOJoin::InternalNext() { Advance(); }

std::int64_t TABSAOJoin::InternalGetRecordCount() {
  // Only a cross join's count is known without reading: 3 left rows and 4 right rows give 12.
  // Other join types answer 0 here.
  if (FJoinType != ajtCross) return 0;
  return FLeftAO->GetRecordCount() * FRightAO->GetRecordCount();
}

TABSVariant TABSAOJoin::InternalGetFieldValue(int fieldNo) {
  const TTable& t =
      tables_[static_cast<std::size_t>(column_table_[static_cast<std::size_t>(fieldNo)])];
  const int field = column_field_[static_cast<std::size_t>(fieldNo)];
  const TABSFieldDef& def = FFieldLinks[static_cast<std::size_t>(fieldNo)].FieldType;
  const std::span<const std::uint8_t> record(image_.data() + t.offset, t.size);
  // Non-blob values are read from the table's record inside the image.
  if (!IsBlobType(def.FBaseFieldType)) return ReadFieldValue(record, field, def);
  // A NULL blob, including any on a padded side, is answered from the image without touching the
  // table.
  if (TABSRecordFormat::IsNull(record, field)) return TABSVariant(def.FBaseFieldType);
  // &t - tables_.data() is the table's index, which is also its slot in ids_.
  const TABSPageItemID& id = ids_[static_cast<std::size_t>(&t - tables_.data())];
  return BlobFieldValue(def, t.table->BlobValue(id, field));
}

}  // namespace estampo
