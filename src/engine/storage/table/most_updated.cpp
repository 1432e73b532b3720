/*
 * Serialises and parses the most-updated counters in the order the header gives, through the byte
 * stream's writer and reader. Any read past the end of the content raises 20164 through the
 * reader's callback, as do the size and count checks.
 */
#include "engine/storage/table/most_updated.h"

#include "engine/base/abs_exception.h"
#include "engine/base/byte_stream.h"

namespace estampo {
namespace {

[[noreturn]] void RaiseInvalid() { throw EABSException(20164, "Invalid table header data"); }

}  // namespace

std::vector<std::uint8_t> WriteMostUpdated(const TABSMostUpdated& counters) {
  ByteWriter out;
  out.Put<std::int32_t>(static_cast<std::int32_t>(counters.FLastAutoincValues.size()));
  for (std::int64_t value : counters.FLastAutoincValues) out.Put<std::int64_t>(value);
  out.Put<std::int32_t>(counters.FTableState);
  out.Put<std::int32_t>(counters.FRecordCount);
  return std::move(out.Bytes());
}

TABSMostUpdated ReadMostUpdated(std::span<const std::uint8_t> content, int fieldCount) {
  // For fieldCount 3 the bound is (3 x 8 + 8) x 4 = 128 bytes; a negative field count counts as 0,
  // giving 32.
  const std::size_t bufferSize = (std::size_t(fieldCount < 0 ? 0 : fieldCount) * 8 + 8) * 4;
  if (content.size() > bufferSize) RaiseInvalid();
  ByteReader in(content, [](std::size_t, std::size_t) { RaiseInvalid(); });
  const std::int32_t count = in.Get<std::int32_t>();
  // The count is checked against the bytes left before resizing, so a huge count fails here rather
  // than sizing the vector.
  if (count < 0 || std::size_t(count) * 8 > in.Remaining()) RaiseInvalid();
  TABSMostUpdated counters;
  counters.FLastAutoincValues.resize(count);
  for (std::int64_t& value : counters.FLastAutoincValues) value = in.Get<std::int64_t>();
  counters.FTableState = in.Get<std::int32_t>();
  counters.FRecordCount = in.Get<std::int32_t>();
  return counters;
}

}  // namespace estampo
