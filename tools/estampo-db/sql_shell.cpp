/*
 * Parses the shell's options, opens or creates the database, then runs SQL text through TABSQuery
 * objects bound by name to that database. SetQueryExecutor installs a TShellExecutor for the whole
 * session; it delegates each statement to the engine's own executor and prints the resulting
 * cursor or row count. ReadRows turns every visible field of every record into text through
 * ValueText, and both the table and JSON printers share it. The executor is installed before any
 * query runs, and a scope guard removes it on every return path of RunSqlShell.
 */
#include "sql_shell.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

#include "engine/base/abs_exception.h"
#include "engine/sql/database_component.h"
#include "engine/sql/date_time.h"
#include "engine/sql/field_value.h"
#include "engine/sql/query_component.h"
#include "engine/sql/statement_executor.h"
#include "engine/storage/record/record_format.h"
#include "platform/json_text.h"

namespace estampo {
namespace {

// Ties each TABSQuery built in RunScript to the database opened in RunSqlShell, so both sides must
// use this same text.
constexpr const char* kDatabaseName = "estampo-db sql";

// Parsed command line; hasScript tells a -c with an empty script apart from no -c at all.
struct ShellOptions {
  std::string file;
  std::string password;
  bool json = false;
  bool singleUser = false;
  bool hasScript = false;
  std::string script;
};

// Thrown by ParseOptions for any bad argument; RunSqlShell prints its text with the usage line and
// returns 2.
struct ShellUsageError {
  std::string text;
};

// Starts at index 1 to skip the "sql" word. The first argument not starting with "-" becomes the
// file; a second one, or any unknown option, is an error. Options may come before or after the
// file.
ShellOptions ParseOptions(const std::vector<std::string>& args) {
  ShellOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument as the option's value and moves i past it; at the end of the list it
    // throws, so {"sql","db","--password"} fails with "missing value for --password".
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw ShellUsageError{"missing value for " + arg};
      return args[++i];
    };
    if (arg == "--password")
      options.password = value();
    else if (arg == "--json")
      options.json = true;
    else if (arg == "--single-user")
      options.singleUser = true;
    else if (arg == "-c") {
      options.script = value();
      options.hasScript = true;
    } else if (options.file.empty() && !arg.starts_with("-"))
      options.file = arg;
    else
      throw ShellUsageError{"unknown option: " + arg};
  }
  // Also reached when only options were given, such as {"sql", "--json"}.
  if (options.file.empty()) throw ShellUsageError{"missing FILE"};
  return options;
}

// Zero-pads to two digits: 7 gives "07" and 12 gives "12".
std::string Pad2(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Converts an engine day number to YYYY-MM-DD and pads the year to four digits, so year 33 prints
// as "0033".
std::string DateText(std::int32_t day) {
  const TDateParts parts = DecodeDayNumber(day);
  std::string year = std::to_string(parts.Year);
  while (year.size() < 4) year.insert(0, "0");
  return year + "-" + Pad2(parts.Month) + "-" + Pad2(parts.Day);
}

// Prints milliseconds since midnight as HH:MM:SS and drops the milliseconds: 3723456 gives 3723
// seconds, which prints as "01:02:03".
std::string TimeText(std::int32_t ms) {
  const int seconds = ms / 1000;
  return Pad2(seconds / 3600) + ":" + Pad2(seconds / 60 % 60) + ":" + Pad2(seconds % 60);
}

std::string NumberText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

// A value as the shell shows it: `json` gives a JSON value, otherwise plain text ("NULL").
std::string ValueText(const TABSVariant& value, bool json) {
  if (value.GetIsNull()) return json ? "null" : "NULL";
  const TABSBaseFieldType type = value.DataType();
  std::string text;
  // Numbers and booleans stay bare in JSON; every other kind, dates included, becomes a JSON
  // string.
  bool quoted = true;
  // Integer kinds print exactly through GetAsInt64, while currency is grouped with the floats and
  // goes through a double.
  if (IsIntegerType(type) || type == bftSignedInt64) {
    text = std::to_string(value.GetAsInt64());
    quoted = false;
  } else if (IsFloatType(type) || type == bftCurrency) {
    text = NumberText(value.GetAsDouble());
    quoted = false;
  } else if (type == bftLogical) {
    text = value.GetAsBoolean() ? "true" : "false";
    quoted = false;
  } else if (type == bftDate) {
    text = DateText(value.GetAsABSDate());
  } else if (type == bftTime) {
    text = TimeText(value.GetAsABSTime());
  } else if (type == bftDateTime) {
    const auto [day, ms] = value.GetAsABSDateTime();
    text = DateText(day) + " " + TimeText(ms);
  } else if (IsStringType(type) || type == bftClob || type == bftWideClob) {
    text = value.GetAsString();
  } else {
    // Any other type is shown from GetAsBytes, unescaped in plain mode.
    text = value.GetAsBytes();
  }
  return json && quoted ? JsonString(text) : text;
}

// Reads the records as text, one entry per visible field in field order. A field whose null flag
// is set stays a null variant of its declared type. Blob fields are fetched from the cursor by
// field number, and the others are decoded straight from the record buffer.
std::vector<std::vector<std::string>> ReadRows(TABSCursor& cursor, bool json) {
  const TABSFieldDefs& fields = cursor.VisibleFieldDefs();
  std::vector<std::vector<std::string>> rows;
  // Rewinds first, so the read always starts at the first record whatever the cursor's position.
  cursor.InternalFirst();
  while (cursor.GetRecordBuffer(grmNext) == grrOK) {
    std::vector<std::string> row;
    const std::span<const std::uint8_t> buffer = cursor.RecordBuffer();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const int no = static_cast<int>(i);
      TABSVariant value(fields[i].FBaseFieldType);
      if (!TABSRecordFormat::IsNull(buffer, no))
        value = IsBlobType(fields[i].FBaseFieldType)
                    ? BlobFieldValue(fields[i], cursor.GetBlobValue(no))
                    : ReadFieldValue(buffer, no, fields[i]);
      row.push_back(ValueText(value, json));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Prints the whole result as one line: column names as JSON strings, then rows whose values
// ReadRows has already encoded as JSON. endl flushes the line for a reader that waits on each one.
void PrintJsonResult(TABSCursor& cursor, std::ostream& out) {
  out << "{\"columns\": [";
  const TABSFieldDefs& fields = cursor.VisibleFieldDefs();
  for (std::size_t i = 0; i < fields.size(); ++i)
    out << (i ? ", " : "") << JsonString(fields[i].FName);
  out << "], \"rows\": [";
  const auto rows = ReadRows(cursor, true);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out << (r ? ", " : "") << "[";
    for (std::size_t i = 0; i < rows[r].size(); ++i) out << (i ? ", " : "") << rows[r][i];
    out << "]";
  }
  out << "]}" << std::endl;
}

// Characters of a UTF-8 text, for aligning columns.
std::size_t DisplayWidth(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Each column's width is the largest display width over the header and all rows. Cells are
// left-aligned and joined by " | ", and the last cell is not padded. The rule row puts "-+-" under
// each " | ", so its "+" marks line up with the bars.
void PrintTable(TABSCursor& cursor, std::ostream& out) {
  std::vector<std::string> header;
  for (const TABSFieldDef& field : cursor.VisibleFieldDefs()) header.push_back(field.FName);
  const auto rows = ReadRows(cursor, false);
  std::vector<std::size_t> widths;
  for (const std::string& name : header) widths.push_back(DisplayWidth(name));
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      out << (i ? " | " : " ") << cells[i];
      if (i + 1 < cells.size()) out << std::string(widths[i] - DisplayWidth(cells[i]), ' ');
    }
    out << "\n";
  };
  line(header);
  for (std::size_t i = 0; i < widths.size(); ++i)
    out << (i ? "-+-" : "-") << std::string(widths[i], '-');
  out << "-\n";
  for (const auto& row : rows) line(row);
  // One row prints "(1 row)", and any other count, zero included, prints "(N rows)".
  out << "(" << rows.size() << (rows.size() == 1 ? " row)" : " rows)") << std::endl;
}

// Runs each statement with the engine's executor and prints what it gives.
class TShellExecutor : public TABSQueryExecutor {
 public:
  TShellExecutor(std::ostream& out, bool json) : out_(out), json_(json) {}

  // Delegates to the engine's executor, then prints. A result cursor is printed and released here,
  // so the caller gets result back empty; without a cursor, the returned count is printed as rows
  // affected.
  std::int64_t Execute(TABSQuery& query, TABSDatabase& database, TABSSQLCommand& command,
                       std::unique_ptr<TABSCursor>& result) override {
    const std::int64_t rows = engine_.Execute(query, database, command, result);
    if (result) {
      json_ ? PrintJsonResult(*result, out_) : PrintTable(*result, out_);
      result.reset();
    } else if (json_) {
      out_ << "{\"rows_affected\": " << rows << "}" << std::endl;
    } else {
      out_ << rows << (rows == 1 ? " row affected" : " rows affected") << std::endl;
    }
    return rows;
  }

 private:
  // The engine's own executor, which runs each statement; this class only adds the printing.
  TABSStatementExecutor engine_;
  std::ostream& out_;
  bool json_;
};

// The text of bad_alloc's what() is implementation-defined, so a fixed message replaces it.
std::string ErrorText(const std::exception& e) {
  return dynamic_cast<const std::bad_alloc*>(&e) ? "Out of memory" : e.what();
}

// Runs one script; false after an error, which is printed.
bool RunScript(const std::string& text, const ShellOptions& options, std::ostream& out) {
  TABSQuery query;
  query.DatabaseName = kDatabaseName;
  query.ParamCheck = false;
  query.SetSQL({text});
  try {
    query.ExecSQL();
    return true;
  } catch (const std::exception& e) {
    // Only engine exceptions carry a native error code; any other exception reports code 0.
    const auto* engine = dynamic_cast<const EABSException*>(&e);
    const int code = engine ? engine->NativeError() : 0;
    const std::string message = ErrorText(e);
    if (options.json)
      out << "{\"error\": " << JsonString(message) << ", \"code\": " << code << "}" << std::endl;
    else
      out << "Error " << code << ": " << message << std::endl;
    return false;
  }
}

// True when the last character other than space, tab or carriage return is ';'. A blank line never
// ends a statement. The text is not parsed, so a ';' at the end of a line inside a quoted value
// also counts.
bool EndsStatement(const std::string& line) {
  const auto last = line.find_last_not_of(" \t\r");
  return last != std::string::npos && line[last] == ';';
}

}  // namespace

// Exit codes: 2 on a usage error, 1 when the database cannot be created or opened or a -c script
// fails, 0 otherwise. Errors from statements read from `in` are printed to out and leave the exit
// code at 0.
int RunSqlShell(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err) {
  ShellOptions options;
  try {
    options = ParseOptions(args);
  } catch (const ShellUsageError& e) {
    err << e.text
        << "\nusage: estampo-db sql FILE [--password P] [--json] [-c \"SQL\"] "
           "[--single-user]\n";
    return 2;
  }
  TShellExecutor executor(out, options.json);
  // Installed before the database opens. The guard below is destroyed before the executor, so the
  // global is reset to null before this stack object goes away.
  SetQueryExecutor(&executor);
  struct Uninstall {
    ~Uninstall() { SetQueryExecutor(nullptr); }
  } uninstall;
  TABSDatabase database;
  try {
    database.SetDatabaseName(kDatabaseName);
    database.SetDatabaseFileName(options.file);
    database.SetPassword(options.password);
    // A missing file is created first with the given password, then opened the same way as an
    // existing file.
    if (!std::filesystem::exists(options.file)) database.CreateDatabase();
    // Multi-user and exclusive are always opposites: --single-user opens the file exclusively.
    database.MultiUser = !options.singleUser;
    database.Exclusive = options.singleUser;
    database.Open();
  } catch (const std::exception& e) {
    err << ErrorText(e) << "\n";
    return 1;
  }
  // With -c, the text runs as one script, and its success alone decides the exit code.
  if (options.hasScript) return RunScript(options.script, options, out) ? 0 : 1;
  std::string statement;
  std::string line;
  while (std::getline(in, line)) {
    // Lines accumulate with their newline restored until one ends a statement, and the whole
    // accumulated text then runs as one script.
    statement += line + "\n";
    if (!EndsStatement(line)) continue;
    // The result is ignored: a failed statement has already been printed, and reading goes on.
    RunScript(statement, options, out);
    statement.clear();
  }
  // Text left after the last ';' still runs at end of input, unless it is only whitespace.
  if (statement.find_first_not_of(" \t\r\n") != std::string::npos)
    RunScript(statement, options, out);
  return 0;
}

}  // namespace estampo
