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

// The same folding on 512-bit registers: four of them fold 256 bytes forward at a time, then
// into one register, whose four lanes fold into one as above. (Zero-masked broadcasts and
// extracts: the plain forms start from an undefined register that GCC 12 reports as
// uninitialised.)
#define WIDE_CLMUL __attribute__((target("pclmul,sse4.1,avx2,avx512f,avx512vl,vpclmulqdq")))

WIDE_CLMUL inline __m512i WideFold(__m512i x, __m512i k, __m512i next) {
  const __m512i low = _mm512_clmulepi64_epi128(x, k, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(low, high, next, 0x96);  // low ^ high ^ next
}

WIDE_CLMUL std::uint32_t WideFoldingCrc32(const std::uint8_t* p, std::size_t size,
                                          std::uint32_t crc) {
  const __m512i by16 =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_set_epi64x(0x1322d1430LL, 0x11542778aLL));
  const __m512i by4 =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL));
  const __m128i by1 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i x1 = _mm512_loadu_si512(p + 64);
  __m512i x2 = _mm512_loadu_si512(p + 128);
  __m512i x3 = _mm512_loadu_si512(p + 192);
  p += 256;
  size -= 256;
  for (; size >= 256; p += 256, size -= 256) {
    x0 = WideFold(x0, by16, _mm512_loadu_si512(p));
    x1 = WideFold(x1, by16, _mm512_loadu_si512(p + 64));
    x2 = WideFold(x2, by16, _mm512_loadu_si512(p + 128));
    x3 = WideFold(x3, by16, _mm512_loadu_si512(p + 192));
  }
  x1 = WideFold(x0, by4, x1);
  x2 = WideFold(x1, by4, x2);
  x3 = WideFold(x2, by4, x3);
  for (; size >= 64; p += 64, size -= 64) x3 = WideFold(x3, by4, _mm512_loadu_si512(p));
  __m128i x = _mm512_maskz_extracti32x4_epi32(0xF, x3, 0);
  x = Fold(x, by1, _mm512_maskz_extracti32x4_epi32(0xF, x3, 1));
  x = Fold(x, by1, _mm512_maskz_extracti32x4_epi32(0xF, x3, 2));
  x = Fold(x, by1, _mm512_maskz_extracti32x4_epi32(0xF, x3, 3));
  for (; size >= 16; p += 16, size -= 16) {
    x = Fold(x, by1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  std::uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
  return ZlibCrc32(p, size, ZlibCrc32(folded, sizeof folded, 0));
}

bool HasCarryLessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

bool HasWideCarryLessMultiply() {
  static const bool has = HasCarryLessMultiply() && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("vpclmulqdq");
  return has;
}

#endif

}  // namespace

std::uint32_t ABSCrc32(const void* data, std::size_t size, std::uint32_t crc) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
#if defined(__x86_64__)
  if (size >= 256 && HasWideCarryLessMultiply()) return WideFoldingCrc32(bytes, size, crc);
  if (size >= 64 && HasCarryLessMultiply()) return FoldingCrc32(bytes, size, crc);
#endif
  return ZlibCrc32(bytes, size, crc);
}

}  // namespace estampo
