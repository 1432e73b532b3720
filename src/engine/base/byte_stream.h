// Sequential little-endian writing and bounds-checked reading of byte buffers, for the streams
// the storage layer writes (table definitions, blob headers). A read past the end raises the
// reader's error through the handler it was given, so a short or damaged stream never reads
// outside its buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/little_endian.h"

namespace estampo {

class ByteWriter {
 public:
  template <class T>
  void Put(T value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    StoreLE<T>(bytes_.data() + at, value);
  }
  void PutBytes(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void PutBytes(const std::string& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class ByteReader {
 public:
  // `onShort` is called with the position and the byte count that did not fit; it must throw.
  ByteReader(std::span<const std::uint8_t> bytes,
             std::function<void(std::size_t, std::size_t)> onShort)
      : bytes_(bytes), onShort_(std::move(onShort)) {}

  template <class T>
  T Get() {
    Need(sizeof(T));
    const T value = LoadLE<T>(bytes_.data() + position_);
    position_ += sizeof(T);
    return value;
  }
  std::span<const std::uint8_t> GetBytes(std::size_t count) {
    Need(count);
    std::span<const std::uint8_t> out = bytes_.subspan(position_, count);
    position_ += count;
    return out;
  }
  std::string GetString(std::size_t count) {
    std::span<const std::uint8_t> raw = GetBytes(count);
    return std::string(raw.begin(), raw.end());
  }
  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return bytes_.size() - position_; }

 private:
  void Need(std::size_t count) {
    if (count > Remaining()) onShort_(position_, count);
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::function<void(std::size_t, std::size_t)> onShort_;
};

}  // namespace estampo
