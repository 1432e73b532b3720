// TABSAOTableExpr: a projection over a node whose rows are records of base tables (a table, a
// join): each result column is a column of the input or an expression computed on the input's
// record image. It is always materialized. ROWNUM in its
// expressions (and in the input's filter) is the number of the row being produced, from 1.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/ao.h"

namespace estampo {

class TABSAOTableExpr : public TABSAO {
 public:
  explicit TABSAOTableExpr(std::unique_ptr<TABSAO> input = nullptr) : FLeftAO(std::move(input)) {}

  // The input may come after the node, once it is built with RowNumber.
  void SetInput(std::unique_ptr<TABSAO> input) { FLeftAO = std::move(input); }
  TABSAO& Input() { return *FLeftAO; }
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
  std::unique_ptr<TABSAO> FLeftAO;
  const std::uint8_t* bound_to_ = nullptr;
  std::int64_t row_number_ = 1;
};

}  // namespace estampo
