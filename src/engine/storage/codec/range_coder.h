// Byte-oriented range coder for frequency-based models. The encoder narrows a 32-bit range by
// (cumulative frequency, frequency, total) triples with totals of at most 2^16 and propagates
// carries through pending 0xFF bytes, so the output is exact. The decoder consumes exactly the
// bytes the encoder produced; reading past the end of its input yields zero bytes and marks the
// decoder as overrun, which the caller treats as a truncated stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace estampo {

class RangeEncoder {
 public:
  // Largest total a single coding step accepts.
  static constexpr std::uint32_t kMaxTotal = 1u << 16;

  // Appends the coded bytes to `out`.
  explicit RangeEncoder(std::vector<std::uint8_t>& out) : out_(out) {}

  // Codes the interval [cum, cum + freq) of `total`; requires freq >= 1, cum + freq <= total and
  // total <= kMaxTotal.
  void Encode(std::uint32_t cum, std::uint32_t freq, std::uint32_t total);
  // Same with total = 2^bits (bits <= 16).
  void EncodeShift(std::uint32_t cum, std::uint32_t freq, int bits);
  // Writes the last bytes; the encoder must not be used afterwards.
  void Finish();

 private:
  void Normalize();
  void ShiftLow();
  void Put(std::uint8_t byte);

  std::vector<std::uint8_t>& out_;
  std::uint64_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint8_t cache_ = 0;
  std::uint64_t pending_ = 1;  // the cached byte plus the 0xFF bytes waiting for a carry
  bool leading_ = true;        // the first byte is always zero and is not stored
};

class RangeDecoder {
 public:
  explicit RangeDecoder(std::span<const std::uint8_t> in);

  // Returns the frequency slot [0, total) the next symbol falls into; follow with Decode().
  std::uint32_t GetFreq(std::uint32_t total);
  std::uint32_t GetFreqShift(int bits);
  // Removes the interval chosen from the slot returned by GetFreq / GetFreqShift.
  void Decode(std::uint32_t cum, std::uint32_t freq);

  bool overrun() const { return overrun_; }
  std::size_t consumed() const { return pos_; }

 private:
  std::uint8_t Next();

  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::uint32_t code_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  bool overrun_ = false;
};

}  // namespace estampo
