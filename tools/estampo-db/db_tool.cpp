#include "db_tool.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <optional>

#include "engine/storage/abs_exception.h"
#include "engine/storage/crypto_algorithm.h"
#include "engine/storage/database_check.h"
#include "engine/storage/database_data.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/field_storage.h"
#include "engine/storage/page_types.h"
#include "engine/storage/system_directory.h"
#include "engine/storage/table_check.h"
#include "engine/storage/table_data.h"

namespace estampo {
namespace {

constexpr int kUsageError = 2;
constexpr int kEngineError = 1;

constexpr const char* kUsage =
    "usage:\n"
    "  estampo-db create FILE [--password P] [--cipher NAME] [--page-size N] [--extent-pages N]\n"
    "  estampo-db info FILE [--password P]\n"
    "  estampo-db check FILE [--password P]\n"
    "  estampo-db tables FILE [--password P]\n";

struct UsageError {
  std::string text;
};

// FILE followed by --name value pairs, each name one of `allowed`.
struct Command {
  std::string file;
  std::map<std::string, std::string> options;

  std::optional<std::string> Option(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

Command ParseCommand(const std::vector<std::string>& args,
                     const std::vector<std::string>& allowed) {
  Command command;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      if (!command.file.empty()) throw UsageError{"unexpected argument: " + arg};
      command.file = arg;
      continue;
    }
    const std::string name = arg.substr(2);
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      throw UsageError{"unknown option: " + arg};
    }
    if (i + 1 >= args.size()) throw UsageError{"missing value for " + arg};
    command.options[name] = args[++i];
  }
  if (command.file.empty()) throw UsageError{"missing FILE"};
  return command;
}

int ParseNumber(const std::string& text, const char* what) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw UsageError{std::string("invalid ") + what + ": " + text};
  }
  return value;
}

int Create(const std::vector<std::string>& args, std::ostream& out) {
  const Command command = ParseCommand(args, {"password", "cipher", "page-size", "extent-pages"});
  TABSPassword password;
  password.Password = command.Option("password").value_or("");
  if (const auto cipher = command.Option("cipher")) {
    if (!CryptoAlgorithmFromName(*cipher, password.CryptoAlgorithm)) {
      throw UsageError{"unknown cipher: " + *cipher};
    }
  }
  const int pageSize = ParseNumber(command.Option("page-size").value_or("4096"), "page size");
  const int extentPages =
      ParseNumber(command.Option("extent-pages").value_or("8"), "extent page count");
  TABSDiskPageManager manager;
  manager.CreateAndOpenDatabase(command.file, password, pageSize, extentPages);
  manager.CloseDatabase();
  out << "created " << command.file << "\n";
  return 0;
}

// Opens the database for reading only, sharing it with everyone.
bool OpenForReading(const Command& command, TABSDiskPageManager& manager) {
  TABSPassword password;
  password.Password = command.Option("password").value_or("");
  bool readOnly = true;
  bool repairNeeded = false;
  bool multiUser = true;
  manager.OpenDatabase(command.file, password, readOnly, repairNeeded, false, multiUser);
  return repairNeeded;
}

int Info(const std::vector<std::string>& args, std::ostream& out) {
  const Command command = ParseCommand(args, {"password"});
  TABSDiskPageManager manager;
  const bool repairNeeded = OpenForReading(command, manager);
  const PageUsageCounts counts = CountPageUsage(manager);
  const TABSDBHeader& h = manager.GetDBHeader();
  const bool encrypted = manager.GetEncrypted();
  out << "Signature: " << h.SignatureText() << "\n"
      << "HeaderSize: " << h.HeaderSize << "\n"
      << "Version: " << h.Version << "\n"
      << "PageSize: " << h.PageSize << "\n"
      << "PageCountInExtent: " << h.PageCountInExtent << "\n"
      << "TotalPageCount: " << h.TotalPageCount << "\n"
      << "LastUsedPageNo: " << h.LastUsedPageNo << "\n"
      << "State: " << h.State << "\n"
      << "WriteChangesState: " << int{h.WriteChangesState} << "\n"
      << "Encrypted: " << int{h.Encrypted} << "\n"
      << "CryptoAlgorithm: "
      << (encrypted ? CryptoAlgorithmName(manager.GetCryptoHeader().CryptoAlgorithm) : "none")
      << "\n"
      << "RepairNeeded: " << (repairNeeded ? 1 : 0) << "\n"
      << "LastObjectID: " << manager.ReadLastObjectID() << "\n"
      << "HeaderOffset: " << manager.OffsetToDBHeader() << "\n"
      << "UsedPageCount: " << counts.used << "\n"
      << "FreePageCount: " << counts.free << "\n";
  manager.CloseDatabase();
  return 0;
}

// A file made by the table layer keeps its directory of internal files at page 2.
bool HasTables(TABSDiskPageManager& manager) {
  if (manager.GetDBHeader().LastUsedPageNo < kSystemDirectoryPageNo) return false;
  try {
    TABSPage* page = manager.GetPage(kSystemSessionID, kSystemDirectoryPageNo, kAnyPageType, true);
    const bool directory = page->PageType() == ptFileSystemDirectory;
    manager.PutPage(page);
    return directory;
  } catch (const EABSException&) {
    return false;  // the page check has its own word on an unreadable page
  }
}

TABSDatabaseOpenOptions ReadingOptions(const Command& command) {
  TABSDatabaseOpenOptions options;
  options.Password.Password = command.Option("password").value_or("");
  options.ReadOnly = true;
  options.MultiUser = true;
  return options;
}

// The pages first; the tables only when the pages are sound.
int Check(const std::vector<std::string>& args, std::ostream& out) {
  const Command command = ParseCommand(args, {"password"});
  std::vector<std::string> problems;
  bool tables = false;
  {
    TABSDiskPageManager manager;
    OpenForReading(command, manager);
    problems = CheckDatabase(manager);
    tables = problems.empty() && HasTables(manager);
    manager.CloseDatabase();
  }
  if (tables) {
    TABSDiskDatabaseData database(command.file);
    TABSDatabaseOpenOptions options = ReadingOptions(command);
    database.OpenDatabase(options);
    problems = CheckTables(database);
    database.CloseDatabase();
  }
  if (problems.empty()) {
    out << "ok\n";
    return 0;
  }
  for (const std::string& problem : problems) out << problem << "\n";
  return kEngineError;
}

// "Id aftInteger, Name aftString(20)": each field's name, declared type and size when it has one.
std::string FieldList(const TABSFieldDefs& fields) {
  std::string text;
  for (const TABSFieldDef& field : fields) {
    if (!text.empty()) text += ", ";
    text += field.FName + " " + std::string(AdvancedFieldTypeEnumName(field.FAdvancedFieldType));
    if (field.FFieldSize > 0) text += "(" + std::to_string(field.FFieldSize) + ")";
  }
  return text;
}

int Tables(const std::vector<std::string>& args, std::ostream& out) {
  const Command command = ParseCommand(args, {"password"});
  TABSDiskDatabaseData database(command.file);
  TABSDatabaseOpenOptions options = ReadingOptions(command);
  database.OpenDatabase(options);
  for (const std::string& name : database.GetTablesList()) {
    TABSDiskTableData table(database, name);
    TABSTableCursor cursor;
    cursor.TableName = name;
    table.OpenTable(cursor);
    out << name << "\t" << table.GetRecordCount() << "\t" << FieldList(table.Metadata().FFieldDefs)
        << "\n";
    table.CloseTable(cursor);
  }
  database.CloseDatabase();
  return 0;
}

}  // namespace

int RunDbTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (args.empty()) throw UsageError{"missing command"};
    if (args[0] == "create") return Create(args, out);
    if (args[0] == "info") return Info(args, out);
    if (args[0] == "check") return Check(args, out);
    if (args[0] == "tables") return Tables(args, out);
    throw UsageError{"unknown command: " + args[0]};
  } catch (const UsageError& e) {
    err << e.text << "\n" << kUsage;
    return kUsageError;
  } catch (const EABSException& e) {
    err << e.what() << "\n";
    return kEngineError;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kEngineError;
  }
}

}  // namespace estampo
