// Opens a damaged database file: the input is the whole file (seeds: the plain and the encrypted
// seed database, password "fuzz"). Every table is opened, every record and blob value read and
// the tables checked; then the file check runs, repair, and the check again. Damage must end in
// the engine's own errors, never in a crash, a hang, a sanitizer report or any other exception.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/base/abs_exception.h"
#include "engine/base/field_types.h"
#include "engine/database.h"
#include "engine/storage/database/database_data.h"
#include "engine/storage/file/batch_journal.h"
#include "engine/storage/table/table_check.h"
#include "engine/storage/table/table_data.h"
#include "fuzz_input_file.h"
#include "seed_database.h"

namespace {

using namespace estampo;

template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const EABSException&) {
  }
}

void ReadTable(TABSDiskDatabaseData& database, const std::string& name) {
  TABSDiskTableData table(database, name);
  TABSTableCursor cursor;
  cursor.TableName = name;
  table.OpenTable(cursor);
  Guarded([&] {
    table.GetRecordCount();
    const TABSRecordFormat& format = table.Format();
    for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
      for (int i = 0; i < format.FieldCount(); ++i) {
        if (IsBlobType(format.FieldAt(i).baseType)) table.GetBlobValue(cursor, i);
      }
    }
  });
  table.CloseTable(cursor);
}

void ReadDatabase(const std::string& path) {
  TABSDiskDatabaseData database(path);
  TABSDatabaseOpenOptions options;
  options.Password.Password = fuzz::kSeedPassword;
  options.Exclusive = true;
  database.OpenDatabase(options);
  for (const std::string& name : database.GetTablesList()) {
    Guarded([&] { ReadTable(database, name); });
  }
  Guarded([&] { CheckTables(database); });
  database.CloseDatabase();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteInput(data, size, "table.abs");
  std::remove(BatchJournalFileName(path).c_str());  // a batch an earlier input left half done
  Guarded([&] { ReadDatabase(path); });
  Guarded([&] { CheckDatabaseFile(path, fuzz::kSeedPassword); });
  Guarded([&] { RepairDatabaseFile(path, fuzz::kSeedPassword); });
  Guarded([&] { CheckDatabaseFile(path, fuzz::kSeedPassword); });
  return 0;
}
