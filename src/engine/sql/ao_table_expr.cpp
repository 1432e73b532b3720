/*
 * Projects its input row by row. A plain column forwards to the input field whose number it holds,
 * and a computed column evaluates its expression over the input's record buffer. row_number_
 * restarts at 1 on First and grows with each Next, so ROWNUM follows the row being produced.
 */
#include "engine/sql/ao_table_expr.h"

#include <cassert>

namespace estampo {

void TABSAOTableExpr::AddColumn(int inputFieldNo, const std::string& name) {
  // Copying the input's link keeps its type, and FieldNo then points back to the input column.
  TABSFieldLink link = FLeftAO->FieldLinks().at(static_cast<std::size_t>(inputFieldNo));
  link.FieldName = name;
  link.DisplayName = name;
  link.FieldNo = inputFieldNo;
  FFieldLinks.push_back(std::move(link));
}

void TABSAOTableExpr::AddExpression(TABSExpression& expr, const std::string& name) {
  TABSFieldLink link;
  link.FieldName = name;
  link.DisplayName = name;
  link.IsExpression = true;
  link.Expr = &expr;
  FFieldLinks.push_back(std::move(link));
}

bool TABSAOTableExpr::ExecuteInputs() {
  FLeftAO->Execute(false);
  return true;
}

void TABSAOTableExpr::InternalFirst() {
  row_number_ = 1;
  FLeftAO->First();
}

void TABSAOTableExpr::InternalNext() {
  ++row_number_;
  FLeftAO->Next();
}

bool TABSAOTableExpr::InternalGetEof() { return FLeftAO->GetEof(); }

std::int64_t TABSAOTableExpr::InternalGetRecordCount() { return FLeftAO->GetRecordCount(); }

TABSVariant TABSAOTableExpr::InternalGetFieldValue(int fieldNo) {
  const TABSFieldLink& link = FFieldLinks[static_cast<std::size_t>(fieldNo)];
  if (!link.IsExpression) return FLeftAO->GetFieldValue(link.FieldNo);
  // The input's buffer may move as it reads; expressions read it in place.
  if (bound_to_ != FLeftAO->RowBuffer()) {
    bound_to_ = FLeftAO->RowBuffer();
    assert(bound_to_ != nullptr);
    for (TABSFieldLink& column : FFieldLinks)
      if (column.IsExpression) column.Expr->AssignCursorBuffer(*FLeftAO->RowLayout(), bound_to_);
  }
  return link.Expr->GetValue(true);
}

}  // namespace estampo
