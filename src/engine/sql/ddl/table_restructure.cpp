/*
 * Rebuilds a stored table to new definition lists by moving the old table aside, creating the new
 * one under its name and copying every record across. RestructureStoredTable renames the table to
 * a unique OLD_ name and creates the new definition. CopyRecords then opens both tables
 * exclusively and copies inside one transaction, matching new columns to old ones by object ID or
 * name. When creating, copying or deleting fails, PutBack returns the old table to its name; the
 * old copy is deleted only after the copy has committed. Failures are gathered in a
 * CRLF-terminated log, and a settable hook is told as each step is reached.
 */
#include "engine/sql/ddl/table_restructure.h"

#include <algorithm>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/ddl/guid_text.h"
#include "engine/sql/ddl/table_definition.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/table_component.h"

namespace estampo {

namespace {

std::function<void(TRestructureStep)>& StepHook() {
  // A single process-wide hook, empty until SetRestructureStepHook sets it; Reached does nothing
  // while it is empty.
  static std::function<void(TRestructureStep)> hook;
  return hook;
}

void Reached(TRestructureStep step) {
  if (StepHook()) StepHook()(step);
}

void RenameStored(TABSDatabase& database, const std::string& from, const std::string& to) {
  TABSSharedDatabase& shared = database.Handle();
  // The stored table is changed first and its old name forgotten on the shared database
  // afterwards; DeleteStored below keeps the same order.
  shared.TableData(from).RenameTable(to, nullptr);
  shared.ForgetTable(from);
}

void DeleteStored(TABSDatabase& database, const std::string& tableName) {
  TABSSharedDatabase& shared = database.Handle();
  shared.TableData(tableName).DeleteTable(false);
  shared.ForgetTable(tableName);
}

void CreateStored(TABSDatabase& database, const std::string& tableName,
                  TABSTableDefinition definition) {
  TABSTableCursor cursor;
  cursor.TableName = tableName;
  cursor.SessionID = database.SessionID();
  // The definition's parts are moved into the storage layer, which is why it is taken by value.
  TABSDiskTableData::CreateTable(database.Handle().Data(), cursor, std::move(definition.Fields),
                                 std::move(definition.Indexes), std::move(definition.Constraints));
}

std::unique_ptr<TABSTable> OpenExclusive(TABSDatabase& database, const std::string& tableName) {
  auto table = std::make_unique<TABSTable>();
  table->DatabaseName = database.DatabaseName();
  table->SessionName = database.SessionName();
  table->TableName = tableName;
  table->Exclusive = true;
  table->Open();
  return table;
}

// For each column of the new table, the old column its values come from (-1: none).
std::vector<int> SourceColumns(const TABSFieldDefs& oldFields, const TABSAdvFieldDefs& fields) {
  std::vector<int> sources;
  for (const TABSAdvFieldDef& def : fields.List) {
    int source = -1;
    // A loaded column is matched only by object ID, so a renamed column keeps its values; a new
    // column (ID -1) falls back to a case-insensitive name match, and a loaded column whose ID no
    // old column has gets no source (-1).
    for (std::size_t i = 0; i < oldFields.size() && source < 0; ++i)
      if (def.FObjectID >= 0 && oldFields[i].FObjectID == def.FObjectID)
        source = static_cast<int>(i);
    for (std::size_t i = 0; i < oldFields.size() && source < 0 && def.FObjectID < 0; ++i)
      if (SameNameIgnoringCase(oldFields[i].FName, def.FName)) source = static_cast<int>(i);
    sources.push_back(source);
  }
  return sources;
}

[[noreturn]] void CopyFailed(std::string& log, const std::string& line) {
  // Every copy failure ends the restructure: the line closes the log and RaiseRestructureError
  // throws 30347 with it.
  log += line + "\r\n";
  RaiseRestructureError(log);
}

// Raised when the progress handler stops the copy.
struct TCopyStopped {};

// Tells the handler the share copied (0..99) whenever it grows.
class TCopyProgress {
 public:
  TCopyProgress(const TRestructureProgressEvent& handler, std::int64_t total)
      : FHandler(handler), FTotal(total) {}
  void Copied(std::int64_t count) {
    if (!FHandler || FTotal <= 0) return;
    // Progress is count*99/total, capped at 99: with 200 records, 101 copied gives 49, and 100 is
    // never reported here.
    const int progress = static_cast<int>(std::min<std::int64_t>(99, count * 99 / FTotal));
    // The handler hears each value once; FLast starting at -1 makes Copied(0) always report 0.
    if (progress == FLast) return;
    FLast = progress;
    bool proceed = true;
    FHandler(progress, proceed);
    // The throw unwinds through CopyRecords' rollback to RestructureStoredTable, which then
    // returns false.
    if (!proceed) throw TCopyStopped{};
  }

 private:
  // The handler is held by reference, so it must outlive this object, as it does within
  // CopyEachRecord.
  const TRestructureProgressEvent& FHandler;
  std::int64_t FTotal;
  int FLast = -1;
};

std::string CopyError(const std::string& tableName, std::int64_t recNo) {
  return "Error copying table \"" + tableName + "\". Record #" + std::to_string(recNo);
}

[[noreturn]] void Corrupted(std::string& log, std::int64_t recNo) {
  CopyFailed(log, "Record #" + std::to_string(recNo) + " corrupted and skipped.");
}

// Reads the source's values of one record: a read failure means the record is unreadable.
std::vector<TABSVariant> ReadRecord(TABSTable& source, const std::vector<int>& sources,
                                    std::int64_t recNo, std::string& log) {
  // Columns without a source keep a default-constructed variant and are not read.
  std::vector<TABSVariant> values(sources.size());
  try {
    for (std::size_t i = 0; i < sources.size(); ++i)
      if (sources[i] >= 0) values[i] = source.Fields(sources[i]).AsVariant();
  } catch (const std::exception&) {
    // Corrupted throws, so one unreadable record stops the whole copy.
    Corrupted(log, recNo);
  }
  return values;
}

void StoreRecord(TABSTable& target, const std::vector<int>& sources,
                 const std::vector<TABSVariant>& values, const std::string& tableName,
                 std::int64_t recNo, std::string& log) {
  // Columns without a source are never set, so they keep whatever the inserted record starts with.
  target.Insert();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i] < 0) continue;
    TField& field = target.Fields(static_cast<int>(i));
    try {
      field.SetAsVariant(values[i]);
    } catch (const std::exception& e) {
      // Cancel drops the half-built record before the error is raised.
      target.Cancel();
      CopyFailed(log, CopyError(tableName, recNo) + ", field '" + field.FieldName() +
                          "' was copied with Null value due to error: " + e.what());
    }
  }
  try {
    target.Post();
  } catch (const std::exception& e) {
    target.Cancel();
    CopyFailed(log, CopyError(tableName, recNo) + " was not imported due to error: " + e.what());
  }
}

// Moves the source on (first or next record); a failure to read it is an unreadable record.
void Advance(TABSTable& source, bool first, std::int64_t recNo, std::string& log) {
  try {
    if (first)
      source.First();
    else
      source.Next();
  } catch (const std::exception&) {
    // recNo here is the number of the record being moved to, 1 for the first.
    Corrupted(log, recNo);
  }
}

void CopyEachRecord(TABSTable& source, TABSTable& target, const std::vector<int>& sources,
                    const std::string& tableName, std::string& log,
                    const TRestructureProgressEvent& onProgress) {
  TCopyProgress progress(onProgress, source.RecordCount());
  progress.Copied(0);
  std::int64_t recNo = 0;
  // Records are counted from 1; each record is stored before the hook and the progress handler are
  // told, so a stop request comes after that record is already in the target.
  for (Advance(source, true, 1, log); !source.Eof(); Advance(source, false, recNo + 1, log)) {
    ++recNo;
    StoreRecord(target, sources, ReadRecord(source, sources, recNo, log), tableName, recNo, log);
    Reached(TRestructureStep::RecordCopied);
    progress.Copied(recNo);
  }
}

void CopyRecords(TABSDatabase& database, const std::string& from, const std::string& to,
                 const TABSAdvFieldDefs& fields, const std::string& tableName, std::string& log,
                 const TRestructureProgressEvent& onProgress) {
  const auto source = OpenExclusive(database, from);
  const auto target = OpenExclusive(database, to);
  // The column sources come from the old table's stored field definitions, read through its local
  // cursor.
  const std::vector<int> sources = SourceColumns(
      static_cast<TABSLocalCursor&>(source->Cursor()).TableData().Metadata().FFieldDefs, fields);
  // One commit for the whole copy rather than one per record; a failure drops it all.
  database.StartTransaction();
  try {
    CopyEachRecord(*source, *target, sources, tableName, log, onProgress);
    // Any exception, a progress stop included, rolls back every copied record and is thrown on.
    database.Commit();
  } catch (...) {
    database.Rollback();
    throw;
  }
}

// Gives the old table its name back, removing whatever stands under that name.
void PutBack(TABSDatabase& database, const std::string& oldName, const std::string& tableName) {
  // The new table under the original name, if it was created, is deleted before the old one is
  // renamed back.
  if (database.TableExists(tableName)) DeleteStored(database, tableName);
  RenameStored(database, oldName, tableName);
}

}  // namespace

void RaiseRestructureError(const std::string& log) {
  // One trailing CRLF is cut, so a log of "Line1" CRLF "Line2" CRLF is raised as "Line1" CRLF
  // "Line2".
  const bool lineBreak = log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") == 0;
  throw EABSException(30347, "Restructure table error: '%s'",
                      {lineBreak ? log.substr(0, log.size() - 2) : log});
}

void SetRestructureStepHook(std::function<void(TRestructureStep)> hook) {
  StepHook() = std::move(hook);
}

bool RestructureStoredTable(TABSDatabase& database, const std::string& tableName,
                            const TABSAdvFieldDefs& fields, const TABSAdvIndexDefs& indexes,
                            std::string& log, const TRestructureProgressEvent& onProgress) {
  // Refused inside a transaction because CopyRecords starts and commits its own.
  if (database.InTransaction())
    throw EABSException(20180, "Cannot perform '%s' operation on a database in a transaction",
                        {"RestructureTable"});
  // The GUID keeps the aside name from colliding with an existing table.
  const std::string oldName = "OLD_" + tableName + "_" + NewGuidText();
  RenameStored(database, tableName, oldName);
  try {
    try {
      Reached(TRestructureStep::OldTableRenamed);
      CreateStored(database, tableName, BuildTableDefinition(tableName, fields, indexes));
    } catch (const std::exception& e) {
      log += std::string("Error restructuring table. Cannot create table due to error: ") +
             e.what() + "\r\n";
      PutBack(database, oldName, tableName);
      return false;
    }
    Reached(TRestructureStep::NewTableCreated);
    CopyRecords(database, oldName, tableName, fields, tableName, log, onProgress);
    Reached(TRestructureStep::RecordsCopied);
  } catch (const TCopyStopped&) {
    log += "Terminated by User.\r\n";
    PutBack(database, oldName, tableName);
    return false;
  } catch (...) {
    PutBack(database, oldName, tableName);
    throw;
  }
  try {
    // The old table is deleted only after the copy has committed; if deleting fails, PutBack
    // discards the converted table and restores the old one.
    DeleteStored(database, oldName);
  } catch (const std::exception& e) {
    // The old table is still whole (a failed delete gives back its pages): keep it rather than
    // leave a converted copy beside it.
    log += std::string("Error restructuring table. Cannot delete table due to error: ") + e.what() +
           "\r\n";
    PutBack(database, oldName, tableName);
    return false;
  }
  return true;
}

}  // namespace estampo
