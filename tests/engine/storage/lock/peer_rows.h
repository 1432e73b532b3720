// The rows that lock peers and the tests write: an owner (the writing process), a key, a version
// and a body derived from the three, so that a reader can tell a whole row from a torn one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/record/table_defs.h"
#include "engine/storage/table/table_cursor.h"
#include "engine/storage/table/table_data.h"

namespace estampo::testing {

// The table name that every worker and the final check open; both sides must agree on it.
inline constexpr const char* kPeerTable = "Rows";
// The width of the Body string field; ExpectedBody pads or cuts every body to exactly this length.
inline constexpr int kBodySize = 150;

struct PeerRow {
  std::int32_t Owner = 0;
  std::int32_t Key = 0;
  std::int32_t Version = 0;
  std::string Body;
};

// WritePeerRow and ReadPeerRow address the fields by index 0 to 3, so any change of order here
// must be matched there.
inline TABSFieldDefs PeerRowFields() {
  TABSFieldDefs fields(4);
  fields[0].FName = "Owner";
  fields[0].FAdvancedFieldType = aftInteger;
  fields[1].FName = "RowKey";
  fields[1].FAdvancedFieldType = aftInteger;
  fields[2].FName = "Version";
  fields[2].FAdvancedFieldType = aftInteger;
  fields[3].FName = "Body";
  fields[3].FAdvancedFieldType = aftString;
  fields[3].FFieldSize = kBodySize;
  return fields;
}

// Builds the prefix "owner/key/version:" and pads it with letters chosen by position. For example,
// owner 3, key 12 and version 1 give "3/12/1:", 7 characters, so padding starts at 'a' + 7 % 26 =
// 'h'.
inline std::string ExpectedBody(std::int32_t owner, std::int32_t key, std::int32_t version) {
  std::string body =
      std::to_string(owner) + "/" + std::to_string(key) + "/" + std::to_string(version) + ":";
  while (static_cast<int>(body.size()) < kBodySize)
    body += static_cast<char>('a' + body.size() % 26);
  // Cuts a prefix longer than kBodySize; a shorter one has already been padded to that length.
  body.resize(kBodySize);
  return body;
}

inline void WritePeerRow(const TABSDiskTableData& table, TABSTableCursor& cursor,
                         const PeerRow& row) {
  const TABSRecordFormat& format = table.Format();
  // Stores each integer as its 4 raw bytes in host order, which ReadPeerRow copies back the same
  // way.
  auto put = [&](int field, std::int32_t value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    format.SetFieldValue(cursor.RecordBuffer, field, bytes);
  };
  put(0, row.Owner);
  put(1, row.Key);
  put(2, row.Version);
  std::vector<std::uint8_t> body(row.Body.begin(), row.Body.end());
  // The terminating zero lets ReadPeerRow find the end of the text with strnlen when the field
  // holds more bytes than the text.
  body.push_back(0);
  format.SetFieldValue(cursor.RecordBuffer, 3, body);
}

inline PeerRow ReadPeerRow(const TABSDiskTableData& table, const TABSTableCursor& cursor) {
  const TABSRecordFormat& format = table.Format();
  auto get = [&](int field) {
    std::int32_t value = 0;
    std::memcpy(&value, format.ReadFieldData(cursor.RecordBuffer, field).data(), 4);
    return value;
  };
  PeerRow row{get(0), get(1), get(2), {}};
  const auto body = format.ReadFieldData(cursor.RecordBuffer, 3);
  row.Body.assign(reinterpret_cast<const char*>(body.data()),
                  strnlen(reinterpret_cast<const char*>(body.data()), body.size()));
  return row;
}

// A row is whole only when its body equals what its own owner, key and version produce, so a body
// made of parts of two different writes fails.
inline bool IsWhole(const PeerRow& row) {
  return row.Body == ExpectedBody(row.Owner, row.Key, row.Version);
}

}  // namespace estampo::testing
