// Table storage against SQLite in the same run, both on real files in a temporary folder:
// 100,000 settings-shaped rows inserted in one transaction, a full scan reading every field, and
// point lookups through a unique integer index over 1,000,000 keys. The summary prints each pair
// and the ratio ours / SQLite.
//
// Durability: our commit flushes the file (Commit with doFlushBuffers); SQLite runs with
// journal_mode=DELETE and synchronous=FULL, its default durable mode. Neither side encrypts.
// Both page caches hold the same bytes; both sides create their tables outside the timed part;
// SQLite's lookups run in exclusive locking mode, as ours run single-user. The lookup here is the
// B-tree level (index search, then the record read); the component and SQL levels are in
// bench/engine/sql.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/database/database_data.h"
#include "engine/storage/table/table_data.h"

namespace estampo {
namespace {

constexpr int kPageSize = 4096;
constexpr int kSettingsRows = 100000;
constexpr int kLookupKeys = 1000000;
// The session used by every cursor, by the commits and by the B-tree store on our side.
constexpr int kSession = 2;
// cache_size in KiB when negative: the bytes of our page cache (1,000 pages of 4 KiB).
constexpr const char* kSqlitePragmas =
    "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=-4000;";

// Built once per process. The pid in the folder name keeps simultaneous runs apart, and main
// removes the whole folder at exit.
std::filesystem::path BenchDir() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("estampo_tables_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

// ---- the rows ----

struct SettingsRow {
  std::string agence, utilisateur, section, cle, valeurType, memo;
  std::int32_t valeurEntier;
};

// Values repeat as real settings would: 12 agencies, 250 users and 40 sections, while the key is
// unique per row. For i = 3 this gives "AG3", "user3", "Section3", "Key3", "Integer", a memo and
// 3.
SettingsRow MakeRow(int i) {
  return {"AG" + std::to_string(i % 12),
          "user" + std::to_string(i % 250),
          "Section" + std::to_string(i % 40),
          "Key" + std::to_string(i),
          i % 3 == 0 ? "Integer" : "Text",
          "Remarks for setting " + std::to_string(i) + ": kept as free text in the memo.",
          i};
}

// ---- SQLite side ----

void Check(int rc, sqlite3* db, int expected = SQLITE_OK) {
  // The code must equal expected exactly. This defaults to SQLITE_OK, and step calls pass
  // SQLITE_DONE.
  if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

struct SqliteDb {
  sqlite3* db = nullptr;
  explicit SqliteDb(const std::filesystem::path& path) {
    std::filesystem::remove(path);
    Check(sqlite3_open(path.c_str(), &db), db);
    Check(sqlite3_exec(db, kSqlitePragmas, nullptr, nullptr, nullptr), db);
  }
  // Statements prepared on the connection are finalized by their users before this close.
  ~SqliteDb() { sqlite3_close(db); }
  void Exec(const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db);
    return stmt;
  }
};

void BindText(sqlite3_stmt* stmt, int column, const std::string& text) {
  // SQLITE_STATIC means SQLite does not copy the text. Each caller keeps the string alive until
  // sqlite3_step has run: row in SqliteInsertSettings and name in LookupSqlite.
  sqlite3_bind_text(stmt, column, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// No primary key or index, just as our Settings table has no index.
void SqliteCreateSettings(SqliteDb& s) {
  s.Exec(
      "CREATE TABLE Settings (Agence TEXT, Utilisateur TEXT, Section TEXT, Cle TEXT, "
      "ValeurType TEXT, ValeurEntier INTEGER, ValeurMemo TEXT)");
}

// Statement is prepared before BEGIN and finalized after COMMIT. All rows go into one transaction,
// as on our side.
void SqliteInsertSettings(SqliteDb& s, int rows) {
  sqlite3_stmt* insert = s.Prepare("INSERT INTO Settings VALUES (?, ?, ?, ?, ?, ?, ?)");
  s.Exec("BEGIN");
  for (int i = 0; i < rows; ++i) {
    const SettingsRow row = MakeRow(i);
    BindText(insert, 1, row.agence);
    BindText(insert, 2, row.utilisateur);
    BindText(insert, 3, row.section);
    BindText(insert, 4, row.cle);
    BindText(insert, 5, row.valeurType);
    sqlite3_bind_int(insert, 6, row.valeurEntier);
    BindText(insert, 7, row.memo);
    Check(sqlite3_step(insert), s.db, SQLITE_DONE);
    sqlite3_reset(insert);
  }
  s.Exec("COMMIT");
  sqlite3_finalize(insert);
}

// ---- our side ----

TABSFieldDefs SettingsFields() {
  // Field order matches the SQLite columns and the indexes used by OurInsertSettings. ValeurMemo
  // is a memo field and is filled through the table's blob values.
  return {MakeFieldDef("Agence", aftString, 20),     MakeFieldDef("Utilisateur", aftString, 40),
          MakeFieldDef("Section", aftString, 64),    MakeFieldDef("Cle", aftString, 64),
          MakeFieldDef("ValeurType", aftString, 20), MakeFieldDef("ValeurEntier", aftInteger),
          MakeFieldDef("ValeurMemo", aftMemo)};
}

// A byte view of the string without its terminator, valid only while the string lives.
std::span<const std::uint8_t> Span(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A database file with one table open for a cursor of kSession.
struct OurDb {
  // Declared before database, which the constructor builds from it; members initialize in
  // declaration order, so swapping the two would pass database an unbuilt string.
  std::string name;
  TABSDiskDatabaseData database;
  // Held by pointer so the destructor can destroy the table object before the database is closed.
  std::unique_ptr<TABSDiskTableData> table;
  TABSTableCursor cursor;

  // CreateTable writes the table definition into the database. A separate TABSDiskTableData is
  // then built for the same name and opened with the cursor.
  OurDb(const std::filesystem::path& path, const std::string& tableName, TABSFieldDefs fields,
        TABSIndexDefs indexes = {})
      : name(path.string()), database(name) {
    std::filesystem::remove(path);
    database.CreateDatabase(TABSPassword{}, kPageSize, 8);
    cursor.TableName = tableName;
    cursor.SessionID = kSession;
    TABSDiskTableData::CreateTable(database, cursor, std::move(fields), std::move(indexes), {});
    table = std::make_unique<TABSDiskTableData>(database, tableName);
    table->OpenTable(cursor);
  }
  // Order is close the table, destroy its object, then close the database.
  ~OurDb() {
    table->CloseTable(cursor);
    table.reset();
    database.CloseDatabase();
  }
  const TABSRecordFormat& Format() const { return table->Format(); }
};

// The memo goes in through the table's blob values, as a memo field's value does; whether it is
// kept is checked once (see MemoStorageActive).
void OurInsertSettings(OurDb& o, int rows) {
  const TABSRecordFormat& format = o.Format();
  // The inserts run inside the cursor's transaction and are committed once, by Commit with its
  // flush flag set to true.
  o.cursor.InTransaction = true;
  for (int i = 0; i < rows; ++i) {
    const SettingsRow row = MakeRow(i);
    o.cursor.RecordBuffer = format.NewMemoryBuffer();
    format.SetFieldValue(o.cursor.RecordBuffer, 0, Span(row.agence));
    format.SetFieldValue(o.cursor.RecordBuffer, 1, Span(row.utilisateur));
    format.SetFieldValue(o.cursor.RecordBuffer, 2, Span(row.section));
    format.SetFieldValue(o.cursor.RecordBuffer, 3, Span(row.cle));
    format.SetFieldValue(o.cursor.RecordBuffer, 4, Span(row.valeurType));
    // The integer field takes the 4 bytes of valeurEntier as they lie in memory.
    format.SetFieldValue(o.cursor.RecordBuffer, 5,
                         {reinterpret_cast<const std::uint8_t*>(&row.valeurEntier), 4});
    // The memo is set on the cursor before InsertRecord, so it goes in with the row it belongs to.
    o.table->SetBlobValue(o.cursor, 6, Span(row.memo));
    o.table->InsertRecord(o.cursor);
  }
  o.database.Commit(kSession, true);
  o.cursor.InTransaction = false;
}

// ---- (a) insert ----

void BM_Insert100000_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    // Only the inserts and their commit are timed. Creating the database beforehand, and counting
    // and closing it afterwards, run paused.
    state.PauseTiming();
    auto s = std::make_unique<SqliteDb>(BenchDir() / "insert.sqlite");
    SqliteCreateSettings(*s);
    state.ResumeTiming();
    SqliteInsertSettings(*s, kSettingsRows);
    state.PauseTiming();
    sqlite3_stmt* count = s->Prepare("SELECT COUNT(*) FROM Settings");
    if (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int(count, 0) != kSettingsRows)
      state.SkipWithError("rows missing");
    sqlite3_finalize(count);
    // Closing before the next iteration is required, because the next SqliteDb deletes and reopens
    // the same file.
    s.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSettingsRows);
}

void BM_Insert100000_Ours(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto o = std::make_unique<OurDb>(BenchDir() / "insert.abs", "Settings", SettingsFields());
    state.ResumeTiming();
    OurInsertSettings(*o, kSettingsRows);
    state.PauseTiming();
    if (o->table->GetRecordCount() != kSettingsRows) state.SkipWithError("rows missing");
    o.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSettingsRows);
}

// ---- (b) full scan ----

SqliteDb& ScanSqlite() {
  // The function-local statics build and fill the table once, on the first call, which comes
  // before the benchmark's timed loop. The comma expression runs creation and filling and then
  // yields true.
  static SqliteDb s(BenchDir() / "scan.sqlite");
  static const bool filled =
      (SqliteCreateSettings(s), SqliteInsertSettings(s, kSettingsRows), true);
  (void)filled;
  return s;
}

OurDb& ScanOurs() {
  static OurDb o(BenchDir() / "scan.abs", "Settings", SettingsFields());
  static const bool filled = (OurInsertSettings(o, kSettingsRows), true);
  (void)filled;
  return o;
}

// One prepared statement serves every pass and is reset after each. rows accumulates over all
// iterations, hence the check against iterations * kSettingsRows.
void BM_FullScan_Sqlite(benchmark::State& state) {
  SqliteDb& s = ScanSqlite();
  sqlite3_stmt* scan = s.Prepare("SELECT * FROM Settings");
  std::int64_t rows = 0;
  for (auto _ : state) {
    std::size_t bytes = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      for (int c = 0; c < 7; ++c) {
        if (c == 5) {
          bytes += static_cast<std::size_t>(sqlite3_column_int(scan, c));
        } else {
          // Calling sqlite3_column_text before sqlite3_column_bytes makes the byte count that of
          // the text form of the column.
          benchmark::DoNotOptimize(sqlite3_column_text(scan, c));
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(scan, c));
        }
      }
      ++rows;
    }
    sqlite3_reset(scan);
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(scan);
  if (rows != state.iterations() * kSettingsRows) state.SkipWithError("rows missing");
  state.SetItemsProcessed(rows);
}

// Mirrors the SQLite scan: every non-null field is read. Field 6 is read through the table's blob
// values; the string fields are measured up to their first zero byte.
void BM_FullScan_Ours(benchmark::State& state) {
  OurDb& o = ScanOurs();
  const TABSRecordFormat& format = o.Format();
  std::int64_t rows = 0;
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (auto r = o.table->First(o.cursor); r == grrOK;
         r = o.table->GetRecordBuffer(o.cursor, grmNext)) {
      for (int f = 0; f < format.FieldCount(); ++f) {
        // Null fields are skipped. If memo storage is inactive, no blob read happens.
        if (TABSRecordFormat::IsNull(o.cursor.RecordBuffer, f)) continue;
        if (f == 6) {  // the memo is a blob value, read like SQLite's text column
          const TABSByteBuffer memo = o.table->GetBlobValue(o.cursor, f);
          benchmark::DoNotOptimize(memo.data());
          bytes += memo.size();
          continue;
        }
        const auto data = format.ReadFieldData(o.cursor.RecordBuffer, f);
        benchmark::DoNotOptimize(data.data());
        bytes += f == 5 ? static_cast<std::size_t>(data[0])
                        : std::strlen(reinterpret_cast<const char*>(data.data()));
      }
      ++rows;
    }
    benchmark::DoNotOptimize(bytes);
  }
  if (rows != state.iterations() * kSettingsRows) state.SkipWithError("rows missing");
  state.SetItemsProcessed(rows);
}

// ---- (c) point lookups over 1,000,000 keys ----

std::vector<std::int32_t> LookupOrder() {
  // 65,536 keys, a power of two, so callers can wrap the position with & (size - 1). The fixed
  // seed gives both sides the same order of keys in the range 0 to 999,999.
  std::vector<std::int32_t> keys(1 << 16);
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> pick(0, kLookupKeys - 1);
  for (auto& key : keys) key = pick(random);
  return keys;
}

std::string LookupName(int i) { return "Name" + std::to_string(i); }

SqliteDb& LookupSqlite() {
  static SqliteDb s(BenchDir() / "lookup.sqlite");
  // The unique index exists before the rows go in, so it is maintained during the insert, as ours
  // is.
  static const bool filled = [] {
    s.Exec("CREATE TABLE Items (Id INTEGER, Name TEXT)");
    s.Exec("CREATE UNIQUE INDEX IxId ON Items (Id)");
    sqlite3_stmt* insert = s.Prepare("INSERT INTO Items VALUES (?, ?)");
    s.Exec("BEGIN");
    for (int i = 0; i < kLookupKeys; ++i) {
      const std::string name = LookupName(i);
      sqlite3_bind_int(insert, 1, i);
      BindText(insert, 2, name);
      Check(sqlite3_step(insert), s.db, SQLITE_DONE);
      sqlite3_reset(insert);
    }
    s.Exec("COMMIT");
    sqlite3_finalize(insert);
    // Takes the file lock once and keeps it, instead of at every statement.
    s.Exec("PRAGMA locking_mode=EXCLUSIVE");
    return true;
  }();
  (void)filled;
  return s;
}

// A unique index on the single column Id, given to the table when it is created.
TABSIndexDef UniqueIdIndex() {
  TABSIndexDef index;
  index.FName = "IxId";
  index.FUnique = true;
  index.FColumns = {TABSIndexColumn{"Id"}};
  return index;
}

OurDb& LookupOurs() {
  static OurDb o(BenchDir() / "lookup.abs", "Items",
                 {MakeFieldDef("Id", aftInteger), MakeFieldDef("Name", aftString, 20)},
                 {UniqueIdIndex()});
  // Each Id from 0 to 999,999 is inserted once, so every key from LookupOrder is present, and all
  // rows go in under one commit.
  static const bool filled = [] {
    const TABSRecordFormat& format = o.Format();
    o.cursor.InTransaction = true;
    for (std::int32_t i = 0; i < kLookupKeys; ++i) {
      o.cursor.RecordBuffer = format.NewMemoryBuffer();
      format.SetFieldValue(o.cursor.RecordBuffer, 0, {reinterpret_cast<std::uint8_t*>(&i), 4});
      format.SetFieldValue(o.cursor.RecordBuffer, 1, Span(LookupName(i)));
      o.table->InsertRecord(o.cursor);
    }
    o.database.Commit(kSession, true);
    o.cursor.InTransaction = false;
    return true;
  }();
  (void)filled;
  return o;
}

void BM_PointLookup_Sqlite(benchmark::State& state) {
  SqliteDb& s = LookupSqlite();
  sqlite3_stmt* select = s.Prepare("SELECT Id, Name FROM Items WHERE Id = ?");
  const std::vector<std::int32_t> keys = LookupOrder();
  std::size_t i = 0;
  for (auto _ : state) {
    // Wraps around the key list; for example, i = 65,536 reads keys[0] again.
    const std::int32_t key = keys[i++ & (keys.size() - 1)];
    sqlite3_bind_int(select, 1, key);
    // A missing row or a different Id marks the run as failed and leaves the loop.
    if (sqlite3_step(select) != SQLITE_ROW || sqlite3_column_int(select, 0) != key) {
      state.SkipWithError("key not found");
      break;
    }
    benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
    // A statement must be reset before it is bound and stepped again.
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
}

// The record index search: the key is built from a record buffer holding the searched value,
// the unique index gives the record ID, and the table reads that record into the cursor.
void BM_PointLookup_Ours(benchmark::State& state) {
  OurDb& o = LookupOurs();
  const TABSRecordFormat& format = o.Format();
  const TABSTableMetadata& metadata = o.table->Metadata();
  // One entry per field, in format order: its name from the metadata, plus its base type, memory
  // offset and size from the format. The index reads the key column out of a record buffer with
  // these.
  std::vector<TABSKeyFieldInfo> fields;
  for (int f = 0; f < format.FieldCount(); ++f) {
    const TABSRecordFormat::Field& field = format.FieldAt(f);
    fields.push_back({metadata.FFieldDefs[static_cast<std::size_t>(f)].FName, field.baseType,
                      field.memoryOffset, field.memorySize});
  }
  // A B-tree store over the database's page manager, for this session and table.
  TABSBTreePageCacheStore store(o.database.PageManager(), kSession, o.table->TableID());
  TABSBTreeRecordIndex index(store, {TABSKeyColumn{"Id"}}, fields);
  // Opened at the root page recorded for the table's first index definition, which is IxId, the
  // only one.
  index.OpenIndex(metadata.FIndexDefs.at(0).FRootPageNo);

  const std::vector<std::int32_t> keys = LookupOrder();
  // Reused for every lookup. Only field 0 is rewritten each time.
  TABSByteBuffer search = format.NewMemoryBuffer();
  std::vector<std::uint8_t> key(index.KeyRef().ShortKeySize());
  std::vector<std::uint8_t> ref;
  TABSKeyPath path;
  std::size_t i = 0;
  for (auto _ : state) {
    std::int32_t wanted = keys[i++ & (keys.size() - 1)];
    format.SetFieldValue(search, 0, {reinterpret_cast<std::uint8_t*>(&wanted), 4});
    // The short key is built from the searched value in the buffer. FindEntry fills path, and
    // ReadEntry then takes the record reference stored at that entry.
    index.KeyRef().BuildShortKey(search.data(), key.data());
    if (!index.Tree().FindEntry(key.data(), nullptr, path)) {
      state.SkipWithError("key not found");
      break;
    }
    index.Tree().ReadEntry(path, nullptr, &ref);
    o.cursor.CurrentRecordID = DecodePageItemID(ref.data());
    // Cleared before the current record is read, with CurrentRecordID pointing at the record
    // found.
    o.cursor.Bof = o.cursor.Eof = false;
    std::int32_t found = -1;
    if (o.table->GetRecordBuffer(o.cursor, grmCurrent) == grrOK) {
      std::memcpy(&found, format.ReadFieldData(o.cursor.RecordBuffer, 0).data(), 4);
    }
    // found stays -1 when the read fails. No key is negative, so a failed read is reported as a
    // wrong record.
    if (found != wanted) {
      state.SkipWithError("wrong record");
      break;
    }
    benchmark::DoNotOptimize(format.ReadFieldData(o.cursor.RecordBuffer, 1).data());
  }
}

BENCHMARK(BM_Insert100000_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Insert100000_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullScan_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScan_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointLookup_Sqlite);
// Renamed; PrintSummary looks up the pair under this name.
BENCHMARK(BM_PointLookup_Ours)->Name("BM_PointLookup_Ours_BTreeLevel");

// Whether a memo written through the table level reads back (else the table level still keeps
// blob values as null).
bool MemoStorageActive() {
  OurDb o(BenchDir() / "memo.abs", "Settings", SettingsFields());
  OurInsertSettings(o, 1);
  return o.table->First(o.cursor) == grrOK && !TABSRecordFormat::IsNull(o.cursor.RecordBuffer, 6);
}

// Keeps the real and CPU time per iteration of every run (nanoseconds) for the summary, keyed by
// the benchmark's own name (without its "/iterations:N" suffix).
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double real;
    double cpu;
  };
  std::map<std::string, Times> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Converts from the run's unit to nanoseconds. For milliseconds this is 1e9 / 1e3 = 1e6.
      const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string name = run.benchmark_name();
      times[name.substr(0, name.find('/'))] = {run.GetAdjustedRealTime() * toNs,
                                               run.GetAdjustedCPUTime() * toNs};
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void PrintSummary(const CollectingReporter& reporter) {
  std::printf("\nSQLite %s: journal_mode=DELETE, synchronous=FULL; ours: commit with flush.\n",
              sqlite3_libversion());
  std::printf("Page size 4096 on both sides, no encryption, files in %s\n", BenchDir().c_str());
  std::printf("Memo storage at the table level: %s\n",
              MemoStorageActive() ? "active (memo values read back)"
                                  : "INACTIVE (memo values stored as null)");
  std::printf("%-14s %12s %12s %10s %12s %12s %10s\n", "case", "ours real", "SQLite real", "ratio",
              "ours CPU", "SQLite CPU", "ratio");
  // PointLookup is registered under its "_Ours_BTreeLevel" name, so its key needs that suffix. A
  // pair with either side missing is left out of the table.
  for (const char* test : {"Insert100000", "FullScan", "PointLookup"}) {
    const std::string suffix = std::string(test) == "PointLookup" ? "_Ours_BTreeLevel" : "_Ours";
    const auto ours = reporter.times.find(std::string("BM_") + test + suffix);
    const auto peer = reporter.times.find(std::string("BM_") + test + "_Sqlite");
    if (ours == reporter.times.end() || peer == reporter.times.end()) continue;
    // The unit is chosen from SQLite's real time. Under 1e5 ns, or 100 microseconds, the row
    // prints in microseconds, so 2,000 ns prints as 2.00 us; anything longer prints in
    // milliseconds.
    const bool micro = peer->second.real < 1e5;
    const double scale = micro ? 1e3 : 1e6;
    const char* unit = micro ? "us" : "ms";
    const double realRatio = ours->second.real / peer->second.real;
    const double cpuRatio = ours->second.cpu / peer->second.cpu;
    // Only the real-time ratio is compared against 1.5. The CPU ratio is printed but never
    // flagged.
    std::printf("%-14s %9.2f %s %9.2f %s %9.2fx %9.2f %s %9.2f %s %9.2fx%s\n", test,
                ours->second.real / scale, unit, peer->second.real / scale, unit, realRatio,
                ours->second.cpu / scale, unit, peer->second.cpu / scale, unit, cpuRatio,
                realRatio > 1.5 ? "  above the 1.5x aim" : "");
  }
}

}  // namespace
}  // namespace estampo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  estampo::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  estampo::PrintSummary(reporter);
  benchmark::Shutdown();
  // Comes after PrintSummary, whose memo check also writes into the benchmark folder.
  std::filesystem::remove_all(estampo::BenchDir());
  return 0;
}
