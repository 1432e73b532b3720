// The content of a table's most-updated file: the field count N (i32), N last autoincrement
// values (i64, 0 for fields without autoincrement), the table state (i32, advanced by every
// record change) and the record count (i32, the low 32 bits of the count). Readers size their
// buffer (N x 8 + 8) x 4 bytes; content that is larger, shorter than its count says or has a
// negative count raises "Invalid table header data" (20164).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace estampo {

struct TABSMostUpdated {
  std::vector<std::int64_t> FLastAutoincValues;  // one per field
  std::int32_t FTableState = 0;
  std::int32_t FRecordCount = 0;

  bool operator==(const TABSMostUpdated&) const = default;
};

std::vector<std::uint8_t> WriteMostUpdated(const TABSMostUpdated& counters);

// `fieldCount` is the table's field count, which sizes the buffer the content must fit.
TABSMostUpdated ReadMostUpdated(std::span<const std::uint8_t> content, int fieldCount);

}  // namespace estampo
