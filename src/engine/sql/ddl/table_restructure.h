// Restructuring a stored table: the table is renamed "OLD_<name>_<GUID>", a new table is created
// under its name from the definition lists, every record is copied into it (committed once, at
// the end), and the old table is deleted. A column of the new table takes the values of the old
// column whose object ID its definition carries, else of the old column of the same name; columns
// without a source keep their defaults; values are converted as an assignment converts them.
//
// All or nothing: whatever fails after the rename (creating, copying a value or a record,
// deleting the old table) removes the new table and gives the old one its name back, so the table
// keeps its definition and every row. A failure to create the new table appends "Error
// restructuring table. Cannot create table due to error: %s" to the log and answers false, as
// does a failure to delete the old table; a failing copy raises "Restructure table error: '%s'"
// (30347) with the log. Refused inside a transaction ("Cannot perform '%s' operation on a
// database in a transaction", 20180).
//
// Progress: the handler is told the share of the records copied, on a scale of 0 to 99, each
// time it grows. A handler that clears `Continue` stops the copy: "Terminated by User." is
// appended to the log, the table is put back as it was and the answer is false.
#pragma once

#include <functional>
#include <string>

#include "engine/sql/ddl/adv_defs.h"

namespace estampo {

class TABSDatabase;

using TRestructureProgressEvent = std::function<void(int progress, bool& Continue)>;

bool RestructureStoredTable(TABSDatabase& database, const std::string& tableName,
                            const TABSAdvFieldDefs& fields, const TABSAdvIndexDefs& indexes,
                            std::string& log, const TRestructureProgressEvent& onProgress = {});

// Raises "Restructure table error: '%s'" (30347) with the log, its last line break left out.
[[noreturn]] void RaiseRestructureError(const std::string& log);

// Test seam: the points of a restructure where a failure can be injected. The hook is called at
// each point and may raise; an empty hook (the default) does nothing.
enum class TRestructureStep {
  OldTableRenamed,  // before the new table is created
  NewTableCreated,  // before the copy
  RecordCopied,     // after each record stored in the new table
  RecordsCopied,    // before the old table is deleted
};
void SetRestructureStepHook(std::function<void(TRestructureStep)> hook);

}  // namespace estampo
