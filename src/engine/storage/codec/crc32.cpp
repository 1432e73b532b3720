#include "engine/storage/codec/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace estampo {
namespace {

// zlib computes the same reflected CRC with the register inverted on entry and exit, so the
// engine's register is passed and taken back inverted.
std::uint32_t ZlibCrc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc) {
  uLong value = ~crc & 0xFFFFFFFFu;
  while (size > 0) {
    const std::size_t chunk = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
    value = crc32(value, bytes, static_cast<uInt>(chunk));
    bytes += chunk;
    size -= chunk;
  }
  return static_cast<std::uint32_t>(~value & 0xFFFFFFFFu);
}

#if defined(__x86_64__)

// Carry-less multiplication folding: four 128-bit lanes are folded 512 bits forward at a time,
// then into one lane, whose 16 bytes have the same CRC (from register 0) as everything folded
// so far. Constants are x^k mod P for the reflected polynomial 0xEDB88320.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldingCrc32(const std::uint8_t* p,
                                                                    std::size_t size,
                                                                    std::uint32_t crc) {
  const __m128i by4 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
  const __m128i by1 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  auto load = [](const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; p += 64, size -= 64) {
    x0 = Fold(x0, by4, load(p));
    x1 = Fold(x1, by4, load(p + 16));
    x2 = Fold(x2, by4, load(p + 32));
    x3 = Fold(x3, by4, load(p + 48));
  }
  x0 = Fold(x0, by1, x1);
  x0 = Fold(x0, by1, x2);
  x0 = Fold(x0, by1, x3);
  for (; size >= 16; p += 16, size -= 16) x0 = Fold(x0, by1, load(p));
  std::uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x0);
  return ZlibCrc32(p, size, ZlibCrc32(folded, sizeof folded, 0));
}

bool HasCarryLessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

std::uint32_t ABSCrc32(const void* data, std::size_t size, std::uint32_t crc) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
#if defined(__x86_64__)
  if (size >= 64 && HasCarryLessMultiply()) return FoldingCrc32(bytes, size, crc);
#endif
  return ZlibCrc32(bytes, size, crc);
}

}  // namespace estampo
