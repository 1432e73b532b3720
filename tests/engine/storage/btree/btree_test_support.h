// Records with one int32 field or one text field, built in memory record layout, for the
// index tree tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/storage/btree/btree_record_index.h"

namespace estampo::testing_support {

// Layout: 1 null-bitmap byte, then the field at offset 1.
inline std::vector<std::uint8_t> IntRecord(std::int32_t value, bool isNull = false) {
  std::vector<std::uint8_t> r(5, 0);
  r[0] = isNull ? 1 : 0;
  StoreLE(r.data() + 1, value);
  return r;
}

inline std::vector<std::uint8_t> TextRecord(const std::string& text, int memorySize,
                                            bool isNull = false) {
  std::vector<std::uint8_t> r(1 + memorySize, 0);
  r[0] = isNull ? 1 : 0;
  std::memcpy(r.data() + 1, text.data(), std::min<std::size_t>(text.size(), memorySize - 1));
  return r;
}

inline std::vector<TABSKeyFieldInfo> IntField() { return {{"Value", bftSignedInt32, 1, 4}}; }

inline std::vector<TABSKeyFieldInfo> TextField(int memorySize) {
  return {{"Name", bftVarchar, 1, memorySize}};
}

inline std::int64_t IdOrder(const TABSRecordID& id) {
  return static_cast<std::int64_t>(LoadLE<std::int32_t>(id.data())) * 65536 +
         LoadLE<std::uint16_t>(id.data() + 4);
}

}  // namespace estampo::testing_support
