// The data-changing statements: INSERT (column list, VALUES rows or a SELECT), UPDATE
// (assignments or a row assignment from a subquery, plus the internal SELECT of the rows to
// change) and DELETE (rewritten in place into a SELECT block of the rows to delete).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_union.h"

namespace estampo {

class TABSSQLInsert : public TABSSQLCommand {
 public:
  std::string DatabaseName;
  std::string TableName;
  std::string Password;
  bool InMemory = false;
  std::vector<std::string> FieldNames;
  // One list of values per VALUES row.
  std::vector<std::vector<std::unique_ptr<TABSExpression>>> Rows;
  std::unique_ptr<TABSSQLUnion> SubQuery;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;

 private:
  void ParseFieldNames();
  void ParseValues();
};

struct TABSUpdateAssignment {
  std::string FieldName;
  std::unique_ptr<TABSExpression> ValueExpr;
};

class TABSSQLUpdate : public TABSSQLCommand {
 public:
  TTableRef Table;
  std::vector<TABSUpdateAssignment> Assignments;
  // The row form: (columns) = (SELECT ...).
  std::vector<std::string> RowFieldNames;
  std::unique_ptr<TABSSQLUnion> RowSubQuery;
  // The SELECT of the rows to update, on its own lexer.
  std::unique_ptr<TABSLexer> SelectLexer;
  std::unique_ptr<TABSSQLUnion> SelectCommand;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;

 private:
  std::string ParseColumnName();
  void ParseRowAssignment();
  void BuildSelect(int whereTokenNo);
};

class TABSSQLDelete : public TABSSQLCommand {
 public:
  std::unique_ptr<TABSSQLSelect> SelectCommand;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;
};

}  // namespace estampo
