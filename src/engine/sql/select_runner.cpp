/*
 * Runs a SELECT by building its access-object tree and executing the root, and prepares
 * expressions for the statements that run them. BindSystemNodes walks an expression tree and wires
 * the ROWNUM and LASTAUTOINC nodes to the running statement. OpenRestrictedTable binds a private
 * copy of a WHERE condition and wraps it in a restricted table cursor. RunSelect sets any
 * immediate INTO target before execution and reports whether the result is editable and whether
 * its rows went straight into the INTO table.
 */
#include "engine/sql/select_runner.h"

#include "engine/base/abs_exception.h"
#include "engine/sql/build_ao_tree.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/restricted_table_cursor.h"
#include "engine/sql/sql_params.h"
#include "engine/sql/subquery_binding.h"

namespace estampo {

// Depth first over every child. ROWNUM keeps the pointer, not the value, so it reads the counter's
// current row each time it is evaluated. LASTAUTOINC gets a closure that opens the table anew on
// each call and uses the position of the first visible field whose name matches (ignoring case) as
// the field number. The closure captures the database by reference, so the component must outlive
// the node's last evaluation.
void BindSystemNodes(TABSDatabase& database, TABSExprNode* node, const std::int64_t* rowNumber) {
  if (node == nullptr) return;
  if (auto* system = dynamic_cast<TABSExprNodeSystem*>(node)) {
    if (system->Operator == doROWNUM) system->RowNumber = rowNumber;
    if (system->Operator == doLASTAUTOINC)
      system->LastAutoincValue = [&database, system] {
        // The table's data lives while a cursor holds it open.
        TABSLocalCursor cursor(database, system->TableName, false, true, system->TableInMemory);
        const TABSFieldDefs& fields = cursor.VisibleFieldDefs();
        for (std::size_t i = 0; i < fields.size(); ++i)
          if (SameTextIgnoringCase(fields[i].FName, system->FieldName))
            return cursor.TableData().LastAutoincValue(static_cast<int>(i), cursor.SessionID());
        throw EABSException(10323, "Cannot find field %s", {system->FieldName});
      };
  }
  for (auto& child : node->Children) BindSystemNodes(database, child.get(), rowNumber);
}

std::unique_ptr<TABSCursor> OpenRestrictedTable(TABSDatabase& database, const std::string& table,
                                                bool inMemory, const TABSExpression* where,
                                                bool readOnly) {
  // The binding works on the clone, so the caller's WHERE tree is left unbound; a null WHERE gives
  // a cursor with no condition.
  std::unique_ptr<TABSExpression> condition = where ? where->Clone() : nullptr;
  if (condition) BindBlockExpression(database, condition->Root(), nullptr, nullptr);
  return std::make_unique<TABSRestrictedTableCursor>(database, table, inMemory,
                                                     std::move(condition), readOnly);
}

TABSSelectResult RunSelect(TABSDatabase& database, TABSSQLUnion& query, bool requestLive) {
  TABSAOTree tree = BuildAOTree(database, query, requestLive);
  // The INTO table is set before Execute, so execution writes the rows there instead of into a
  // separate result.
  if (query.HasInto && query.IntoImmediate) tree.Root->SetResultTable(query.IntoTable);
  tree.Root->Execute(true);
  // Read after Execute, because it tells whether the rows were actually stored into the INTO
  // table; ReadOnly is the inverse of the tree's Live flag.
  const bool storedInto = tree.Root->ResultImmediate();
  return {tree.Root->GetResultCursor(), !tree.Live, storedInto};
}

}  // namespace estampo
