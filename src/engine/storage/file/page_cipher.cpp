#include "engine/storage/file/page_cipher.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace estampo {
namespace {

constexpr std::size_t kMaxBlock = 24;
// Cipher text is decrypted in chunks so that independent block decryptions can be pipelined.
constexpr std::size_t kChunkBlocks = 64;

// Block sizes are multiples of 8, so full blocks are combined a word at a time.
void Xor(std::uint8_t* target, const std::uint8_t* source, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, target + i, 8);
    std::memcpy(&b, source + i, 8);
    a ^= b;
    std::memcpy(target + i, &a, 8);
  }
  for (; i < size; ++i) target[i] ^= source[i];
}

// P = D(C) xor F, then F := F xor C, for `count` blocks of Words 64-bit words whose D(C) is
// already in `data`; the block size is fixed at compile time so the loop stays in registers.
template <std::size_t Words>
void CombineBlocks(std::uint8_t* data, const std::uint8_t* cipherText, std::size_t count,
                   std::uint64_t* feedback) {
  std::uint64_t f[Words];
  std::copy_n(feedback, Words, f);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t w = 0; w < Words; ++w) {
      const std::size_t at = (i * Words + w) * 8;
      std::uint64_t plain;
      std::uint64_t cipher;
      std::memcpy(&plain, data + at, 8);
      std::memcpy(&cipher, cipherText + at, 8);
      plain ^= f[w];
      f[w] ^= cipher;
      std::memcpy(data + at, &plain, 8);
    }
  }
  std::copy_n(f, Words, feedback);
}

}  // namespace

ABSPageCipher::ABSPageCipher(TABSCryptoAlgorithm algorithm, std::string_view password)
    : algorithm_(algorithm) {
  if (!IsValidCryptoAlgorithm(algorithm)) throw std::invalid_argument("unknown crypto algorithm");
  cipher_ = MakeBlockCipher(algorithm, PasswordKey(algorithm, password));
}

void ABSPageCipher::FinishPartialBlock(std::uint8_t* tail, std::size_t size,
                                       std::uint8_t* feedback) const {
  if (size == 0) return;
  std::uint8_t stream[kMaxBlock];
  std::copy_n(feedback, cipher_->BlockSize(), stream);
  cipher_->EncryptBlock(stream);
  Xor(tail, stream, size);
}

void ABSPageCipher::Encrypt(std::uint8_t* buffer, std::size_t size) const {
  const std::size_t block = cipher_->BlockSize();
  std::uint8_t feedback[kMaxBlock];
  std::fill_n(feedback, block, 0xFF);
  const std::size_t full = size / block;
  for (std::size_t i = 0; i < full; ++i) {
    std::uint8_t* data = buffer + i * block;
    Xor(data, feedback, block);
    cipher_->EncryptBlock(data);
    Xor(feedback, data, block);
  }
  FinishPartialBlock(buffer + full * block, size - full * block, feedback);
}

void ABSPageCipher::Decrypt(std::uint8_t* buffer, std::size_t size) const {
  const std::size_t block = cipher_->BlockSize();
  const std::size_t words = block / 8;  // every block size is a multiple of 8
  std::uint64_t feedback[kMaxBlock / 8];
  std::fill_n(feedback, words, ~std::uint64_t{0});
  std::uint8_t cipherText[kChunkBlocks * kMaxBlock];
  const std::size_t full = size / block;
  for (std::size_t first = 0; first < full; first += kChunkBlocks) {
    const std::size_t count = std::min(kChunkBlocks, full - first);
    std::uint8_t* data = buffer + first * block;
    std::copy_n(data, count * block, cipherText);
    cipher_->DecryptBlocks(data, count);
    switch (words) {
      case 1:
        CombineBlocks<1>(data, cipherText, count, feedback);
        break;
      case 2:
        CombineBlocks<2>(data, cipherText, count, feedback);
        break;
      default:
        CombineBlocks<3>(data, cipherText, count, feedback);
        break;
    }
  }
  std::uint8_t register_[kMaxBlock];
  std::memcpy(register_, feedback, block);
  FinishPartialBlock(buffer + full * block, size - full * block, register_);
}

bool EncryptBuffer(int algorithm, std::uint8_t* buffer, std::size_t size,
                   std::string_view password) {
  if (!IsValidCryptoAlgorithm(algorithm)) return false;
  try {
    ABSPageCipher(static_cast<TABSCryptoAlgorithm>(algorithm), password).Encrypt(buffer, size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool DecryptBuffer(int algorithm, std::uint8_t* buffer, std::size_t size,
                   std::string_view password) {
  if (!IsValidCryptoAlgorithm(algorithm)) return false;
  try {
    ABSPageCipher(static_cast<TABSCryptoAlgorithm>(algorithm), password).Decrypt(buffer, size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace estampo
