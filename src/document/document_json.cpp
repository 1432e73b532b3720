/*
 * Writes the shown tables as JSON text through Writer, which takes one line per call. In pretty
 * mode Writer starts each line after the first on a new line, indents it two spaces per depth
 * level, and puts a space after colons and commas. DocumentToJson writes the template name, keeps
 * the non-null active tables and hands each to WriteTable. WriteTable writes the field list and
 * then the rows, with a comma after every item except the last.
 */
#include "document/document_json.h"

#include "platform/json_text.h"

#include <charconv>
#include <cmath>

namespace estampo {
namespace {

std::string JsonNumber(double value) {
  // JSON has no NaN or infinity, so those become null; to_chars then gives the shortest text that
  // reads back as the same double, for example 0.1 as "0.1".
  if (!std::isfinite(value)) return "null";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string JsonValue(const TFieldValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(const std::string& text) const { return JsonString(text); }
    std::string operator()(double number) const { return JsonNumber(number); }
    std::string operator()(std::int32_t number) const { return std::to_string(number); }
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(TDateTime date) const { return JsonString(FormatIsoDate(date)); }
    // Picture bytes are reported by count only: 3 bytes give {"bytes": 3}.
    std::string operator()(const TBytes& bytes) const {
      return "{\"bytes\": " + std::to_string(bytes.size()) + "}";
    }
  };
  return std::visit(Visitor{}, value);
}

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void Line(int depth, const std::string& text) {
    if (pretty_) {
      if (!out_.empty()) out_ += '\n';
      out_.append(static_cast<size_t>(depth) * 2, ' ');
    }
    out_ += text;
  }
  const char* Gap() const { return pretty_ ? " " : ""; }
  // Pretty output ends with a newline; compact output does not.
  std::string Take() { return pretty_ ? out_ + "\n" : out_; }

 private:
  bool pretty_;
  std::string out_;
};

void WriteTable(Writer& writer, const TDumpedTable& dumped, bool last) {
  TMemTable& table = *dumped.table;
  writer.Line(2, JsonString(dumped.name) + ":" + writer.Gap() + "{");
  writer.Line(3, std::string("\"fields\":") + writer.Gap() + "[");
  for (int i = 0; i < table.FieldCount(); ++i) {
    const TField& field = table.Fields(i);
    // Without a data set, the alias repeats the field name.
    const std::string alias = dumped.dataSet != nullptr
                                  ? dumped.dataSet->AliasOfField(field.FieldName())
                                  : field.FieldName();
    const char* gap = writer.Gap();
    writer.Line(4, std::string("{\"name\":") + gap + JsonString(field.FieldName()) + "," + gap +
                       "\"type\":" + gap + JsonString(FieldTypeName(field.DataType())) + "," + gap +
                       "\"size\":" + gap + std::to_string(field.Size()) + "," + gap + "\"alias\":" +
                       gap + JsonString(alias) + "}" + (i + 1 < table.FieldCount() ? "," : ""));
  }
  writer.Line(3, "],");
  writer.Line(3, std::string("\"rows\":") + writer.Gap() + "[");
  // Rows are built first so that the last one can be written without a trailing comma; First and
  // Next leave the cursor at the end of the table.
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row = "{";
    for (int i = 0; i < table.FieldCount(); ++i) {
      const TField& field = table.Fields(i);
      if (i > 0) row += std::string(",") + writer.Gap();
      row += JsonString(field.FieldName()) + ":" + writer.Gap() + JsonValue(field.Value());
    }
    rows.push_back(row + "}");
  }
  for (size_t i = 0; i < rows.size(); ++i)
    writer.Line(4, rows[i] + (i + 1 < rows.size() ? "," : ""));
  writer.Line(3, "]");
  writer.Line(2, last ? "}" : "},");
}

}  // namespace

std::string DocumentToJson(const std::string& templateName, const std::vector<TDumpedTable>& tables,
                           bool pretty) {
  Writer writer(pretty);
  writer.Line(0, "{");
  writer.Line(1, std::string("\"template\":") + writer.Gap() + JsonString(templateName) + ",");
  writer.Line(1, std::string("\"tables\":") + writer.Gap() + "{");
  // Filtering first lets the last shown table, not the last given one, drop its comma; with no
  // table shown, the compact output is {"template":X,"tables":{}}, X being JsonString of the name.
  std::vector<const TDumpedTable*> shown;
  for (const TDumpedTable& dumped : tables) {
    if (dumped.table != nullptr && dumped.table->Active()) shown.push_back(&dumped);
  }
  for (size_t i = 0; i < shown.size(); ++i) WriteTable(writer, *shown[i], i + 1 == shown.size());
  writer.Line(1, "}");
  writer.Line(0, "}");
  return writer.Take();
}

}  // namespace estampo
