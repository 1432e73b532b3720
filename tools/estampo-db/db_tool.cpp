/*
 * Turns an argument vector into one estampo-db sub-command and sends its result to the given
 * streams. RunDbTool picks the handler from args[0]; each handler checks the rest against its own
 * allowed options with ParseCommand, calls the engine's file functions and prints the results.
 * Failures travel as exceptions: UsageError becomes exit code 2 plus the usage text on err, and
 * any engine or library exception becomes exit code 1 plus its message.
 */
#include "db_tool.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <new>
#include <optional>

#include "engine/base/abs_exception.h"
#include "engine/database.h"

namespace estampo {
namespace {

// Exit code for bad command-line input. The code 0 means success.
constexpr int kUsageError = 2;
constexpr int kEngineError = 1;

constexpr const char* kUsage =
    "usage:\n"
    "  estampo-db create FILE [--password P] [--cipher NAME] [--page-size N] [--extent-pages N]\n"
    "  estampo-db info FILE [--password P]\n"
    "  estampo-db check FILE [--password P]\n"
    "  estampo-db repair FILE [--password P]\n"
    "  estampo-db tables FILE [--password P]\n"
    "  estampo-db sql FILE [--password P] [--json] [-c \"SQL\"] [--single-user]\n";

// A type of its own, not derived from std::exception, so that its catch in RunDbTool tells usage
// errors apart from every failure of the engine.
struct UsageError {
  std::string text;
};

// FILE followed by --name value pairs, each name one of `allowed`.
struct Command {
  std::string file;
  // Keyed by option name without the leading dashes. A repeated option keeps its last value, since
  // each one is assigned over the earlier.
  std::map<std::string, std::string> options;

  std::optional<std::string> Option(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

// Parsing starts at index 1 to skip the command name. The one argument not starting with "--" is
// FILE; a second such argument, or none at all, is a usage error.
Command ParseCommand(const std::vector<std::string>& args,
                     const std::vector<std::string>& allowed) {
  Command command;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // rfind with start position 0 only tests for a "--" prefix.
    if (arg.rfind("--", 0) != 0) {
      if (!command.file.empty()) throw UsageError{"unexpected argument: " + arg};
      command.file = arg;
      continue;
    }
    const std::string name = arg.substr(2);
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      throw UsageError{"unknown option: " + arg};
    }
    // An option's value is the next argument, whatever it holds. For {"create", f, "--password"}
    // there is no next argument, so this throws.
    if (i + 1 >= args.size()) throw UsageError{"missing value for " + arg};
    command.options[name] = args[++i];
  }
  if (command.file.empty()) throw UsageError{"missing FILE"};
  return command;
}

int ParseNumber(const std::string& text, const char* what) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts an optional minus sign and digits only, and the whole string has to be used
  // up: "12x" and "big" both throw, and so does a value too large for int. The number's range is
  // left to the engine; "10" passes here.
  if (error != std::errc() || end != text.data() + text.size()) {
    throw UsageError{std::string("invalid ") + what + ": " + text};
  }
  return value;
}

int Create(const std::vector<std::string>& args, std::ostream& out) {
  const Command command = ParseCommand(args, {"password", "cipher", "page-size", "extent-pages"});
  DatabaseCreateOptions options;
  options.password = command.Option("password").value_or("");
  options.cipher = command.Option("cipher").value_or("");
  // An empty cipher means none was given. A non-empty name is checked before either number is
  // parsed.
  if (!options.cipher.empty() && !IsCipherName(options.cipher)) {
    throw UsageError{"unknown cipher: " + options.cipher};
  }
  // Defaults 4096 and 8 apply only when the option is missing; a value that is given must parse.
  options.pageSize = ParseNumber(command.Option("page-size").value_or("4096"), "page size");
  options.extentPages =
      ParseNumber(command.Option("extent-pages").value_or("8"), "extent page count");
  CreateDatabaseFile(command.file, options);
  out << "created " << command.file << "\n";
  return 0;
}

// Empty when --password is absent.
std::string Password(const Command& command) { return command.Option("password").value_or(""); }

int Info(const std::vector<std::string>& args, std::ostream& out) {
  const Command command = ParseCommand(args, {"password"});
  // The header fields print in a fixed order, one "Name: value" line each, with RepairNeeded
  // written as 1 or 0.
  const DatabaseInfo info = ReadDatabaseInfo(command.file, Password(command));
  out << "Signature: " << info.signature << "\n"
      << "HeaderSize: " << info.headerSize << "\n"
      << "Version: " << info.version << "\n"
      << "PageSize: " << info.pageSize << "\n"
      << "PageCountInExtent: " << info.pageCountInExtent << "\n"
      << "TotalPageCount: " << info.totalPageCount << "\n"
      << "LastUsedPageNo: " << info.lastUsedPageNo << "\n"
      << "State: " << info.state << "\n"
      << "WriteChangesState: " << info.writeChangesState << "\n"
      << "Encrypted: " << info.encrypted << "\n"
      << "CryptoAlgorithm: " << info.cipher << "\n"
      << "RepairNeeded: " << (info.repairNeeded ? 1 : 0) << "\n"
      << "LastObjectID: " << info.lastObjectID << "\n"
      << "HeaderOffset: " << info.headerOffset << "\n"
      << "UsedPageCount: " << info.usedPageCount << "\n"
      << "FreePageCount: " << info.freePageCount << "\n";
  return 0;
}

int Check(const std::vector<std::string>& args, std::ostream& out) {
  const Command command = ParseCommand(args, {"password"});
  const std::vector<std::string> problems = CheckDatabaseFile(command.file, Password(command));
  if (problems.empty()) {
    out << "ok\n";
    return 0;
  }
  for (const std::string& problem : problems) out << problem << "\n";
  return kEngineError;
}

int Repair(const std::vector<std::string>& args, std::ostream& out) {
  const Command command = ParseCommand(args, {"password"});
  const DatabaseRepairResult result = RepairDatabaseFile(command.file, Password(command));
  // Actions taken are printed before the problems that remain. Exit code 1 is returned only when
  // problems remain, so a repair that did work still exits 0.
  for (const std::string& line : result.done) out << line << "\n";
  for (const std::string& line : result.problems) out << line << "\n";
  if (result.done.empty() && result.problems.empty()) out << "nothing to repair\n";
  return result.problems.empty() ? 0 : kEngineError;
}

// "Id aftInteger, Name aftString(20)": each field's name, declared type and size when it has one.
std::string FieldList(const std::vector<TableFieldSummary>& fields) {
  std::string text;
  for (const TableFieldSummary& field : fields) {
    if (!text.empty()) text += ", ";
    text += field.name + " " + field.type;
    if (field.size > 0) text += "(" + std::to_string(field.size) + ")";
  }
  return text;
}

int Tables(const std::vector<std::string>& args, std::ostream& out) {
  const Command command = ParseCommand(args, {"password"});
  for (const TableSummary& table : ListTables(command.file, Password(command))) {
    out << table.name << "\t" << table.recordCount << "\t" << FieldList(table.fields) << "\n";
  }
  return 0;
}

}  // namespace

// The command name is compared in a fixed order; anything else throws an unknown-command
// UsageError, which gets the same exit code and usage text as a parsing error.
int RunDbTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (args.empty()) throw UsageError{"missing command"};
    if (args[0] == "create") return Create(args, out);
    if (args[0] == "info") return Info(args, out);
    if (args[0] == "check") return Check(args, out);
    if (args[0] == "repair") return Repair(args, out);
    if (args[0] == "tables") return Tables(args, out);
    throw UsageError{"unknown command: " + args[0]};
  } catch (const UsageError& e) {
    err << e.text << "\n" << kUsage;
    return kUsageError;
  } catch (const EABSException& e) {
    err << e.what() << "\n";
    return kEngineError;
  } catch (const std::bad_alloc&) {
    err << "Out of memory\n";
    return kEngineError;
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kEngineError;
  }
}

}  // namespace estampo
