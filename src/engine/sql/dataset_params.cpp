/*
 * Connects query parameters to the engine. BaseTypeOfFieldType and SetValue translate between
 * dataset field types and engine base types. TParam's setters store a value together with a field
 * type. TParams owns its parameters through unique_ptr, so a kept parameter moves between lists
 * instead of being rebuilt. ParseFrom rebuilds the collection from the names found by
 * ParseSQLParamNames, and ToSQLParams hands the result to the SQL processor.
 */
#include "engine/sql/dataset_params.h"

#include <algorithm>
#include <cctype>

#include "engine/sql/engine_error.h"

namespace estampo {

namespace {

bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes of 0x80 and above count as name characters, so a name written in UTF-8 with non-ASCII
  // letters is read whole.
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

}  // namespace

TABSBaseFieldType BaseTypeOfFieldType(TFieldType type) {
  switch (type) {
    case ftUnknown:
      return bftUnknown;
    case ftString:
    case ftMemo:
    case ftFmtMemo:
      return bftVarchar;
    case ftWideString:
    case ftWideMemo:
      return bftWideVarchar;
    case ftSmallint:
      return bftSignedInt16;
    case ftInteger:
    case ftAutoInc:
      return bftSignedInt32;
    case ftWord:
      return bftUnsignedInt16;
    case ftLargeint:
      return bftSignedInt64;
    case ftBoolean:
      return bftLogical;
    case ftFloat:
      return bftDouble;
    case ftCurrency:
      return bftCurrency;
    case ftDate:
      return bftDate;
    case ftTime:
      return bftTime;
    case ftDateTime:
      return bftDateTime;
    case ftBytes:
      return bftBytes;
    case ftVarBytes:
      return bftVarBytes;
    case ftBlob:
    case ftGraphic:
      return bftBlob;
  }
  // Reached only by a value outside the listed enumerators, which maps to bftUnknown just as
  // ftUnknown does.
  return bftUnknown;
}

void TParam::SetAsString(std::string_view utf8) {
  DataType = ftString;
  value_.SetAsString(utf8);
}
void TParam::SetAsInteger(std::int32_t value) {
  DataType = ftInteger;
  value_.SetAsInteger(value);
}
void TParam::SetAsLargeInt(std::int64_t value) {
  DataType = ftLargeint;
  value_.SetAsInt64(value);
}
void TParam::SetAsFloat(double value) {
  DataType = ftFloat;
  value_.SetAsDouble(value);
}
void TParam::SetAsBoolean(bool value) {
  DataType = ftBoolean;
  value_.SetAsBoolean(value);
}
void TParam::SetAsDateTime(double platformDateTime) {
  DataType = ftDateTime;
  value_.SetAsTDateTime(platformDateTime);
}
void TParam::SetAsMemo(std::string_view utf8) {
  DataType = ftMemo;
  value_.SetAsString(utf8);
}
void TParam::SetAsWideMemo(std::string_view utf8) {
  DataType = ftWideMemo;
  value_.SetAsString(utf8);
}
void TParam::SetAsBlob(std::string_view bytes) {
  DataType = ftBlob;
  value_.SetAsBytes(bytes);
}

void TParam::SetValue(const TABSVariant& value) {
  value_ = value;
  switch (value.DataType()) {
    case bftChar:
    case bftVarchar:
      DataType = ftString;
      break;
    case bftWideChar:
    case bftWideVarchar:
      DataType = ftWideString;
      break;
    case bftSignedInt8:
    case bftSignedInt16:
    case bftUnsignedInt8:
      DataType = ftSmallint;
      break;
    case bftSignedInt32:
    case bftUnsignedInt16:
      DataType = ftInteger;
      break;
    // A 32-bit unsigned value can exceed the signed 32-bit range, so it is typed ftLargeint along
    // with 64-bit integers.
    case bftUnsignedInt32:
    case bftSignedInt64:
      DataType = ftLargeint;
      break;
    case bftSingle:
    case bftDouble:
    case bftExtended:
      DataType = ftFloat;
      break;
    case bftCurrency:
      DataType = ftCurrency;
      break;
    case bftLogical:
      DataType = ftBoolean;
      break;
    case bftDate:
      DataType = ftDate;
      break;
    case bftTime:
      DataType = ftTime;
      break;
    case bftDateTime:
      DataType = ftDateTime;
      break;
    case bftClob:
      DataType = ftMemo;
      break;
    case bftWideClob:
      DataType = ftWideMemo;
      break;
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
      DataType = ftBlob;
      break;
    // Any other base type keeps the value but leaves the parameter ftUnknown, so ToSQLParams skips
    // the typed NULL step for it and copies the value through Assign.
    default:
      DataType = ftUnknown;
      break;
  }
}

TParam& TParams::CreateParam(std::string name) {
  items_.push_back(std::make_unique<TParam>(std::move(name)));
  return *items_.back();
}

TParam* TParams::FindParam(std::string_view name) {
  for (const auto& item : items_)
    if (SameTextIgnoringCase(item->Name, name)) return item.get();
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) {
  TParam* param = FindParam(name);
  if (!param) throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
  return *param;
}

void TParams::ParseFrom(std::string_view sql) {
  // The current parameters are moved aside so that those whose names still occur can be moved back
  // with their type and value; every other old parameter is destroyed with `old` on return.
  std::vector<std::unique_ptr<TParam>> old = std::move(items_);
  items_.clear();
  for (const std::string& name : ParseSQLParamNames(sql)) {
    // A name repeated in the SQL yields one parameter: the second :id finds the one already added
    // to the new list.
    if (FindParam(name)) continue;
    auto kept = std::find_if(old.begin(), old.end(), [&](const auto& p) {
      // Entries already moved back into items_ are left null in `old`, hence the null check.
      return p && SameTextIgnoringCase(p->Name, name);
    });
    if (kept != old.end()) {
      items_.push_back(std::move(*kept));
      // The kept parameter takes the spelling used in the SQL, so an old parameter id reused for
      // :ID is renamed ID.
      items_.back()->Name = name;
    } else {
      CreateParam(name);
    }
  }
}

void TParams::ToSQLParams(TABSSQLParams& target) const {
  target.Clear();
  for (const auto& item : items_) {
    TABSSQLParam& param = *target.AddCreated();
    param.Name = item->Name;
    // The type is set before the NULL test so that a NULL parameter still reaches the processor as
    // a NULL of its base type; an untyped one receives only its name.
    if (item->DataType != ftUnknown) param.Clear(BaseTypeOfFieldType(item->DataType));
    if (item->IsNull()) continue;
    const TABSVariant& value = item->Value();
    switch (item->DataType) {
      case ftTime:
        param.SetAsABSTime(value.GetAsABSTime());
        break;
      case ftBlob:
      case ftGraphic:
        param.SetAsBytes(value.GetAsBytes(), bftBlob);
        break;
      case ftMemo:
      case ftFmtMemo:
        param.SetAsAnsiString(value.GetAsAnsiString());
        break;
      case ftWideMemo:
        param.SetAsWideString(value.GetAsWideString());
        break;
      default:
        param.Assign(value, true);
        break;
    }
  }
}

std::vector<std::string> ParseSQLParamNames(std::string_view sql) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    // Text between quotes is skipped, so a = ':x' yields no parameter. An unterminated quote runs
    // to the end of the text, and the ++i after the inner loop leaves i past the end, which ends
    // the scan.
    if (c == '\'' || c == '"' || c == '`') {
      // A quoted literal or name: skip to its closing quote (a doubled quote stays inside).
      ++i;
      while (i < sql.size()) {
        if (sql[i] == c) {
          if (i + 1 < sql.size() && sql[i + 1] == c) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      ++i;
      continue;
    }
    // A double colon is skipped as a whole, so in c::int neither colon starts a name.
    if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      i += 2;
      continue;
    }
    // Example: "a = :id_2, b = :x" gives id_2 and x; a colon followed by a space or punctuation is
    // ignored.
    if (c == ':' && i + 1 < sql.size() && IsNameChar(sql[i + 1])) {
      std::size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      names.emplace_back(sql.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    ++i;
  }
  return names;
}

}  // namespace estampo
