#include "engine/storage/codec/range_coder.h"

namespace estampo {

namespace {
// The range is renormalised whenever it drops below this, keeping at least 8 bits of precision
// for a total of 2^16.
constexpr std::uint32_t kTop = 1u << 24;
}  // namespace

void RangeEncoder::Encode(std::uint32_t cum, std::uint32_t freq, std::uint32_t total) {
  range_ /= total;
  low_ += static_cast<std::uint64_t>(cum) * range_;
  range_ *= freq;
  Normalize();
}

void RangeEncoder::EncodeShift(std::uint32_t cum, std::uint32_t freq, int bits) {
  range_ >>= bits;
  low_ += static_cast<std::uint64_t>(cum) * range_;
  range_ *= freq;
  Normalize();
}

void RangeEncoder::Finish() {
  for (int i = 0; i < 5; ++i) ShiftLow();
}

void RangeEncoder::Normalize() {
  while (range_ < kTop) {
    range_ <<= 8;
    ShiftLow();
  }
}

// Emits the top byte of `low_` once no later carry can change it; a run of 0xFF bytes stays
// pending until the carry (or its absence) is known.
void RangeEncoder::ShiftLow() {
  if (low_ < 0xFF000000u || low_ >= (std::uint64_t{1} << 32)) {
    const auto carry = static_cast<std::uint8_t>(low_ >> 32);
    std::uint8_t byte = cache_;
    do {
      Put(static_cast<std::uint8_t>(byte + carry));
      byte = 0xFF;
    } while (--pending_ != 0);
    cache_ = static_cast<std::uint8_t>(low_ >> 24);
  }
  ++pending_;
  low_ = (low_ & 0x00FFFFFFu) << 8;
}

void RangeEncoder::Put(std::uint8_t byte) {
  // The coded value lies in [0, 1), so the byte above the first 32 bits is always zero.
  if (leading_) {
    leading_ = false;
    return;
  }
  out_.push_back(byte);
}

RangeDecoder::RangeDecoder(std::span<const std::uint8_t> in) : in_(in) {
  for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | Next();
}

std::uint32_t RangeDecoder::GetFreq(std::uint32_t total) {
  range_ /= total;
  const std::uint32_t slot = code_ / range_;
  // A damaged stream can point past the total; clamping keeps the model's state valid and the
  // stream's checksum reports the damage.
  return slot < total ? slot : total - 1;
}

std::uint32_t RangeDecoder::GetFreqShift(int bits) {
  range_ >>= bits;
  const std::uint32_t slot = code_ / range_;
  const std::uint32_t total = 1u << bits;
  return slot < total ? slot : total - 1;
}

void RangeDecoder::Decode(std::uint32_t cum, std::uint32_t freq) {
  code_ -= cum * range_;
  range_ *= freq;
  while (range_ < kTop) {
    code_ = (code_ << 8) | Next();
    range_ <<= 8;
  }
}

std::uint8_t RangeDecoder::Next() {
  if (pos_ >= in_.size()) {
    overrun_ = true;
    return 0;
  }
  return in_[pos_++];
}

}  // namespace estampo
