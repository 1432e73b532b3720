// Encryption of page data areas and of the password control block: the algorithm's block
// transform with cipher-text-stealing style chaining over a feedback register F that starts as
// one block of 0xFF bytes.
//   full block, encrypt: C = E(P xor F), then F := C xor F
//   full block, decrypt: P = D(C) xor F, then F := C xor F
//   final partial block of n bytes (both directions): T = E(F), output = input xor T[0..n)
// Buffers are processed in place; a buffer of any length is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/storage/file/crypto_algorithm.h"

namespace estampo {

// A cipher context (password key and key schedule) reusable for many buffers.
class ABSPageCipher {
 public:
  // Throws std::invalid_argument for a value outside TABSCryptoAlgorithm.
  ABSPageCipher(TABSCryptoAlgorithm algorithm, std::string_view password);

  TABSCryptoAlgorithm Algorithm() const { return algorithm_; }
  void Encrypt(std::uint8_t* buffer, std::size_t size) const;
  void Decrypt(std::uint8_t* buffer, std::size_t size) const;

 private:
  void FinishPartialBlock(std::uint8_t* tail, std::size_t size, std::uint8_t* feedback) const;

  TABSCryptoAlgorithm algorithm_;
  std::unique_ptr<ABSBlockCipher> cipher_;
};

// One-shot forms building a fresh context; they answer false instead of raising.
bool EncryptBuffer(int algorithm, std::uint8_t* buffer, std::size_t size,
                   std::string_view password);
bool DecryptBuffer(int algorithm, std::uint8_t* buffer, std::size_t size,
                   std::string_view password);

}  // namespace estampo
