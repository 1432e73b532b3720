// TABSQuery: a dataset whose rows are the result of an SQL script. SQL is a list of lines; a
// different text closes and unprepares the query and, with ParamCheck, re-creates Params from it
// (values of surviving names are kept). Prepare makes the SQL processor; before each run the
// parameters are converted into the processor's values. Open runs the script and reads the last
// statement's result; ExecSQL runs it on a closed query and keeps no cursor. RowsAffected is -1
// until a statement has run, then the processor's total (kept after UnPrepare).
// ExecSQL, like Open and Close, reports memory damage found while freeing engine buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/dataset.h"
#include "engine/sql/dataset_params.h"
#include "engine/sql/query_context.h"
#include "engine/sql/sql_processor.h"

namespace estampo {

class TABSQuery : public TABSDataSet {
 public:
  ~TABSQuery() override { CloseWithoutReport(); }

  const std::vector<std::string>& SQL() const { return sql_; }
  void SetSQL(std::vector<std::string> lines);
  // SQL.Add: appends one line.
  void AddSQL(std::string line);
  void ClearSQL() { SetSQL({}); }
  // The lines joined by line breaks (none after the last).
  std::string Text() const;

  TParams Params;
  bool ParamCheck = true;
  bool RequestLive = false;
  bool InMemory = false;
  TParam& ParamByName(std::string_view name) { return Params.ParamByName(name); }
  int ParamCount() const { return Params.Count(); }

  // Raises "Cannot perform this operation on an open dataset" (30141) on an open query and "No
  // SQL statement available" for an empty text (20034) or one shorter than two characters
  // (30142).
  void Prepare();
  void UnPrepare() { stmt_handle_.reset(); }
  bool Prepared() const { return stmt_handle_ != nullptr; }
  TABSSQLProcessor* StmtHandle() const { return stmt_handle_.get(); }

  void ExecSQL();
  std::int64_t RowsAffected() const { return rows_affected_; }

 protected:
  std::unique_ptr<TABSCursor> CreateCursor(TABSDatabase& database) override;

 private:
  void SQLChanged();
  // Converts the parameters and runs the script; answers the last result cursor.
  std::unique_ptr<TABSCursor> Run(TABSDatabase& database);

  std::vector<std::string> sql_;
  TABSQueryContext context_;
  std::unique_ptr<TABSSQLProcessor> stmt_handle_;
  std::int64_t rows_affected_ = -1;
};

}  // namespace estampo
