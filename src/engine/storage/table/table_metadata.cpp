/*
 * Turns a table's field, index and constraint definitions and its two page-index roots into a byte
 * stream and back. It also renames a field throughout those definitions. The Put helpers and
 * MetadataReader mirror each other item by item, so any layout change must be made to both in the
 * same order. Names are written as Windows-1252 bytes with one of three length-prefix forms and
 * come back as UTF-8. The reader checks counts, enum ranges and prefixes, and raises the
 * table-corruption error on any mismatch.
 */
#include "engine/storage/table/table_metadata.h"

#include <strings.h>

#include <algorithm>
#include <string>

#include "engine/base/abs_exception.h"
#include "engine/base/byte_stream.h"
#include "platform/text_encoding.h"

namespace estampo {
namespace {

// Codes of the raise sites of this stream that carry no code of their own elsewhere.
constexpr int kMalformedMetadata = 20189;
constexpr int kUnknownConstraintType = 10183;
constexpr int kConstraintNotImplemented = 10184;
constexpr int kNameTooLong = 10185;

// Every structural problem found while reading ends here, with the reason placed into the
// corruption message.
[[noreturn]] void RaiseMalformed(const std::string& reason) {
  throw EABSException(kMalformedMetadata,
                      "Table file decompression error. Possible table corruption (%s)", {reason});
}

[[noreturn]] void RaiseNotImplemented() {
  throw EABSException(kConstraintNotImplemented, "Not implemented yet");
}

// The limit applies to the converted bytes, which are what the length prefix describes. A name
// over the limit raises kNameTooLong rather than being cut.
std::string EightBit(const std::string& name, std::size_t maxLength) {
  std::string bytes = Utf8ToWindows1252(name);
  if (bytes.size() > maxLength) throw EABSException(kNameTooLong, "Name '%s' is too long", {name});
  return bytes;
}

// --- writing ---------------------------------------------------------------------------------

void PutShortName(ByteWriter& out, const std::string& name) {
  // Names of up to 255 bytes are allowed, so the length fits in the single prefix byte.
  const std::string bytes = EightBit(name, 255);
  out.Put<std::uint8_t>(static_cast<std::uint8_t>(bytes.size()));
  out.PutBytes(bytes);
}

// Length + 1 in a byte, then the length byte and the characters.
void PutPrefixedName8(ByteWriter& out, const std::string& name) {
  // The limit is 254 bytes because the first byte holds length + 1, and 255 would wrap to 0. For
  // example, "PK" is written as 3, 2, 'P', 'K'.
  const std::string bytes = EightBit(name, 254);
  out.Put<std::uint8_t>(static_cast<std::uint8_t>(bytes.size() + 1));
  out.Put<std::uint8_t>(static_cast<std::uint8_t>(bytes.size()));
  out.PutBytes(bytes);
}

// Length + 1 in an i32, then the length byte and the characters.
void PutPrefixedName32(ByteWriter& out, const std::string& name) {
  // The i32 prefix could hold more, but the length byte that follows keeps the limit at 255.
  const std::string bytes = EightBit(name, 255);
  out.Put<std::int32_t>(static_cast<std::int32_t>(bytes.size() + 1));
  out.Put<std::uint8_t>(static_cast<std::uint8_t>(bytes.size()));
  out.PutBytes(bytes);
}

// A null value is only its type and a flag byte of 1. Other values add an i32 size and the data,
// in the order Value() reads them.
void PutValue(ByteWriter& out, const TABSValueRecord& value) {
  out.Put<std::uint8_t>(value.FDataType);
  out.Put<std::uint8_t>(value.FIsNull ? 1 : 0);
  if (value.FIsNull) return;
  out.Put<std::int32_t>(static_cast<std::int32_t>(value.FData.size()));
  out.PutBytes(value.FData);
}

void PutHead(ByteWriter& out, const TABSMetaObjectDef& def) {
  PutShortName(out, def.FName);
  out.Put<std::int32_t>(def.FObjectID);
}

void PutField(ByteWriter& out, const TABSFieldDef& f) {
  PutHead(out, f);
  out.Put<std::uint8_t>(f.FBaseFieldType);
  out.Put<std::uint8_t>(f.FAdvancedFieldType);
  out.Put<std::int32_t>(f.FFieldSize);
  // Only blob types carry compression settings. ReadField applies the same IsBlobType test to the
  // type it has just read.
  if (IsBlobType(f.FBaseFieldType)) {
    out.Put<std::uint8_t>(f.FBLOBCompressionAlgorithm);
    out.Put<std::uint8_t>(f.FBLOBCompressionMode);
    out.Put<std::int32_t>(f.FBLOBBlockSize);
  }
  out.Put<std::int64_t>(f.FAutoincIncrement);
  out.Put<std::int64_t>(f.FAutoincInitialValue);
  out.Put<std::int64_t>(f.FAutoincMinValue);
  out.Put<std::int64_t>(f.FAutoincMaxValue);
  out.Put<std::uint8_t>(f.FAutoincCycled ? 1 : 0);
  PutValue(out, f.FDefaultValue);
}

void PutIndex(ByteWriter& out, const TABSIndexDef& index) {
  PutHead(out, index);
  out.Put<std::uint8_t>(index.FIndexType);
  out.Put<std::uint8_t>(index.FUnique ? 1 : 0);
  out.Put<std::uint8_t>(index.FPrimary ? 1 : 0);
  out.Put<std::int32_t>(static_cast<std::int32_t>(index.FColumns.size()));
  // The column count comes before the root page, and ReadIndex reads them in the same order.
  out.Put<std::int32_t>(index.FRootPageNo);
  for (const TABSIndexColumn& column : index.FColumns) {
    PutShortName(out, column.FFieldName);
    out.Put<std::uint8_t>(column.FDescending ? 1 : 0);
    out.Put<std::uint8_t>(column.FCaseInsensitive ? 1 : 0);
    out.Put<std::int32_t>(column.FMaxIndexedSize);
  }
}

void PutConstraint(ByteWriter& out, const TABSConstraintDef& c) {
  // The type byte comes before the head so the reader knows the layout before reading anything
  // else.
  out.Put<std::uint8_t>(c.FConstraintType);
  PutHead(out, c);
  out.Put<std::int32_t>(c.FTableSchemaObjectID);
  out.Put<std::int32_t>(c.FTableObjectID);
  switch (c.FConstraintType) {
    // Single-column constraints use one-byte name prefixes. Check constraints then add their min
    // and max values.
    case ctNotNull:
    case ctCheck:
      out.Put<std::int32_t>(c.FColumnObjectID);
      PutPrefixedName8(out, c.FSchemaName);
      PutPrefixedName8(out, c.FTableName);
      PutPrefixedName8(out, c.FColumnName);
      if (c.FConstraintType == ctCheck) {
        PutValue(out, c.FMinValue);
        PutValue(out, c.FMaxValue);
      }
      return;
    // Key constraints use i32 name prefixes and list their columns by object ID and name.
    case ctPK:
    case ctUnique:
      out.Put<std::int32_t>(c.FIndexObjectID);
      PutPrefixedName32(out, c.FSchemaName);
      PutPrefixedName32(out, c.FTableName);
      PutPrefixedName32(out, c.FIndexName);
      out.Put<std::int32_t>(static_cast<std::int32_t>(c.FColumns.size()));
      for (const TABSConstraintColumn& column : c.FColumns) {
        out.Put<std::int32_t>(column.FObjectID);
        PutPrefixedName32(out, column.FName);
      }
      return;
    default:
      // Any other type, foreign keys among them, cannot be written.
      RaiseNotImplemented();
  }
}

// --- reading ---------------------------------------------------------------------------------

class MetadataReader {
 public:
  // The callback turns a read past the end of the stream into the corruption error, naming the
  // offset and how many bytes were still wanted.
  explicit MetadataReader(std::span<const std::uint8_t> stream)
      : in_(stream, [](std::size_t at, std::size_t count) {
          RaiseMalformed("metadata ends at byte " + std::to_string(at) + " where " +
                         std::to_string(count) + " more bytes were expected");
        }) {}

  // Sections are read in the order WriteTableMetadata writes them: fields, indexes, constraints,
  // then the record and blob page-index roots.
  TABSTableMetadata Read() {
    TABSTableMetadata m;
    ReadList(m.FFieldDefs, [this] { return ReadField(); });
    ReadList(m.FIndexDefs, [this] { return ReadIndex(); });
    ReadList(m.FConstraintDefs, [this] { return ReadConstraint(); });
    m.FRecordPageIndexRoot = in_.Get<std::int32_t>();
    m.FBlobPageIndexRoot = in_.Get<std::int32_t>();
    return m;
  }

 private:
  // A count is at most the bytes left: every item takes at least one byte, so a damaged count
  // fails here instead of reserving memory for it.
  int Count() {
    const std::int32_t count = in_.Get<std::int32_t>();
    if (count < 0 || static_cast<std::size_t>(count) > in_.Remaining()) {
      RaiseMalformed("invalid item count " + std::to_string(count));
    }
    return count;
  }

  template <class List, class ReadItem>
  void ReadList(List& list, ReadItem readItem) {
    const int count = Count();
    for (int i = 0; i < count; ++i) list.push_back(readItem());
  }

  std::string Name(std::size_t length) { return Windows1252ToUtf8(in_.GetString(length)); }
  std::string ShortName() { return Name(in_.Get<std::uint8_t>()); }

  // The outer prefix must equal the length byte plus one, for example prefix 3 with length 2. Any
  // other pair means the stream is out of step. The prefix is taken as i64 so that any i32 prefix,
  // negative ones included, compares without overflow.
  std::string PrefixedName(std::int64_t lengthPlusOne) {
    const std::uint8_t length = in_.Get<std::uint8_t>();
    if (lengthPlusOne != length + 1) {
      RaiseMalformed("name length " + std::to_string(length) + " does not match its prefix " +
                     std::to_string(lengthPlusOne));
    }
    return Name(length);
  }
  std::string PrefixedName8() { return PrefixedName(in_.Get<std::uint8_t>()); }
  std::string PrefixedName32() { return PrefixedName(in_.Get<std::int32_t>()); }

  // Accepts 0 through `last` and raises for anything above. The value is read as an unsigned byte,
  // so it cannot be below 0.
  template <class Enum>
  Enum Type(int last, const char* what) {
    const std::uint8_t value = in_.Get<std::uint8_t>();
    if (value > last) RaiseMalformed(std::string("invalid ") + what + " " + std::to_string(value));
    return static_cast<Enum>(value);
  }

  bool Flag() { return in_.Get<std::uint8_t>() != 0; }

  TABSValueRecord Value() {
    TABSValueRecord value;
    // Value types share the field-type range, which goes up to bftBFile.
    value.FDataType = Type<TABSBaseFieldType>(bftBFile, "value type");
    value.FIsNull = Flag();
    if (value.FIsNull) return value;
    const std::int32_t size = in_.Get<std::int32_t>();
    // A negative size is refused here. A size larger than the rest of the stream is left to the
    // reader's end-of-data check in GetBytes.
    if (size < 0) RaiseMalformed("invalid value size " + std::to_string(size));
    std::span<const std::uint8_t> data = in_.GetBytes(static_cast<std::size_t>(size));
    value.FData.assign(data.begin(), data.end());
    return value;
  }

  void Head(TABSMetaObjectDef& def) {
    def.FName = ShortName();
    def.FObjectID = in_.Get<std::int32_t>();
  }

  TABSFieldDef ReadField() {
    TABSFieldDef f;
    Head(f);
    f.FBaseFieldType = Type<TABSBaseFieldType>(bftBFile, "field type");
    f.FAdvancedFieldType = Type<TABSAdvancedFieldType>(aftGuid, "declared field type");
    f.FFieldSize = in_.Get<std::int32_t>();
    if (IsBlobType(f.FBaseFieldType)) {
      f.FBLOBCompressionAlgorithm = Type<TABSCompressionAlgorithm>(acaPPM, "compression");
      // The mode is taken as a plain byte with no range check, unlike the algorithm.
      f.FBLOBCompressionMode = in_.Get<std::uint8_t>();
      f.FBLOBBlockSize = in_.Get<std::int32_t>();
    }
    f.FAutoincIncrement = in_.Get<std::int64_t>();
    f.FAutoincInitialValue = in_.Get<std::int64_t>();
    f.FAutoincMinValue = in_.Get<std::int64_t>();
    f.FAutoincMaxValue = in_.Get<std::int64_t>();
    f.FAutoincCycled = Flag();
    f.FDefaultValue = Value();
    return f;
  }

  TABSIndexDef ReadIndex() {
    TABSIndexDef index;
    Head(index);
    index.FIndexType = Type<TABSIndexType>(itBTree, "index type");
    index.FUnique = Flag();
    index.FPrimary = Flag();
    // The column count is checked against the bytes left, in the same way as the list counts.
    const int columns = Count();
    index.FRootPageNo = in_.Get<std::int32_t>();
    for (int i = 0; i < columns; ++i) {
      TABSIndexColumn column;
      column.FFieldName = ShortName();
      column.FDescending = Flag();
      column.FCaseInsensitive = Flag();
      column.FMaxIndexedSize = in_.Get<std::int32_t>();
      index.FColumns.push_back(std::move(column));
    }
    return index;
  }

  TABSConstraintDef ReadConstraint() {
    TABSConstraintDef c;
    const std::uint8_t type = in_.Get<std::uint8_t>();
    // ctFK is tested first so that it raises Not implemented rather than the
    // unknown-constraint-type error.
    if (type == ctFK) RaiseNotImplemented();
    if (type > ctCheck) {
      throw EABSException(kUnknownConstraintType, "Unknown Constraint Type: '%d'", {int(type)});
    }
    c.FConstraintType = static_cast<TABSConstraintType>(type);
    Head(c);
    c.FTableSchemaObjectID = in_.Get<std::int32_t>();
    c.FTableObjectID = in_.Get<std::int32_t>();
    // This mirrors PutConstraint: every accepted type other than NotNull and Check is read with
    // the key-constraint layout.
    if (type == ctNotNull || type == ctCheck) {
      c.FColumnObjectID = in_.Get<std::int32_t>();
      c.FSchemaName = PrefixedName8();
      c.FTableName = PrefixedName8();
      c.FColumnName = PrefixedName8();
      if (type == ctCheck) {
        c.FMinValue = Value();
        c.FMaxValue = Value();
      }
      return c;
    }
    // The index ID and i32-prefixed names match the ctPK and ctUnique branch of PutConstraint.
    c.FIndexObjectID = in_.Get<std::int32_t>();
    c.FSchemaName = PrefixedName32();
    c.FTableName = PrefixedName32();
    c.FIndexName = PrefixedName32();
    const int columns = Count();
    for (int i = 0; i < columns; ++i) {
      TABSConstraintColumn column;
      column.FObjectID = in_.Get<std::int32_t>();
      column.FName = PrefixedName32();
      c.FColumns.push_back(std::move(column));
    }
    return c;
  }

  ByteReader in_;
};

}  // namespace

std::vector<std::uint8_t> WriteTableMetadata(const TABSTableMetadata& metadata) {
  ByteWriter out;
  // Each list is preceded by its i32 count, which the reader's Count() checks against the bytes
  // that remain.
  out.Put<std::int32_t>(static_cast<std::int32_t>(metadata.FFieldDefs.size()));
  for (const TABSFieldDef& f : metadata.FFieldDefs) PutField(out, f);
  out.Put<std::int32_t>(static_cast<std::int32_t>(metadata.FIndexDefs.size()));
  for (const TABSIndexDef& index : metadata.FIndexDefs) PutIndex(out, index);
  out.Put<std::int32_t>(static_cast<std::int32_t>(metadata.FConstraintDefs.size()));
  for (const TABSConstraintDef& c : metadata.FConstraintDefs) PutConstraint(out, c);
  out.Put<std::int32_t>(metadata.FRecordPageIndexRoot);
  out.Put<std::int32_t>(metadata.FBlobPageIndexRoot);
  // The writer's buffer is moved out rather than copied, since the writer is not used afterwards.
  return std::move(out.Bytes());
}

TABSTableMetadata ReadTableMetadata(std::span<const std::uint8_t> stream) {
  return MetadataReader(stream).Read();
}

void RenameFieldInMetadata(TABSTableMetadata& metadata, const std::string& fieldName,
                           const std::string& newFieldName) {
  // Names compare ignoring case everywhere in the rename, through strcasecmp.
  auto same = [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
  };
  auto named = [&](const std::string& name) {
    return std::find_if(metadata.FFieldDefs.begin(), metadata.FFieldDefs.end(),
                        [&](const TABSFieldDef& field) { return same(field.FName, name); });
  };
  const auto field = named(fieldName);
  if (field == metadata.FFieldDefs.end()) {
    throw EABSException(30402, "Field '%s' not found", {fieldName});
  }
  const auto taken = named(newFieldName);
  // A match on the field itself is allowed, so a change of case only, such as "id" to "ID", goes
  // through.
  if (taken != metadata.FFieldDefs.end() && taken != field) {
    throw EABSException(30403, "Cannot rename field '%s'. Field '%s' already exists",
                        {fieldName, newFieldName});
  }
  // The old name is kept before the field is renamed, because index columns and constraints are
  // matched against it.
  const std::string oldName = field->FName;
  field->FName = newFieldName;
  for (TABSIndexDef& index : metadata.FIndexDefs) {
    for (TABSIndexColumn& column : index.FColumns) {
      if (same(column.FFieldName, oldName)) column.FFieldName = newFieldName;
    }
  }
  // Both the single column name used by NotNull and Check constraints and the column list of key
  // constraints are updated.
  for (TABSConstraintDef& constraint : metadata.FConstraintDefs) {
    if (same(constraint.FColumnName, oldName)) constraint.FColumnName = newFieldName;
    for (TABSConstraintColumn& column : constraint.FColumns) {
      if (same(column.FName, oldName)) column.FName = newFieldName;
    }
  }
}

}  // namespace estampo
