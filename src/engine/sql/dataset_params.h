// TParam and TParams: the parameter collection of a query, in the shape of the dataset contract.
// A parameter has a name, a data type (ftUnknown until it is typed) and a nullable value; typed
// setters give it their type. ParseSQL lists the parameter names of an SQL text: each colon
// followed by a name outside quotes, the sequence double quote, colon, double quote excepted.
//
// ToSQLParams converts the collection into the SQL processor's values, in order and by name:
// a typed parameter becomes a NULL of its type's base type, then a non-NULL value is stored by
// type (a time as bftTime, blob and graphic as bytes, memo as 8-bit text, wide memo as UTF-16
// text, anything else by its own value type); an untyped NULL stays a NULL of unknown type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/abs_variant.h"
#include "engine/sql/sql_params.h"

namespace estampo {

enum TFieldType : std::uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftWideString,
  ftLargeint,
  ftWideMemo,
};

// The base type that holds values of a dataset field type (bftUnknown for ftUnknown).
TABSBaseFieldType BaseTypeOfFieldType(TFieldType type);

class TParam {
 public:
  explicit TParam(std::string name) : Name(std::move(name)) {}

  std::string Name;
  TFieldType DataType = ftUnknown;

  bool IsNull() const { return value_.GetIsNull(); }
  // Makes the value NULL, keeping the data type.
  void Clear() { value_.Clear(); }
  const TABSVariant& Value() const { return value_; }

  // Each setter types the parameter; the empty text is a NULL text.
  void SetAsString(std::string_view utf8);
  void SetAsInteger(std::int32_t value);
  void SetAsLargeInt(std::int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(double platformDateTime);
  void SetAsMemo(std::string_view utf8);
  void SetAsWideMemo(std::string_view utf8);
  void SetAsBlob(std::string_view bytes);
  // A value of any engine type; the data type follows it.
  void SetValue(const TABSVariant& value);

  // Getters of a NULL answer the empty text, 0 or false.
  std::string AsString() const { return value_.GetAsString(); }
  std::int32_t AsInteger() const { return IsNull() ? 0 : value_.GetAsInteger(); }
  std::int64_t AsLargeInt() const { return IsNull() ? 0 : value_.GetAsInt64(); }
  double AsFloat() const { return IsNull() ? 0 : value_.GetAsDouble(); }
  bool AsBoolean() const { return !IsNull() && value_.GetAsBoolean(); }

 private:
  TABSVariant value_;
};

class TParams {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TParam& Items(int index) { return *items_.at(static_cast<std::size_t>(index)); }
  const TParam& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  TParam& CreateParam(std::string name);
  // The first parameter of that name ignoring case, or null.
  TParam* FindParam(std::string_view name);
  // As FindParam, but an unknown name raises "Parameter '%s' not found" (EDatabaseError).
  TParam& ParamByName(std::string_view name);
  void Clear() { items_.clear(); }

  // Rebuilds the list from the names of `sql` (one parameter per occurrence), keeping the type
  // and value of every parameter whose name survives.
  void ParseFrom(std::string_view sql);

  void ToSQLParams(TABSSQLParams& target) const;

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

// The parameter names of an SQL text in order of appearance.
std::vector<std::string> ParseSQLParamNames(std::string_view sql);

}  // namespace estampo
