// TABSAOSQLTopRowCount: TOP count [, first] over a node: the input's visible columns, of which
// the result keeps the rows numbered from `first` (1-based) on, at most `count` of them, in the
// input's order. It is always materialized.
#pragma once

#include <memory>

#include "engine/sql/ao.h"

namespace estampo {

class TABSAOSQLTopRowCount : public TABSAO {
 public:
  TABSAOSQLTopRowCount(std::unique_ptr<TABSAO> input, int firstRowNo, int topRowCount);

 protected:
  void InternalFirst() override { FLeftAO->First(); }
  void InternalNext() override { FLeftAO->Next(); }
  bool InternalGetEof() override { return FLeftAO->GetEof(); }
  std::int64_t InternalGetRecordCount() override { return FLeftAO->GetRecordCount(); }
  TABSVariant InternalGetFieldValue(int fieldNo) override;
  bool ExecuteInputs() override;

 private:
  std::unique_ptr<TABSAO> FLeftAO;
};

}  // namespace estampo
