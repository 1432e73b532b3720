/*
 * Carries out the chained page encryption on top of an ABSBlockCipher keyed from the password.
 * Encrypt and Decrypt each start a fresh 0xFF feedback register, so every buffer is ciphered on
 * its own and equal inputs give equal outputs. Both run over the full blocks first and then pass
 * the leftover bytes to FinishPartialBlock, which XORs them with the encrypted register.
 */
#include "engine/storage/file/page_cipher.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace estampo {
namespace {

// The 24-byte triple-DES block is the largest of any algorithm; it sizes the stack registers.
constexpr std::size_t kMaxBlock = 24;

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
  // Handles sizes that are not multiples of 8, which occur only for the partial tail.
  for (; i < size; ++i) target[i] ^= source[i];
}

}  // namespace

ABSPageCipher::ABSPageCipher(TABSCryptoAlgorithm algorithm, std::string_view password)
    : algorithm_(algorithm) {
  // A value cast from an integer may lie outside the enumeration. MakeBlockCipher can also throw
  // for a key of the wrong size.
  if (!IsValidCryptoAlgorithm(algorithm)) throw std::invalid_argument("unknown crypto algorithm");
  cipher_ = MakeBlockCipher(algorithm, PasswordKey(algorithm, password));
}

void ABSPageCipher::FinishPartialBlock(std::uint8_t* tail, std::size_t size,
                                       std::uint8_t* feedback) const {
  if (size == 0) return;
  std::uint8_t stream[kMaxBlock];
  // Works on a copy, so the tail keystream leaves the register unchanged and encrypting and
  // decrypting XOR with the same bytes.
  std::copy_n(feedback, cipher_->BlockSize(), stream);
  cipher_->EncryptBlock(stream);
  Xor(tail, stream, size);
}

void ABSPageCipher::Encrypt(std::uint8_t* buffer, std::size_t size) const {
  const std::size_t block = cipher_->BlockSize();
  std::uint8_t feedback[kMaxBlock];
  std::fill_n(feedback, block, 0xFF);
  // With a 16-byte block, 100 bytes give 6 full blocks and a 4-byte tail. With triple DES they
  // give 4 blocks and a 4-byte tail. A size of 0 changes nothing.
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
  std::uint8_t feedback[kMaxBlock];
  std::fill_n(feedback, block, 0xFF);
  const std::size_t full = size / block;
  // DecryptChained leaves F in the same state that Encrypt reached, so the tail keystream matches
  // the one used when encrypting.
  cipher_->DecryptChained(buffer, full, feedback);
  FinishPartialBlock(buffer + full * block, size - full * block, feedback);
}

bool EncryptBuffer(int algorithm, std::uint8_t* buffer, std::size_t size,
                   std::string_view password) {
  // Failures, including exceptions from building the context, become false. A failed construction
  // leaves the buffer unchanged.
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
