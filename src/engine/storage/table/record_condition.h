// TABSRecordCondition: a test of one record, given as its memory-layout buffer. The layer that
// parses search expressions supplies it to the table's Locate, so that table storage needs no
// expression parser of its own.
#pragma once

#include <cstdint>
#include <span>

namespace estampo {

class TABSRecordCondition {
 public:
  virtual ~TABSRecordCondition() = default;
  virtual bool Matches(std::span<const std::uint8_t> record) = 0;
};

}  // namespace estampo
