/*
 * Support for result rows. TABSColumnNames keeps column names unique ignoring case, and
 * CompareValues orders two values with NULL first. ResolveSortKeys turns ORDER BY items into
 * indexes into those names. TABSComputedColumn gathers a type and a maximum text length over a
 * column's values, so Def can describe the column afterwards; See must therefore be called for
 * every value before Def is used.
 */
#include "engine/sql/query_rows.h"

#include <algorithm>
#include <charconv>

#include "engine/base/abs_exception.h"
#include "engine/sql/sql_params.h"

namespace estampo {

void TABSColumnNames::AddColumn(const std::string& name) {
  auto taken = [&](const std::string& candidate) {
    return std::any_of(Names.begin(), Names.end(), [&](const std::string& existing) {
      return SameTextIgnoringCase(existing, candidate);
    });
  };
  std::string unique = name.substr(0, 255);
  // Names are cut to 255 characters, and suffixed ones to 250 first so the suffix has room: with
  // "ID" and "ID_1" present, adding "id" tries "id", then "id_1", and stores "id_2".
  for (int n = 1; taken(unique); ++n) unique = name.substr(0, 250) + "_" + std::to_string(n);
  Names.push_back(unique);
}

int CompareValues(const TABSVariant& a, const TABSVariant& b) {
  const bool aNull = a.GetIsNull();
  const bool bNull = b.GetIsNull();
  // Two NULLs compare equal, and a lone NULL is lower: (NULL, 5) gives -1.
  if (aNull || bNull) return aNull == bNull ? 0 : (aNull ? -1 : 1);
  // Any result other than cmprLower or cmprGreater counts as equal.
  switch (a.Compare(b, true, false, false)) {
    case cmprLower:
      return -1;
    case cmprGreater:
      return 1;
    default:
      return 0;
  }
}

namespace {

bool IsNumber(const std::string& text, int& number) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, number);
  // The whole text must parse as an int: "2" passes, while "2a" or an out-of-range number fails
  // and the item is then treated as a name.
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::vector<TABSSortKey> ResolveSortKeys(const TABSColumnNames& rows,
                                         const std::vector<TABSSortSpecification>& orderBy) {
  std::vector<TABSSortKey> keys;
  for (const TABSSortSpecification& item : orderBy) {
    int column = -1;
    int position = 0;
    // A qualified item is always looked up by name. An unqualified number must lie in
    // 1..ColumnCount: with three columns, 2 gives index 1, while 0, -1 or 4 leave column at -1 and
    // raise 30195.
    if (item.TableName.empty() && IsNumber(item.ColumnName, position)) {
      if (position >= 1 && position <= rows.ColumnCount()) column = position - 1;
    } else {
      // The first matching name wins, and the table name takes no part in the match.
      for (int i = 0; i < rows.ColumnCount() && column < 0; ++i)
        if (SameTextIgnoringCase(rows.Names[static_cast<std::size_t>(i)], item.ColumnName))
          column = i;
    }
    if (column < 0)
      throw EABSException(
          30195, "Column '%s' from ORDER BY clause not found",
          {item.TableName.empty() ? item.ColumnName : item.TableName + "." + item.ColumnName});
    keys.push_back({column, item.Descending});
  }
  return keys;
}

void TABSComputedColumn::See(const TABSVariant& value) {
  if (value.GetIsNull()) return;
  // The first non-NULL value fixes the type; later values of another type are still measured by
  // the text checks of this type.
  if (type_ == bftUnknown) type_ = value.DataType();
  // Wide texts are measured in wide characters and other texts in bytes of their ANSI form;
  // length_ starts at 1, so it never falls below that.
  if (IsWideStringType(type_))
    length_ =
        std::max<std::int32_t>(length_, static_cast<std::int32_t>(value.GetAsWideString().size()));
  else if (IsStringType(type_))
    length_ =
        std::max<std::int32_t>(length_, static_cast<std::int32_t>(value.GetAsAnsiString().size()));
}

TABSFieldDef TABSComputedColumn::Def(const std::string& name) const {
  // A column that saw only NULLs is described as varchar of length 1.
  const TABSBaseFieldType type = type_ == bftUnknown ? bftVarchar : type_;
  return MakeFieldDef(name, AdvancedTypeOfBase(type), IsStringType(type) ? length_ : 0);
}

}  // namespace estampo
