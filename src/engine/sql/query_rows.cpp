#include "engine/sql/query_rows.h"

#include <algorithm>
#include <charconv>

#include "engine/base/abs_exception.h"
#include "engine/sql/sql_params.h"

namespace estampo {

void TABSQueryRows::AddColumn(const std::string& name, TABSFieldDef def) {
  auto taken = [&](const std::string& candidate) {
    return std::any_of(Names.begin(), Names.end(), [&](const std::string& existing) {
      return SameTextIgnoringCase(existing, candidate);
    });
  };
  std::string unique = name.substr(0, 255);
  for (int n = 1; taken(unique); ++n) unique = name.substr(0, 250) + "_" + std::to_string(n);
  Names.push_back(unique);
  def.FName = unique;
  Defs.push_back(std::move(def));
}

int CompareValues(const TABSVariant& a, const TABSVariant& b) {
  const bool aNull = a.GetIsNull();
  const bool bNull = b.GetIsNull();
  if (aNull || bNull) return aNull == bNull ? 0 : (aNull ? -1 : 1);
  switch (a.Compare(b, true, false, false)) {
    case cmprLower:
      return -1;
    case cmprGreater:
      return 1;
    default:
      return 0;
  }
}

int CompareRows(const TABSValueRow& a, const TABSValueRow& b, const std::vector<int>& columns) {
  for (int column : columns) {
    const int c =
        CompareValues(a[static_cast<std::size_t>(column)], b[static_cast<std::size_t>(column)]);
    if (c != 0) return c;
  }
  return 0;
}

namespace {

std::vector<int> AllColumns(int count) {
  std::vector<int> columns(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) columns[static_cast<std::size_t>(i)] = i;
  return columns;
}

bool IsNumber(const std::string& text, int& number) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, number);
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::vector<TABSSortKey> ResolveSortKeys(const TABSQueryRows& rows,
                                         const std::vector<TABSSortSpecification>& orderBy) {
  std::vector<TABSSortKey> keys;
  for (const TABSSortSpecification& item : orderBy) {
    int column = -1;
    int position = 0;
    if (item.TableName.empty() && IsNumber(item.ColumnName, position)) {
      if (position >= 1 && position <= rows.ColumnCount()) column = position - 1;
    } else {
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

void SortRows(TABSQueryRows& rows, const std::vector<TABSSortKey>& keys) {
  std::stable_sort(rows.Rows.begin(), rows.Rows.end(),
                   [&](const TABSValueRow& a, const TABSValueRow& b) {
                     for (const TABSSortKey& key : keys) {
                       const auto column = static_cast<std::size_t>(key.Column);
                       const int c = CompareValues(a[column], b[column]);
                       if (c != 0) return key.Descending ? c > 0 : c < 0;
                     }
                     return false;
                   });
}

void RemoveDuplicateRows(TABSQueryRows& rows) {
  const std::vector<int> columns = AllColumns(rows.ColumnCount());
  std::stable_sort(
      rows.Rows.begin(), rows.Rows.end(),
      [&](const TABSValueRow& a, const TABSValueRow& b) { return CompareRows(a, b, columns) < 0; });
  auto end = std::unique(rows.Rows.begin(), rows.Rows.end(),
                         [&](const TABSValueRow& a, const TABSValueRow& b) {
                           return CompareRows(a, b, columns) == 0;
                         });
  rows.Rows.erase(end, rows.Rows.end());
}

void ApplyTop(TABSQueryRows& rows, int count, int firstRowNo) {
  if (firstRowNo > 1) {
    const auto skip = std::min(rows.Rows.size(), static_cast<std::size_t>(firstRowNo - 1));
    rows.Rows.erase(rows.Rows.begin(), rows.Rows.begin() + static_cast<std::ptrdiff_t>(skip));
  }
  if (count >= 0 && rows.Rows.size() > static_cast<std::size_t>(count))
    rows.Rows.resize(static_cast<std::size_t>(count));
}

void TABSComputedColumn::See(const TABSVariant& value) {
  if (value.GetIsNull()) return;
  if (type_ == bftUnknown) type_ = value.DataType();
  if (IsWideStringType(type_))
    length_ =
        std::max<std::int32_t>(length_, static_cast<std::int32_t>(value.GetAsWideString().size()));
  else if (IsStringType(type_))
    length_ =
        std::max<std::int32_t>(length_, static_cast<std::int32_t>(value.GetAsAnsiString().size()));
}

TABSFieldDef TABSComputedColumn::Def(const std::string& name) const {
  const TABSBaseFieldType type = type_ == bftUnknown ? bftVarchar : type_;
  return MakeFieldDef(name, AdvancedTypeOfBase(type), IsStringType(type) ? length_ : 0);
}

TABSFieldDefs ResultFieldDefs(const TABSQueryRows& rows) {
  TABSFieldDefs fields;
  for (int i = 0; i < rows.ColumnCount(); ++i) {
    TABSFieldDef def = rows.Defs[static_cast<std::size_t>(i)];
    if (def.FBaseFieldType == bftUnknown) {
      TABSComputedColumn computed;
      for (const TABSValueRow& row : rows.Rows) computed.See(row[static_cast<std::size_t>(i)]);
      def = computed.Def(rows.Names[static_cast<std::size_t>(i)]);
    } else {
      TABSFieldDef stored = MakeFieldDef(rows.Names[static_cast<std::size_t>(i)],
                                         def.FAdvancedFieldType, def.FFieldSize);
      def = stored;
    }
    fields.push_back(std::move(def));
  }
  return fields;
}

std::shared_ptr<TABSResultTable> MaterializeRows(const TABSQueryRows& rows, bool disableTempFiles) {
  auto table = std::make_shared<TABSResultTable>(ResultFieldDefs(rows), disableTempFiles);
  for (const TABSValueRow& row : rows.Rows) table->AppendRow(row);
  return table;
}

}  // namespace estampo
