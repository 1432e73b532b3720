// TABSAOUnion: UNION, INTERSECT or EXCEPT of two materialized nodes, with or without ALL. It is
// always materialized.
//
// Its columns are pairs of input columns: with CORRESPONDING BY (list) each listed name found in
// both inputs (ignoring case), with CORRESPONDING alone each left column with the right column of
// the same name, otherwise column by column (both inputs must have as many: "Error - different
// list lengths. L1 = %d, L2 = %d", 10338). Where rows are compared (every form but UNION ALL) a
// pair holding a byte, varbyte, blob, graphic or GUID column is left out. No pair at all raises
// "Empty field list, item count = %d" (10339 with CORRESPONDING, else 10337). Each column takes
// the left column's name and type and the larger of the two sizes.
//
// Rows compare pair by pair, case-sensitively, NULL equal to NULL and lower than any value ("Cannot
// compare values for fields: %s, %s. Error: %s", 10335, when two values cannot be compared).
// UNION ALL gives the left rows, then the right rows. The other forms read both inputs in the
// order of a temporary index over their paired columns: UNION merges them, each row once, in
// ascending order; INTERSECT keeps each left row that has an equal right row, EXCEPT each that
// has none; without ALL a left row equal to the one before it is dropped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ao.h"

namespace estampo {

enum TABSUnionType { autUnion, autIntersect, autExcept };

class TABSAOUnion : public TABSAO {
 public:
  // `correspondingFields`: the BY list of CORRESPONDING (empty: every common name).
  TABSAOUnion(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSUnionType type,
              bool all, bool corresponding, const std::vector<std::string>& correspondingFields);

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override { return eof_; }
  std::int64_t InternalGetRecordCount() override;
  TABSVariant InternalGetFieldValue(int fieldNo) override;
  bool ExecuteInputs() override;

 private:
  bool ComparesRows() const { return !(FUnionType == autUnion && all_); }
  void PairColumns(bool corresponding, const std::vector<std::string>& correspondingFields);
  // The paired columns of one input's current row.
  void ReadRow(TABSAO& side, const std::vector<int>& columns, std::vector<TABSVariant>& row);
  int CompareRows(const std::vector<TABSVariant>& a, const std::vector<TABSVariant>& b) const;
  // Finds the next result row, from the inputs' current rows on.
  void Advance();
  void AdvanceUnion();
  void AdvanceFiltered();
  void Emit(const std::vector<TABSVariant>& row);

  std::unique_ptr<TABSAO> FLeftAO;
  std::unique_ptr<TABSAO> FRightAO;
  TABSUnionType FUnionType;
  bool all_;
  std::vector<int> FFields1;
  std::vector<int> FFields2;
  // The current result row, and the one before it (for dropping duplicates).
  std::vector<TABSVariant> row_;
  std::vector<TABSVariant> previous_;
  bool has_previous_ = false;
  std::vector<TABSVariant> left_, right_;
  bool eof_ = true;
  // UNION ALL: the left input is read through.
  bool on_right_ = false;
};

}  // namespace estampo
