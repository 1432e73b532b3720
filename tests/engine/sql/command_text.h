// Compact texts of parsed commands for the parser tests, so that a whole parse result can be
// compared with one expected line.
#pragma once

#include <string>

#include "engine/sql/ddl_index.h"
#include "engine/sql/ddl_table.h"
#include "engine/sql/sql_modify.h"
#include "engine/sql/sql_transaction.h"
#include "engine/sql/sql_union.h"

namespace estampo::test {

// Renders a SELECT in a fixed test shape rather than SQL that would parse again. Duplicated fields
// get "[dup]". FROM tables, WHERE and HAVING show each node's Describe text.
inline std::string SelectText(const TABSSQLSelect& s) {
  std::string out = "SELECT";
  if (s.Distinct) out += " DISTINCT";
  // TopRowCount and FirstRowNo are negative when unset. The first row is always written after a
  // comma, so TOP 10 from row 5 reads " TOP 10,5", and with no TOP the same clause reads
  // "SELECT,5".
  if (s.TopRowCount >= 0) out += " TOP " + std::to_string(s.TopRowCount);
  if (s.FirstRowNo >= 0) out += "," + std::to_string(s.FirstRowNo);
  if (s.AllFields) out += " *";
  for (std::size_t i = 0; i < s.SelectList.size(); ++i) {
    const TABSSelectListItem& item = s.SelectList[i];
    // The first item is preceded by a space and later ones by a comma and space, giving "SELECT a,
    // b".
    out += i ? ", " : " ";
    // An item is rendered as table.*, an expression or a plain field, checked in that order.
    if (item.AllFields)
      out += item.TableName + ".*";
    else if (item.IsExpression)
      out += item.ValueExpr->Describe();
    else
      out += (item.TableName.empty() ? "" : item.TableName + ".") + item.FieldName;
    if (item.IsDuplicatedField) out += "[dup]";
    if (!item.Pseudonym.empty()) out += " AS " + item.Pseudonym;
  }
  // INTO options appear in a fixed order, MEMORY before IMMEDIATE, then an optional database
  // prefix before the table.
  if (s.HasInto)
    out += std::string(" INTO ") + (s.IntoMemory ? "MEMORY " : "") +
           (s.IntoImmediate ? "IMMEDIATE " : "") +
           (s.IntoDatabase.empty() ? "" : s.IntoDatabase + ".") + s.IntoTable;
  // " FROM" is always written, so a select without tables still ends with it.
  out += " FROM";
  for (std::size_t i = 0; i < s.FromTables.size(); ++i)
    out += (i ? ", " : " ") + s.FromTables[i]->Describe();
  if (s.SearchCondition) out += " WHERE " + s.SearchCondition->Describe();
  if (!s.GroupByFields.empty()) {
    out += " GROUP BY";
    for (const auto& g : s.GroupByFields)
      out += " " + (g.TableName.empty() ? "" : g.TableName + ".") + g.FieldName;
  }
  if (s.HavingCondition) out += " HAVING " + s.HavingCondition->Describe();
  // The first ORDER BY spec brings the keyword and later ones a comma, as in " ORDER BY a DESC,
  // t.b".
  for (std::size_t i = 0; i < s.OrderBySpecs.size(); ++i) {
    const auto& o = s.OrderBySpecs[i];
    out += (i ? ", " : " ORDER BY ") + (o.TableName.empty() ? "" : o.TableName + ".") +
           o.ColumnName + (o.Descending ? " DESC" : "");
  }
  return out;
}

// A select leaf is wrapped in braces, and each set operation becomes a parenthesised triple, so
// nesting shows as "({A} UNION ALL {B})".
inline std::string QueryText(const TABSQueryExprNode& node) {
  if (node.NodeType == qetSelect) return "{" + SelectText(*node.SelectCommand) + "}";
  // Indexed by NodeType. The select case has already returned, so only the other node types reach
  // this table.
  static const char* const kNames[] = {"", "UNION", "EXCEPT", "INTERSECT"};
  std::string op = kNames[node.NodeType];
  if (node.All) op += " ALL";
  // The CORRESPONDING field list follows the keyword, each field preceded by a space.
  if (node.Corresponding) {
    op += " CORRESPONDING";
    for (const auto& f : node.CorrespondingFields) op += " " + f;
  }
  return "(" + QueryText(*node.Left) + " " + op + " " + QueryText(*node.Right) + ")";
}

// Tries union, insert, update, delete and the transaction commands in turn by dynamic_cast. Any
// other command type gives "?", so an unexpected parse result shows up in the comparison.
inline std::string CommandText(const TABSSQLCommand& command) {
  if (auto* u = dynamic_cast<const TABSSQLUnion*>(&command)) {
    std::string out = QueryText(*u->Root);
    // A union's ORDER BY prints bare column names, unlike a select's, which can carry a table
    // prefix.
    for (std::size_t i = 0; i < u->OrderBySpecs.size(); ++i)
      out += (i ? ", " : " ORDER BY ") + u->OrderBySpecs[i].ColumnName +
             (u->OrderBySpecs[i].Descending ? " DESC" : "");
    return out;
  }
  if (auto* ins = dynamic_cast<const TABSSQLInsert*>(&command)) {
    std::string out = std::string("INSERT ") + (ins->InMemory ? "MEMORY " : "") +
                      (ins->DatabaseName.empty() ? "" : ins->DatabaseName + ".") + ins->TableName;
    if (!ins->Password.empty()) out += " PASSWORD " + ins->Password;
    if (!ins->FieldNames.empty()) {
      out += " (";
      for (std::size_t i = 0; i < ins->FieldNames.size(); ++i)
        out += (i ? "," : "") + ins->FieldNames[i];
      out += ")";
    }
    // Each VALUES row is written as its own group, so a two-row insert shows two VALUES(...)
    // groups. A subquery source follows as query text.
    for (const auto& row : ins->Rows) {
      out += " VALUES(";
      for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + row[i]->Describe();
      out += ")";
    }
    if (ins->SubQuery) out += " " + QueryText(*ins->SubQuery->Root);
    return out;
  }
  if (auto* up = dynamic_cast<const TABSSQLUpdate*>(&command)) {
    std::string out = "UPDATE " + up->Table.TableName + " SET";
    for (const auto& a : up->Assignments) out += " " + a.FieldName + "=" + a.ValueExpr->Describe();
    if (!up->RowFieldNames.empty()) {
      out += " (";
      // Row-assignment fields each end with ";", as in " (a;b;)=", and then comes the subquery.
      for (const auto& f : up->RowFieldNames) out += f + ";";
      out += ")=" + QueryText(*up->RowSubQuery->Root);
    }
    // After " | " comes the query held in SelectCommand.
    return out + " | " + QueryText(*up->SelectCommand->Root);
  }
  if (auto* del = dynamic_cast<const TABSSQLDelete*>(&command))
    return "DELETE | " + SelectText(*del->SelectCommand);
  if (dynamic_cast<const TABSSQLStartTransaction*>(&command)) return "START TRANSACTION";
  if (auto* commit = dynamic_cast<const TABSSQLCommit*>(&command))
    return commit->Flush ? "COMMIT FLUSH" : "COMMIT";
  if (dynamic_cast<const TABSSQLRollback*>(&command)) return "ROLLBACK";
  return "?";
}

}  // namespace estampo::test
