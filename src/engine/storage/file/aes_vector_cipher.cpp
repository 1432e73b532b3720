#include "engine/storage/file/aes_vector_cipher.h"

#include <cassert>
#include <stdexcept>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace estampo {

#if defined(__x86_64__)
namespace {

// Everything below runs only once the processor has been found to have these instructions.
#define VECTOR_AES __attribute__((target("aes,avx2,avx512f,avx512bw,avx512vl,vaes")))

constexpr int kMaxRounds = 14;

// The zero-masked forms of broadcast and extract: the plain forms start from an undefined
// register, which GCC 12 reports as used uninitialised.
VECTOR_AES inline __m512i Broadcast(__m128i x) { return _mm512_maskz_broadcast_i32x4(0xFFFF, x); }

// The vector AES flag is read from the processor itself (not every compiler's feature test
// knows it); the others also tell whether the system saves the 512-bit registers.
bool HasVectorAes() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool vaes = __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (c & (1u << 9)) != 0;
    return vaes && __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  }();
  return has;
}

// --- key schedule (FIPS-197 key expansion through the key-generation assist instruction)

VECTOR_AES inline __m128i ExpandStep(__m128i key, __m128i assist) {
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  return _mm_xor_si128(key, assist);
}

template <int Rcon>
VECTOR_AES inline __m128i Next128(__m128i key) {
  return ExpandStep(key, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(key, Rcon), 0xFF));
}

// A 32-byte key alternates two steps: with the round constant on the previous key's last word
// rotated and substituted, and with that word only substituted.
template <int Rcon>
VECTOR_AES inline __m128i Next256Even(__m128i twoBack, __m128i previous) {
  return ExpandStep(twoBack, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(previous, Rcon), 0xFF));
}

VECTOR_AES inline __m128i Next256Odd(__m128i twoBack, __m128i previous) {
  return ExpandStep(twoBack, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(previous, 0), 0xAA));
}

VECTOR_AES void Expand128(const std::uint8_t* key, __m128i* k) {
  k[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  k[1] = Next128<0x01>(k[0]);
  k[2] = Next128<0x02>(k[1]);
  k[3] = Next128<0x04>(k[2]);
  k[4] = Next128<0x08>(k[3]);
  k[5] = Next128<0x10>(k[4]);
  k[6] = Next128<0x20>(k[5]);
  k[7] = Next128<0x40>(k[6]);
  k[8] = Next128<0x80>(k[7]);
  k[9] = Next128<0x1B>(k[8]);
  k[10] = Next128<0x36>(k[9]);
}

VECTOR_AES void Expand256(const std::uint8_t* key, __m128i* k) {
  k[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  k[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
  k[2] = Next256Even<0x01>(k[0], k[1]);
  k[3] = Next256Odd(k[1], k[2]);
  k[4] = Next256Even<0x02>(k[2], k[3]);
  k[5] = Next256Odd(k[3], k[4]);
  k[6] = Next256Even<0x04>(k[4], k[5]);
  k[7] = Next256Odd(k[5], k[6]);
  k[8] = Next256Even<0x08>(k[6], k[7]);
  k[9] = Next256Odd(k[7], k[8]);
  k[10] = Next256Even<0x10>(k[8], k[9]);
  k[11] = Next256Odd(k[9], k[10]);
  k[12] = Next256Even<0x20>(k[10], k[11]);
  k[13] = Next256Odd(k[11], k[12]);
  k[14] = Next256Even<0x40>(k[12], k[13]);
}

// The round keys of the equivalent inverse cipher: in reverse order, the inner ones through
// InvMixColumns.
VECTOR_AES void InvertSchedule(const __m128i* encryption, int rounds, __m128i* decryption) {
  decryption[0] = encryption[rounds];
  for (int r = 1; r < rounds; ++r) decryption[r] = _mm_aesimc_si128(encryption[rounds - r]);
  decryption[rounds] = encryption[0];
}

// --- block transforms

template <int Rounds>
VECTOR_AES inline __m128i EncryptOne(__m128i x, const __m128i* k) {
  x = _mm_xor_si128(x, k[0]);
  for (int r = 1; r < Rounds; ++r) x = _mm_aesenc_si128(x, k[r]);
  return _mm_aesenclast_si128(x, k[Rounds]);
}

// k: the round keys of the equivalent inverse cipher.
template <int Rounds>
VECTOR_AES inline __m128i DecryptOne(__m128i x, const __m128i* k) {
  x = _mm_xor_si128(x, k[0]);
  for (int r = 1; r < Rounds; ++r) x = _mm_aesdec_si128(x, k[r]);
  return _mm_aesdeclast_si128(x, k[Rounds]);
}

// N registers of four blocks each, round by round so that the instructions overlap.
template <int Rounds, int N>
VECTOR_AES inline void DecryptWide(__m512i (&x)[N], const __m512i* k) {
  for (__m512i& v : x) v = _mm512_xor_si512(v, k[0]);
  for (int r = 1; r < Rounds; ++r) {
    for (__m512i& v : x) v = _mm512_aesdec_epi128(v, k[r]);
  }
  for (__m512i& v : x) v = _mm512_aesdeclast_epi128(v, k[Rounds]);
}

// The feedback register of each of the four blocks c0..c3 of c when f is the first one's:
// f, f^c0, f^c0^c1, f^c0^c1^c2 (a prefix xor across the 128-bit lanes).
VECTOR_AES inline __m512i FeedbackOf(__m128i f, __m512i c) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i prefix = _mm512_maskz_alignr_epi64(0xFF, c, zero, 6);  // 0, c0, c1, c2
  prefix =
      _mm512_xor_si512(prefix, _mm512_maskz_alignr_epi64(0xFF, prefix, zero, 6));  // + 0, 0, c0, c1
  prefix =
      _mm512_xor_si512(prefix, _mm512_maskz_alignr_epi64(0xFF, prefix, zero, 4));  // + 0, 0, 0, c0
  return _mm512_xor_si512(prefix, Broadcast(f));
}

VECTOR_AES inline __m128i XorOfBlocks(__m512i c) {
  const __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, c, 0),
                                        _mm512_maskz_extracti64x4_epi64(0xF, c, 1));
  return _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
}

// Decrypts count blocks in place; when Chained, undoes the page chaining as well:
// P = D(C) xor F, then F := F xor C, with F carried in and out through feedback.
template <int Rounds, bool Chained>
VECTOR_AES void DecryptRun(const __m128i* roundKeys, std::uint8_t* data, std::size_t count,
                           std::uint8_t* feedback) {
  __m512i keys[Rounds + 1];
  for (int r = 0; r <= Rounds; ++r) keys[r] = Broadcast(roundKeys[r]);
  __m128i f =
      Chained ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback)) : _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    std::uint8_t* at = data + i * 16;
    __m512i c[4];
    __m512i x[4];
    for (int j = 0; j < 4; ++j) x[j] = c[j] = _mm512_loadu_si512(at + 64 * j);
    DecryptWide<Rounds>(x, keys);
    for (int j = 0; j < 4; ++j) {
      if (Chained) {
        x[j] = _mm512_xor_si512(x[j], FeedbackOf(f, c[j]));
        f = _mm_xor_si128(f, XorOfBlocks(c[j]));
      }
      _mm512_storeu_si512(at + 64 * j, x[j]);
    }
  }
  for (; i + 4 <= count; i += 4) {
    std::uint8_t* at = data + i * 16;
    const __m512i c = _mm512_loadu_si512(at);
    __m512i x[1] = {c};
    DecryptWide<Rounds>(x, keys);
    if (Chained) {
      x[0] = _mm512_xor_si512(x[0], FeedbackOf(f, c));
      f = _mm_xor_si128(f, XorOfBlocks(c));
    }
    _mm512_storeu_si512(at, x[0]);
  }
  for (; i < count; ++i) {
    auto* at = reinterpret_cast<__m128i*>(data + i * 16);
    const __m128i c = _mm_loadu_si128(at);
    __m128i p = DecryptOne<Rounds>(c, roundKeys);
    if (Chained) {
      p = _mm_xor_si128(p, f);
      f = _mm_xor_si128(f, c);
    }
    _mm_storeu_si128(at, p);
  }
  if (Chained) _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), f);
}

class AesVectorCipher final : public ABSBlockCipher {
 public:
  explicit AesVectorCipher(const std::vector<std::uint8_t>& key);

  std::size_t BlockSize() const override { return 16; }
  void EncryptBlock(std::uint8_t* block) const override;
  void DecryptBlocks(std::uint8_t* blocks, std::size_t count) const override;
  void DecryptChained(std::uint8_t* blocks, std::size_t count,
                      std::uint8_t* feedback) const override;

 private:
  int rounds_;
  __m128i encryption_[kMaxRounds + 1];
  __m128i decryption_[kMaxRounds + 1];  // the equivalent inverse cipher's
};

AesVectorCipher::AesVectorCipher(const std::vector<std::uint8_t>& key)
    : rounds_(key.size() == 16 ? 10 : 14) {
  assert(key.size() == 16 || key.size() == 32);
  if (rounds_ == 10) {
    Expand128(key.data(), encryption_);
  } else {
    Expand256(key.data(), encryption_);
  }
  InvertSchedule(encryption_, rounds_, decryption_);
}

VECTOR_AES void AesVectorCipher::EncryptBlock(std::uint8_t* block) const {
  auto* at = reinterpret_cast<__m128i*>(block);
  const __m128i x = _mm_loadu_si128(at);
  _mm_storeu_si128(at,
                   rounds_ == 10 ? EncryptOne<10>(x, encryption_) : EncryptOne<14>(x, encryption_));
}

void AesVectorCipher::DecryptBlocks(std::uint8_t* blocks, std::size_t count) const {
  if (rounds_ == 10) {
    DecryptRun<10, false>(decryption_, blocks, count, nullptr);
  } else {
    DecryptRun<14, false>(decryption_, blocks, count, nullptr);
  }
}

void AesVectorCipher::DecryptChained(std::uint8_t* blocks, std::size_t count,
                                     std::uint8_t* feedback) const {
  if (rounds_ == 10) {
    DecryptRun<10, true>(decryption_, blocks, count, feedback);
  } else {
    DecryptRun<14, true>(decryption_, blocks, count, feedback);
  }
}

}  // namespace

std::unique_ptr<ABSBlockCipher> MakeAesVectorCipher(const std::vector<std::uint8_t>& key) {
  if (key.size() != 16 && key.size() != 32) throw std::invalid_argument("wrong AES key size");
  if (!HasVectorAes()) return nullptr;
  return std::make_unique<AesVectorCipher>(key);
}

#else

std::unique_ptr<ABSBlockCipher> MakeAesVectorCipher(const std::vector<std::uint8_t>& key) {
  if (key.size() != 16 && key.size() != 32) throw std::invalid_argument("wrong AES key size");
  return nullptr;
}

#endif

}  // namespace estampo
