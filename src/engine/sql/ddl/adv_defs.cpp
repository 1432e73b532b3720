/*
 * Keeps lists of field and index definitions that are looked up by name regardless of case, and
 * turns parsed SQL field and index clauses into those definitions. ApplySQLFieldDef copies onto an
 * existing definition only the properties the parsed clause marks as given. AdvIndexDefOf builds a
 * complete index definition and, when the clause gives no name, names it from its kind and
 * columns.
 */
#include "engine/sql/ddl/adv_defs.h"

#include <algorithm>
#include <cctype>

#include "engine/base/abs_exception.h"

namespace estampo {

// Lengths are compared first, then each byte pair after toupper, which upper-cases according to
// the current C locale.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

TABSAdvFieldDef& TABSAdvFieldDefs::AddFieldDef() { return List.emplace_back(); }

TABSAdvFieldDef* TABSAdvFieldDefs::Find(const std::string& name) {
  for (TABSAdvFieldDef& def : List)
    if (SameNameIgnoringCase(def.FName, name)) return &def;
  return nullptr;
}

void TABSAdvFieldDefs::DeleteFieldDef(const std::string& name) {
  const auto it = std::find_if(List.begin(), List.end(), [&](const TABSAdvFieldDef& def) {
    return SameNameIgnoringCase(def.FName, name);
  });
  // Removing an unknown name raises EABSException 30349 instead of doing nothing.
  if (it == List.end()) throw EABSException(30349, "Field '%s' not found", {name});
  List.erase(it);
}

TABSAdvIndexDef& TABSAdvIndexDefs::AddIndexDef() { return List.emplace_back(); }

TABSAdvIndexDef* TABSAdvIndexDefs::Find(const std::string& name) {
  for (TABSAdvIndexDef& def : List)
    if (SameNameIgnoringCase(def.FName, name)) return &def;
  return nullptr;
}

std::vector<std::string> SplitColumnNames(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // Using <= means the segment after the last separator is also processed. For example, "a; b,,c "
  // gives a, b and c, because blank segments are dropped after trimming spaces and tabs.
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(";,", start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    const auto first = name.find_first_not_of(" \t");
    const auto last = name.find_last_not_of(" \t");
    if (first != std::string::npos) names.push_back(name.substr(first, last - first + 1));
    start = end + 1;
  }
  return names;
}

void ApplySQLFieldDef(const TSQLFieldDef& sql, TABSAdvFieldDef& def) {
  def.FName = sql.FieldName;
  // Each property is overwritten only when its new-flag is set, so a change naming one property
  // leaves the others as they were; the name is always replaced.
  if (sql.newFieldType) def.FDataType = sql.FieldType;
  if (sql.newLength) def.FSize = sql.Length;
  if (sql.newRequired) def.FRequired = sql.Required;
  if (sql.newAutoincIncrement) def.FAutoincIncrement = sql.AutoincIncrement;
  if (sql.newAutoincLastValue) def.FAutoincInitialValue = sql.AutoincLastValue;
  if (sql.newAutoincMinValue) def.FAutoincMinValue = sql.AutoincMinValue;
  if (sql.newAutoincMaxValue) def.FAutoincMaxValue = sql.AutoincMaxValue;
  if (sql.newAutoincCycled) def.FAutoincCycled = sql.AutoincCycled;
  if (sql.newBlobBlockSize) def.FBLOBBlockSize = sql.BlobBlockSize;
  if (sql.newBlobCompressionAlgorithm) def.FBLOBCompressionAlgorithm = sql.BlobCompressionAlgorithm;
  if (sql.newBlobCompressionMode) def.FBLOBCompressionMode = sql.BlobCompressionMode;
  if (sql.newDefaultValue) def.FDefaultValue = sql.DefaultValue;
  if (sql.newMinValue) def.FMinValue = sql.MinValue;
  if (sql.newMaxValue) def.FMaxValue = sql.MaxValue;
}

TABSAdvIndexDef AdvIndexDefOf(const TSQLIndexDef& sql) {
  TABSAdvIndexDef def;
  // Generated name example: a primary key on columns A and B gets C_PK$A$B and the field list A,B,
  // and only descending or case-insensitive columns enter the other two lists.
  std::string name = sql.Primary ? "C_PK" : sql.Unique ? "C_Unique" : "i";
  for (const TABSIndexField& field : sql.IndexFields) {
    name += "$" + field.FieldName;
    auto append = [&](std::string& list) { list += (list.empty() ? "" : ",") + field.FieldName; };
    append(def.FFields);
    if (field.desc) append(def.FDescFields);
    if (field.nocase) append(def.FCaseInsFields);
  }
  def.FName = sql.IndexName.empty() ? name : sql.IndexName;
  // A primary key gets ixPrimary alone, even when Unique is also set.
  def.FOptions = sql.Primary ? ixPrimary : sql.Unique ? ixUnique : 0;
  return def;
}

}  // namespace estampo
