#include "document/read_xml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/paths.h"
#include "platform/text_conversion.h"
#include "platform/xml_encoding.h"

namespace estampo {
namespace {

// Whether the name is the literal: compared up to the literal's end, stopping at the first
// difference, so never past the name's own end. Unrolled for a known literal.
template <size_t N>
bool IsName(const char* name, const char (&literal)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (name[i] != literal[i]) return false;
  }
  return true;
}

// Element, attribute and type names are short: an inline loop beats a library call.
bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Whether n bytes at a and b are equal, eight at a time: an inline loop beats a library call.
bool SameBytes(const char* a, const char* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n) {
    if (*a++ != *b++) return false;
  }
  return true;
}

// The value of the named attribute, or null when the element has none of that name. A value
// element carries its type first, a record its table: the first attribute is looked at before
// asking the library.
template <size_t N>
const char* AttributeValue(const pugi::xml_node& element, const char (&name)[N]) {
  const pugi::xml_attribute first = element.first_attribute();
  const char* firstName = first.name();  // "" when there is no attribute
  if (*firstName == '\0') return nullptr;
  if (IsName(firstName, name)) return first.value();
  return element.attribute(name).as_string(nullptr);
}

enum TableId { kHeader = 0, kLine = 1, kDescription = 2, kNoTable = 3 };

// Deeper nesting than any document needs; it bounds the recursion of the walks.
constexpr int kMaxDepth = 1000;

TableId TableOf(const pugi::xml_node& element) {
  const char* name = AttributeValue(element, "table");
  if (name == nullptr) return kNoTable;
  if (IsName(name, "header")) return kHeader;
  if (IsName(name, "ligne")) return kLine;
  if (IsName(name, "ligne_description")) return kDescription;
  return kNoTable;
}

const char* const kTableNames[] = {"header", "ligne", "ligne_description"};
const char* const kIndexAttributes[] = {"index_field_names_header", "index_field_names_ligne",
                                        "index_field_names_ligneDescription"};

struct TValueType {
  const char* name;
  TFieldType fieldType;
  int size;
};

// The six value types; any other name is none of them.
constexpr TValueType kString{"string", TFieldType::ftString, 8192};
constexpr TValueType kDouble{"double", TFieldType::ftFloat, 0};
constexpr TValueType kInt{"int", TFieldType::ftInteger, 0};
constexpr TValueType kDate{"date", TFieldType::ftDate, 0};
constexpr TValueType kBool{"bool", TFieldType::ftBoolean, 0};
constexpr TValueType kImage{"image", TFieldType::ftGraphic, 0};

// Every value element names its type: told apart by the first letter, then one comparison.
const TValueType* ValueTypeOf(const char* name) {
  switch (name[0]) {
    case 's':
      return IsName(name, "string") ? &kString : nullptr;
    case 'd':
      return IsName(name, "double") ? &kDouble : IsName(name, "date") ? &kDate : nullptr;
    case 'i':
      return IsName(name, "int") ? &kInt : IsName(name, "image") ? &kImage : nullptr;
    case 'b':
      return IsName(name, "bool") ? &kBool : nullptr;
    default:
      return nullptr;
  }
}

// The element's text: the text the parser kept in the element itself (the text before its first
// child) and its text and CDATA children, joined in order (comments are not kept by the parser).
std::string_view ElementText(const pugi::xml_node& element, std::string& joined) {
  joined = element.value();
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      joined += child.value();
    }
  }
  return joined;
}

bool HoldsElement(const pugi::xml_node& element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) return true;
  }
  return false;
}

// 1-based line and column (in characters) of a byte offset of UTF-8 text.
std::string TextPosition(std::string_view text, ptrdiff_t offset) {
  if (offset < 0) return "unknown position";
  offset = std::min<ptrdiff_t>(offset, static_cast<ptrdiff_t>(text.size()));
  int line = 1, column = 1;
  for (ptrdiff_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string Trimmed(std::string text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A file's bytes, read whole. Unlike a string's, the buffer is not zeroed before the read fills
// it: a document is megabytes read once.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  std::string_view View() const { return {data.get(), size}; }
};

std::optional<FileBytes> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<FileBytes> bytes;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && status.st_size >= 0) {
    bytes.emplace();
    bytes->data.reset(new char[static_cast<size_t>(status.st_size)]);
    const size_t wanted = static_cast<size_t>(status.st_size);
    while (bytes->size < wanted) {
      const ssize_t got = ::read(fd, bytes->data.get() + bytes->size, wanted - bytes->size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        bytes.reset();
        break;
      }
      if (got == 0) break;  // the file shrank meanwhile: what was there
      bytes->size += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  return bytes;
}

// One load: the parsed document and what the walks need.
class Loader {
 public:
  Loader(const std::string& fileName, TMemTable* const* tables, TReportDataSet* const* dataSets)
      : fileName_(fileName), tables_(tables), dataSets_(dataSets) {
    const size_t slash = fileName.find_last_of(kPathDelimiter);
    folder_ = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
  }

  std::string Run();

 private:
  void Parse();
  void Walk(const pugi::xml_node& element, int depth, bool plan);
  void FillRecords();
  TFieldValue ConvertText(std::string_view text, const pugi::xml_node& element,
                          const TValueType& type, TableId table);
  std::optional<std::string> FindPicture(const std::string& path) const;
  std::string Position(ptrdiff_t offset) const;
  std::string Where(const pugi::xml_node& element) const;
  void CheckDepth(const pugi::xml_node& element, int depth) const;
  int DefinitionIndex(TableId table, size_t position, const char* name);
  void Defined(TableId table, const std::string& name, int field);
  bool IsKnownName(const char* name, const std::string& known) const;

  const std::string& fileName_;
  TMemTable* const* tables_;
  TReportDataSet* const* dataSets_;
  std::string folder_;
  FileBytes raw_;     // the file's bytes
  std::string text_;  // their UTF-8 decoding, parsed in place
  pugi::xml_document document_;
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  // Field names defined so far per table, with their positions among the definitions (which
  // are the positions of the fields once the table is created).
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> defined_[3];
  // Records of a table list their values in the same order as a rule: the name at each child
  // position of the table's last record is tried before any lookup. That name may be no field
  // (field -1, a name kept in notFields_: a nested record's element) until a field takes it.
  struct KnownName {
    const std::string* name = nullptr;
    int field = -1;
  };
  std::vector<KnownName> lastDefined_[3];
  std::deque<std::string> notFields_[3];
  // The records to fill, in the order they are appended (a record after those nested in it),
  // each with its value elements: gathered by the same walk that defines the fields.
  struct PlannedValue {
    pugi::xml_node element;
    const TValueType* type;
    int field;         // position in the table
    const char* text;  // the element's text when it has no children, else null
  };
  struct PlannedRecord {
    TableId table;
    size_t first;  // in values_
    size_t count;
  };
  std::vector<PlannedRecord> records_;
  std::vector<PlannedValue> values_;
  std::string joined_;
};

void Loader::Parse() {
  std::optional<FileBytes> bytes = ReadWholeFile(fileName_);
  if (!bytes) throw EDocumentError("Cannot read the document data file '" + fileName_ + "'");
  raw_ = std::move(*bytes);
  try {
    text_ = DecodeXmlText(raw_.View());
  } catch (const EXmlEncodingError& error) {
    throw EDocumentError("Document data file '" + fileName_ + "': " + error.what());
  }
  // Parsed in place: the text lives as long as the document and is not copied again.
  // An element whose content starts with text keeps that text itself: no node to allocate for
  // the text of a value, nor to visit when reading it.
  const pugi::xml_parse_result result = document_.load_buffer_inplace(
      text_.data(), text_.size(), TReadXml::ParseOptions(), pugi::encoding_utf8);
  if (!result) {
    throw EDocumentError("Malformed XML in '" + fileName_ + "' at " + Position(result.offset) +
                         ": " + result.description());
  }
}

std::string Loader::Position(ptrdiff_t offset) const {
  // The parse rewrote the text in place (entities, line ends); count in a fresh decoding.
  return TextPosition(DecodeXmlText(raw_.View()), offset);
}

std::string Loader::Where(const pugi::xml_node& element) const {
  return Position(element.offset_debug());
}

void Loader::CheckDepth(const pugi::xml_node& element, int depth) const {
  if (depth > kMaxDepth) {
    throw EDocumentError("Document data file '" + fileName_ + "' nests elements deeper than " +
                         std::to_string(kMaxDepth) + " levels at " + Where(element));
  }
}

// The position of the named field among the table's definitions, or -1.
int Loader::DefinitionIndex(TableId table, size_t position, const char* name) {
  auto& last = lastDefined_[table];
  if (position < last.size() && last[position].name != nullptr &&
      IsKnownName(name, *last[position].name)) {
    return last[position].field;
  }
  if (position >= last.size()) last.resize(position + 1);
  const auto found = defined_[table].find(std::string_view(name));
  if (found == defined_[table].end()) {
    last[position] = {&notFields_[table].emplace_back(name), -1};
    return -1;
  }
  last[position] = {&found->first, found->second};
  return found->second;
}

// A name that was no field may be one now: the positions remembered as no field are forgotten.
void Loader::Defined(TableId table, const std::string& name, int field) {
  defined_[table].emplace(name, field);
  for (KnownName& known : lastDefined_[table]) {
    if (known.field < 0) known = {};
  }
  notFields_[table].clear();
}

// Names live in the parsed text, which ends with a NUL: when the known name and its NUL fit
// before that end, one comparison of its bytes settles it (a shorter name differs at its NUL).
bool Loader::IsKnownName(const char* name, const std::string& known) const {
  const auto at = reinterpret_cast<std::uintptr_t>(name);
  const auto begin = reinterpret_cast<std::uintptr_t>(text_.data());
  const std::uintptr_t end = begin + text_.size();
  if (at >= begin && at <= end && known.size() <= end - at) {
    return SameBytes(name, known.c_str(), known.size() + 1);
  }
  return SameName(name, known.c_str());
}

// Defines the fields met in document order and, when `plan` is set, lists the records to fill
// with their values. A child of a record is a value when its type is one of the six (its name is
// then a field: this walk defines it if nothing did before); any other child is searched for
// definitions when it is untyped or its name is defined already, and for records when it is not
// a value. Typed children of unknown type are not searched: their table cannot be created.
// The library's node calls are out of line: each child costs as few of them as possible (an
// absent node's type is node_null, which ends the loops).
void Loader::Walk(const pugi::xml_node& element, int depth, bool plan) {
  CheckDepth(element, depth);
  const TableId table = TableOf(element);
  if (table == kNoTable) {
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) Walk(child, depth + 1, plan);
    }
    return;
  }
  size_t start = values_.size();  // this record's values, once planned, are values_[start..]
  size_t position = 0;
  pugi::xml_node_type childType;
  for (pugi::xml_node child = element.first_child(); (childType = child.type()) != pugi::node_null;
       child = child.next_sibling()) {
    if (childType != pugi::node_element) continue;
    const char* name = child.name();
    int field = DefinitionIndex(table, position++, name);
    const char* typeName = AttributeValue(child, "type");
    const TValueType* type = typeName != nullptr ? ValueTypeOf(typeName) : nullptr;
    // Text alone is kept in the element: no children then, and the text is the element's.
    const pugi::xml_node first = child.first_child();
    const pugi::xml_node_type firstType = first.type();
    const char* text = firstType == pugi::node_null ? child.value() : nullptr;
    if (field < 0 && typeName != nullptr) {
      TFieldDef def;
      def.name = name;
      def.dataType = type != nullptr ? type->fieldType : TFieldType::ftUnknown;
      def.size = type != nullptr ? type->size : 0;
      field = static_cast<int>(tables_[table]->FieldDefs().size());
      tables_[table]->AddFieldDef(def);
      Defined(table, def.name, field);
      if (dataSets_[table] != nullptr) {
        dataSets_[table]->AddFieldAlias(def.name, child.attribute("alias").value());
      }
      if (plan && type != nullptr) values_.push_back({child, type, field, text});
      continue;
    }
    if (plan && type != nullptr) values_.push_back({child, type, field, text});
    const bool holdsElements =
        firstType == pugi::node_element || (firstType != pugi::node_null && HoldsElement(child));
    if (!holdsElements) continue;
    const size_t valuesBefore = values_.size();
    const size_t recordsBefore = records_.size();
    Walk(child, depth + 1, plan && type == nullptr);
    if (values_.size() != valuesBefore) {
      // Records planned inside this one come before it: their values move before its own.
      const size_t mine = valuesBefore - start;
      std::rotate(values_.begin() + start, values_.begin() + valuesBefore, values_.end());
      for (size_t r = recordsBefore; r < records_.size(); ++r) records_[r].first -= mine;
      start += values_.size() - valuesBefore;
    }
  }
  if (plan) records_.push_back({table, start, values_.size() - start});
}

std::optional<std::string> Loader::FindPicture(const std::string& written) const {
  const std::string path = Trimmed(written);
  if (path.empty()) return std::nullopt;
  std::string slashed = path;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  for (const std::string& candidate : {path, slashed}) {
    if (FileExists(candidate)) return candidate;
    if (candidate.front() != '/' && !folder_.empty() && FileExists(folder_ + candidate)) {
      return folder_ + candidate;
    }
  }
  return std::nullopt;
}

TFieldValue Loader::ConvertText(std::string_view text, const pugi::xml_node& element,
                                const TValueType& type, TableId table) {
  const TFormatSettings& settings = CurrentFormatSettings();
  switch (type.fieldType) {
    case TFieldType::ftString:
      return TFieldValue{std::string(text)};
    case TFieldType::ftFloat:
      if (auto number = TryStrToFloat(text, settings)) return TFieldValue{*number};
      break;
    case TFieldType::ftInteger:
      if (auto number = TryStrToInt(text)) return TFieldValue{*number};
      break;
    case TFieldType::ftDate:
      if (auto date = TryStrToDate(text, settings)) return TFieldValue{*date};
      break;
    case TFieldType::ftBoolean:
      if (auto flag = TryStrToBool(text, settings)) return TFieldValue{*flag};
      break;
    case TFieldType::ftGraphic: {
      const auto path = FindPicture(std::string(text));
      if (!path) return TFieldValue{};
      const std::optional<FileBytes> bytes = ReadWholeFile(*path);
      if (!bytes) throw EDocumentError("Cannot read the picture file '" + *path + "'");
      const std::string_view view = bytes->View();
      return TFieldValue{TBytes(view.begin(), view.end())};
    }
    default:
      break;
  }
  throw EDocumentError("Cannot convert '" + std::string(text) + "' to " + type.name +
                       " for field '" + element.name() + "' of table '" + kTableNames[table] +
                       "' at " + Where(element));
}

// Each record's values are converted straight into the record that the table then keeps: a
// record that fails is not appended.
void Loader::FillRecords() {
  for (const PlannedRecord& record : records_) {
    TMemTable& target = *tables_[record.table];
    std::vector<TFieldValue> values(static_cast<size_t>(target.FieldCount()));
    for (size_t i = 0; i < record.count; ++i) {
      const PlannedValue& planned = values_[record.first + i];
      const std::string_view text =
          planned.text != nullptr ? planned.text : ElementText(planned.element, joined_);
      TFieldValue& value = values[static_cast<size_t>(planned.field)];
      value = ConvertText(text, planned.element, *planned.type, record.table);
      try {
        target.Fields(planned.field).Normalize(value);
      } catch (const EMemTableError& error) {
        throw EDocumentError(std::string(error.what()) + " at " + Where(planned.element));
      }
    }
    target.AppendRecord(std::move(values));
  }
}

std::string Loader::Run() {
  Parse();
  for (int t = kHeader; t <= kDescription; ++t) {
    tables_[t]->Close();
    tables_[t]->ClearFieldDefs();
    // The order of the previous document may name fields this one does not have.
    tables_[t]->SetIndexFieldNames("");
  }
  const pugi::xml_node root = document_.document_element();
  // A value element with its type attribute takes some 20 bytes at the very least and usually
  // more than 40: room for one value per 32 bytes spares the copies of a growing list.
  values_.reserve(text_.size() / 32);
  Walk(root, 0, true);
  for (int t = kHeader; t <= kDescription; ++t) {
    if (tables_[t]->FieldDefs().empty()) continue;
    tables_[t]->CreateDataSet();
    tables_[t]->EmptyDataSet();
    tables_[t]->SetIndexFieldNames(root.attribute(kIndexAttributes[t]).value());
    if (t == kDescription) {
      tables_[t]->SetMasterFields(root.attribute(kIndexAttributes[kLine]).value());
    }
  }
  FillRecords();
  return root.attribute("template").value();
}

}  // namespace

void TReadXml::SetTables(TMemTable* header, TMemTable* line, TMemTable* description) {
  tables_[kHeader] = header;
  tables_[kLine] = line;
  tables_[kDescription] = description;
}

void TReadXml::SetDataSets(TReportDataSet* header, TReportDataSet* line,
                           TReportDataSet* description) {
  dataSets_[kHeader] = header;
  dataSets_[kLine] = line;
  dataSets_[kDescription] = description;
}

unsigned int TReadXml::ParseOptions() {
  return pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
}

std::string TReadXml::LoadDocument() {
  if (!FileExists(fileName_)) return {};
  for (TMemTable* table : tables_) {
    if (table == nullptr) throw std::logic_error("TReadXml: the three tables must be set");
  }
  Loader loader(fileName_, tables_, dataSets_);
  return loader.Run();
}

}  // namespace estampo
