/*
 * Passes its input's rows through unchanged but drops hidden columns. Each kept column's FieldNo
 * records its position in the input, which InternalGetFieldValue reads. First row and count go to
 * SetTopRowCount.
 */
#include "engine/sql/ao_top_row_count.h"

namespace estampo {

TABSAOSQLTopRowCount::TABSAOSQLTopRowCount(std::unique_ptr<TABSAO> input, int firstRowNo,
                                           int topRowCount)
    : FLeftAO(std::move(input)) {
  const std::vector<TABSFieldLink>& links = FLeftAO->FieldLinks();
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (links[i].IsHidden) continue;
    TABSFieldLink link = links[i];
    link.FieldNo = static_cast<int>(i);
    link.IsExpression = false;
    link.Expr = nullptr;
    FFieldLinks.push_back(std::move(link));
  }
  SetTopRowCount(firstRowNo, topRowCount);
}

TABSVariant TABSAOSQLTopRowCount::InternalGetFieldValue(int fieldNo) {
  return FLeftAO->GetFieldValue(FFieldLinks[static_cast<std::size_t>(fieldNo)].FieldNo);
}

bool TABSAOSQLTopRowCount::ExecuteInputs() {
  FLeftAO->Execute(false);
  return true;
}

}  // namespace estampo
