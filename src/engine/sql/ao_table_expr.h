// TABSAOTableExpr: a projection over a base-table node: each result column is a column of the
// input or an expression computed on the input row. It is always materialized. ROWNUM in its
// expressions (and in the input's filter) is the number of the row being produced, from 1.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/ao_table.h"

namespace estampo {

class TABSAOTableExpr : public TABSAO {
 public:
  explicit TABSAOTableExpr(std::unique_ptr<TABSAOTable> input) : FLeftAO(std::move(input)) {}

  TABSAOTable& Input() { return *FLeftAO; }
  // Adds a column of the input under `name`.
  void AddColumn(int inputFieldNo, const std::string& name);
  // Adds a computed column (the expression stays the caller's).
  void AddExpression(TABSExpression& expr, const std::string& name);
  // What ROWNUM reads while the node runs.
  const std::int64_t* RowNumber() const { return &row_number_; }

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  std::int64_t InternalGetRecordCount() override;
  TABSVariant InternalGetFieldValue(int fieldNo) override;
  bool ExecuteInputs() override;

 private:
  std::unique_ptr<TABSAOTable> FLeftAO;
  const std::uint8_t* bound_to_ = nullptr;
  std::int64_t row_number_ = 1;
};

}  // namespace estampo
