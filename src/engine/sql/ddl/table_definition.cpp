/*
 * Converts between the statement-level definition lists and a stored table definition.
 * BuildTableDefinition checks each column in list order and turns it into a TABSFieldDef with a
 * normalised size, default and BLOB settings. It also derives each column's not-null and check
 * constraints, then resolves every non-temporary index against the columns just built and adds a
 * key constraint for primary and unique ones. LoadTableDefinition works the other way, rebuilding
 * column attributes from field definitions and their constraints, and index column lists from
 * index columns. Values cross between the two sides as raw byte records through RecordOf and
 * VariantOf.
 */
#include "engine/sql/ddl/table_definition.h"

#include <algorithm>

#include "engine/base/abs_exception.h"
#include "engine/sql/default_value_expression.h"
#include "engine/sql/sql_type_names.h"

namespace estampo {

namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr std::int32_t kGuidSize = 38;

// An empty byte vector stands for NULL; otherwise the variant's raw bytes are copied as they are,
// tagged with its data type.
TABSValueRecord RecordOf(const TABSVariant& value) {
  TABSValueRecord record;
  record.FDataType = value.DataType();
  record.FIsNull = value.GetIsNull();
  if (!record.FIsNull) {
    const auto* data = static_cast<const std::uint8_t*>(value.Data());
    record.FData.assign(data, data + value.DataSize());
  }
  return record;
}

// A record with no bytes is read back as NULL of its type even when FIsNull is false.
TABSVariant VariantOf(const TABSValueRecord& record) {
  TABSVariant value;
  if (record.FIsNull || record.FData.empty())
    value.Clear(record.FDataType);
  else
    value.SetData(record.FData.data(), static_cast<int>(record.FData.size()), true,
                  record.FDataType);
  return value;
}

// A minimum, maximum or plain default as a value of the column's base type (NULL when empty).
TABSValueRecord ConvertedBound(const TABSVariant& bound, TABSBaseFieldType baseType) {
  // A NULL and an empty text both give NULL of the base type; anything else is cast, so a minimum
  // '10' on an integer column becomes the integer 10, and text that cannot convert raises from
  // Cast.
  TABSVariant value = bound;
  if (value.GetIsNull() || value.GetAsString().empty()) {
    value.Clear(baseType);
    return RecordOf(value);
  }
  value.Cast(baseType);
  return RecordOf(value);
}

TABSValueRecord NormalisedDefault(const TABSVariant& given, TABSBaseFieldType baseType) {
  if (given.GetIsNull()) return ConvertedBound(given, baseType);
  // Text that parses as a default expression is stored as its text, not as its value; any other
  // default is stored converted to the base type.
  if (const auto parsed = ParseDefaultExpressionText(given.GetAsString())) {
    // Evaluated once now, so that a default the column cannot hold fails the creation rather
    // than every insert.
    TABSVariant value = parsed->Expression.GetValue(true);
    // The evaluated value is cast only to prove it fits and is then dropped; a NULL result is not
    // cast.
    if (!value.GetIsNull()) value.Cast(baseType);
    TABSVariant text;
    text.SetAsString(given.GetAsString());
    return RecordOf(text);
  }
  return ConvertedBound(given, baseType);
}

// True for GUID columns in addition to the types AdvancedTypeNeedsSize reports, so CheckFieldDef's
// size check also looks at GUID columns.
bool HasSize(TABSAdvancedFieldType type) { return AdvancedTypeNeedsSize(type) || type == aftGuid; }

std::int32_t NormalisedSize(const TABSAdvFieldDef& def) {
  // A GUID column is 38 wide whatever FSize says, so CheckFieldDef's <= 0 test never fires for it;
  // types that take no size are stored with 0.
  if (def.FDataType == aftGuid) return kGuidSize;
  return AdvancedTypeNeedsSize(def.FDataType) ? def.FSize : 0;
}

// StorageAlgorithm and StatementAlgorithm map the three named algorithms onto each other; any
// other value maps to none.
TABSCompressionAlgorithm StorageAlgorithm(TCompressionAlgorithm algorithm) {
  switch (algorithm) {
    case caZLIB:
      return acaZLIB;
    case caBZIP:
      return acaBZIP;
    case caPPM:
      return acaPPM;
    default:
      return acaNone;
  }
}

TCompressionAlgorithm StatementAlgorithm(TABSCompressionAlgorithm algorithm) {
  switch (algorithm) {
    case acaZLIB:
      return caZLIB;
    case acaBZIP:
      return caBZIP;
    case acaPPM:
      return caPPM;
    default:
      return caNone;
  }
}

// fieldNo is 1-based and is used only in the message.
void CheckFieldDef(const TABSAdvFieldDef& def, int fieldNo, const std::string& tableName) {
  if (def.FName.empty())
    throw EABSException(30499, "Missing field name. FieldNo=%d, table '%s'", {fieldNo, tableName});
  const TABSBaseFieldType baseType = AdvancedToBaseType(def.FDataType);
  if (HasSize(def.FDataType) && NormalisedSize(def) <= 0) {
    // The message names the SQL type of the base type's advanced type, or nothing when none is
    // known, and shows FSize as written rather than the normalised size.
    const TSQLTypeName* sqlType = SQLTypeOfAdvancedType(AdvancedTypeOfBase(baseType));
    throw EABSException(
        30453, "Cannot create table '%s' with field: %s %s(%d)",
        {tableName, def.FName, std::string(sqlType ? sqlType->Name : ""), def.FSize});
  }
  // The mode is checked only for BLOB columns that compress; with caNone any mode, 0 included, is
  // accepted.
  if (IsBlobType(baseType) && def.FBLOBCompressionAlgorithm != caNone &&
      (def.FBLOBCompressionMode < 1 || def.FBLOBCompressionMode > 9))
    throw EABSException(20257,
                        "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. "
                        "Cannot create table '%s'",
                        {def.FName, tableName});
}

TABSFieldDef StoredFieldDef(const TABSAdvFieldDef& def) {
  // Names longer than 255 characters are cut, so two long names that share their first 255
  // characters end up the same.
  TABSFieldDef field =
      MakeFieldDef(def.FName.substr(0, kMaxNameLength), def.FDataType, NormalisedSize(def));
  // BLOB columns take compression settings and no default value; every other column takes only the
  // default.
  if (IsBlobType(field.FBaseFieldType)) {
    field.FBLOBCompressionAlgorithm = StorageAlgorithm(def.FBLOBCompressionAlgorithm);
    field.FBLOBCompressionMode = def.FBLOBCompressionMode;
    // A block size of 0 or less falls back to 102400.
    field.FBLOBBlockSize = def.FBLOBBlockSize > 0 ? def.FBLOBBlockSize : kDefaultAdvBlobBlockSize;
  } else {
    field.FDefaultValue = NormalisedDefault(def.FDefaultValue, field.FBaseFieldType);
  }
  // The autoincrement settings are copied for every column type.
  field.FAutoincIncrement = def.FAutoincIncrement;
  field.FAutoincInitialValue = def.FAutoincInitialValue;
  field.FAutoincMinValue = def.FAutoincMinValue;
  field.FAutoincMaxValue = def.FAutoincMaxValue;
  field.FAutoincCycled = def.FAutoincCycled;
  return field;
}

void AddColumnConstraints(const TABSAdvFieldDef& def, const TABSFieldDef& field,
                          TABSConstraintDefs& constraints) {
  if (def.FRequired) {
    TABSConstraintDef notNull;
    notNull.FConstraintType = ctNotNull;
    // Constraints carry the stored, possibly cut, name so that they match the field definition.
    notNull.FColumnName = field.FName;
    constraints.push_back(std::move(notNull));
  }
  TABSConstraintDef check;
  check.FConstraintType = ctCheck;
  check.FColumnName = field.FName;
  check.FMinValue = ConvertedBound(def.FMinValue, field.FBaseFieldType);
  check.FMaxValue = ConvertedBound(def.FMaxValue, field.FBaseFieldType);
  // A check is kept only when at least one bound is non-NULL: a minimum of 1 with no maximum gives
  // a check whose maximum is NULL.
  if (!check.FMinValue.FIsNull || !check.FMaxValue.FIsNull) constraints.push_back(std::move(check));
}

void AddIndexConstraint(const TABSIndexDef& index, TABSConstraintDefs& constraints) {
  // Plain indexes get no constraint.
  if (!index.FPrimary && !(index.FUnique)) return;
  TABSConstraintDef constraint;
  constraint.FConstraintType = index.FPrimary ? ctPK : ctUnique;
  constraint.FName = index.FPrimary ? "C_PK" : "C_Unique";
  constraint.FIndexName = index.FName;
  for (const TABSIndexColumn& column : index.FColumns) {
    // The name gathers the columns in order, so a primary key on ID and Code is named
    // C_PK$ID$Code; column numbers are left as -1.
    constraint.FName += "$" + column.FFieldName;
    constraint.FColumns.push_back({-1, column.FFieldName});
  }
  constraints.push_back(std::move(constraint));
}

const TABSFieldDef* FindField(const TABSFieldDefs& fields, const std::string& name) {
  // Column lookups here ignore case, as the definition lists do elsewhere.
  for (const TABSFieldDef& field : fields)
    if (SameNameIgnoringCase(field.FName, name)) return &field;
  return nullptr;
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& listed) { return SameNameIgnoringCase(listed, name); });
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
  return list;
}

}  // namespace

TABSIndexDef BuildIndexDef(const TABSAdvIndexDef& index, const TABSFieldDefs& fields,
                           TIndexDefCodes codes) {
  // An empty name and an empty column list raise the caller's codes with an empty '%s'; a column
  // missing from `fields` raises 20050 whichever codes were passed.
  if (index.FName.empty()) throw EABSException(codes.InvalidName, "Invalid index name '%s'", {""});
  const std::vector<std::string> names = SplitColumnNames(index.FFields);
  if (names.empty()) throw EABSException(codes.NoFields, "Cannot find index field '%s'", {""});
  const std::vector<std::string> desc = SplitColumnNames(index.FDescFields);
  const std::vector<std::string> caseIns = SplitColumnNames(index.FCaseInsFields);
  TABSIndexDef def;
  def.FName = index.FName.substr(0, kMaxNameLength);
  def.FPrimary = (index.FOptions & ixPrimary) != 0;
  // A primary index is always marked unique as well.
  def.FUnique = def.FPrimary || (index.FOptions & ixUnique) != 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TABSFieldDef* field = FindField(fields, names[i]);
    if (field == nullptr) throw EABSException(20050, "Cannot find index field '%s'", {names[i]});
    TABSIndexColumn column;
    // The column takes the table's spelling of the name, not the list's.
    column.FFieldName = field->FName;
    // A non-empty descending list decides column by column and overrides the option: with FFields
    // "A;B" and FDescFields "B", A is ascending and B descending, while an empty list with
    // ixDescending makes both descending. Case-insensitivity follows the same rule.
    column.FDescending =
        desc.empty() ? (index.FOptions & ixDescending) != 0 : Listed(desc, names[i]);
    column.FCaseInsensitive =
        caseIns.empty() ? (index.FOptions & ixCaseInsensitive) != 0 : Listed(caseIns, names[i]);
    // Sizes match columns by position; a missing or non-positive entry gives 20, so {0, 30} gives
    // 20 for the first column and 30 for the second.
    column.FMaxIndexedSize = i < index.FMaxIndexedSizes.size() && index.FMaxIndexedSizes[i] > 0
                                 ? index.FMaxIndexedSizes[i]
                                 : kDefaultMaxIndexedSize;
    def.FColumns.push_back(std::move(column));
  }
  return def;
}

TABSTableDefinition BuildTableDefinition(const std::string& tableName,
                                         const TABSAdvFieldDefs& fields,
                                         const TABSAdvIndexDefs& indexes) {
  TABSTableDefinition table;
  // Field numbers are 1-based, and each column's constraints are added straight after it, using
  // the field as just stored.
  for (std::size_t i = 0; i < fields.List.size(); ++i) {
    const TABSAdvFieldDef& def = fields.List[i];
    CheckFieldDef(def, static_cast<int>(i) + 1, tableName);
    table.Fields.push_back(StoredFieldDef(def));
    AddColumnConstraints(def, table.Fields.back(), table.Constraints);
  }
  for (const TABSAdvIndexDef& index : indexes.List) {
    // Temporary indexes are not stored.
    if (index.FTemporary) continue;
    // Indexes resolve against the stored fields, so every column must be built before any index.
    table.Indexes.push_back(BuildIndexDef(index, table.Fields, kCreateTableIndexCodes));
    AddIndexConstraint(table.Indexes.back(), table.Constraints);
  }
  return table;
}

void LoadTableDefinition(const TABSTableMetadata& metadata, TABSAdvFieldDefs& fields,
                         TABSAdvIndexDefs& indexes) {
  // Both lists are emptied first, so references into them taken earlier are no longer valid.
  fields.Clear();
  indexes.Clear();
  for (const TABSFieldDef& field : metadata.FFieldDefs) {
    TABSAdvFieldDef& def = fields.AddFieldDef();
    def.FName = field.FName;
    // The object ID kept here is how a restructure finds this column's old values, even after the
    // column is renamed.
    def.FObjectID = field.FObjectID;
    def.FDataType = field.FAdvancedFieldType;
    // GUID sizes load as 0; building again gives them 38 through NormalisedSize.
    def.FSize = field.FAdvancedFieldType == aftGuid ? 0 : field.FFieldSize;
    def.FDefaultValue = VariantOf(field.FDefaultValue);
    def.FAutoincIncrement = field.FAutoincIncrement;
    def.FAutoincInitialValue = field.FAutoincInitialValue;
    def.FAutoincMinValue = field.FAutoincMinValue;
    def.FAutoincMaxValue = field.FAutoincMaxValue;
    def.FAutoincCycled = field.FAutoincCycled;
    def.FBLOBCompressionAlgorithm = StatementAlgorithm(field.FBLOBCompressionAlgorithm);
    def.FBLOBCompressionMode = field.FBLOBCompressionMode;
    def.FBLOBBlockSize = field.FBLOBBlockSize;
    // Constraints are matched to the column by name ignoring case; when more than one check
    // matches, the last one's bounds are kept.
    for (const TABSConstraintDef& constraint : metadata.FConstraintDefs) {
      if (!SameNameIgnoringCase(constraint.FColumnName, field.FName)) continue;
      if (constraint.FConstraintType == ctNotNull) def.FRequired = true;
      if (constraint.FConstraintType == ctCheck) {
        def.FMinValue = VariantOf(constraint.FMinValue);
        def.FMaxValue = VariantOf(constraint.FMaxValue);
      }
    }
  }
  for (const TABSIndexDef& index : metadata.FIndexDefs) {
    TABSAdvIndexDef& def = indexes.AddIndexDef();
    def.FName = index.FName;
    std::vector<std::string> names, desc, caseIns;
    for (const TABSIndexColumn& column : index.FColumns) {
      names.push_back(column.FFieldName);
      if (column.FDescending) desc.push_back(column.FFieldName);
      if (column.FCaseInsensitive) caseIns.push_back(column.FFieldName);
      // One size per column in order, which BuildIndexDef reads back by position.
      def.FMaxIndexedSizes.push_back(column.FMaxIndexedSize);
    }
    // The lists are joined with ',', which SplitColumnNames accepts as well as ';'.
    def.FFields = JoinNames(names);
    def.FDescFields = JoinNames(desc);
    def.FCaseInsFields = JoinNames(caseIns);
    // Only primary or unique is recorded as an option; descending and case-insensitive columns
    // come back through the per-column lists.
    def.FOptions = index.FPrimary ? ixPrimary : index.FUnique ? ixUnique : 0;
  }
}

}  // namespace estampo
