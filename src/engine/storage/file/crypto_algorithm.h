// The page ciphers of the engine: the eight TABSCryptoAlgorithm values, the password record, the
// key each algorithm derives from a password, and the raw block transforms.
//
// Key rule: the algorithm's RIPEMD digest (128 or 256 bits) of the password's Windows-1252
// bytes, cut to the cipher's key size; triple DES takes a 24-byte key of which the digest fills
// 16 bytes and zeros the rest. Triple DES works on a 24-byte block of three DES blocks, with the
// 32-bit words at block offsets 4 and 8 exchanged between its three passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace estampo {

enum TABSCryptoAlgorithm : std::uint8_t {
  craRijndael_128 = 0,
  craRijndael_256 = 1,
  craDES_Single = 2,
  craDES_Triple = 3,
  craBlowfish = 4,
  craTwofish_128 = 5,
  craTwofish_256 = 6,
  craSquare = 7,
};

inline constexpr int kCryptoAlgorithmCount = 8;

bool IsValidCryptoAlgorithm(int value);
// The enumeration name ("craRijndael_128" ...); "" for a value outside the enumeration.
std::string_view CryptoAlgorithmName(int value);
bool CryptoAlgorithmFromName(std::string_view name, TABSCryptoAlgorithm& algorithm);

// A database password (UTF-8 text inside the program) and the algorithm it is used with.
struct TABSPassword {
  std::string Password;
  TABSCryptoAlgorithm CryptoAlgorithm = craRijndael_128;
};

std::vector<std::uint8_t> RipeMd128(std::string_view bytes);
std::vector<std::uint8_t> RipeMd256(std::string_view bytes);

// The cipher key of an algorithm for a password (see the key rule above).
std::vector<std::uint8_t> PasswordKey(TABSCryptoAlgorithm algorithm, std::string_view password);

// One block transform with its key schedule, processing blocks in place.
class ABSBlockCipher {
 public:
  virtual ~ABSBlockCipher() = default;
  virtual std::size_t BlockSize() const = 0;
  virtual void EncryptBlock(std::uint8_t* block) const = 0;
  // Decrypts `count` consecutive blocks independently.
  virtual void DecryptBlocks(std::uint8_t* blocks, std::size_t count) const = 0;
  // Undoes the page chaining over `count` full blocks in place: P = D(C) xor F, then F := F xor C,
  // with the feedback register F (one block) carried in and out.
  virtual void DecryptChained(std::uint8_t* blocks, std::size_t count,
                              std::uint8_t* feedback) const;
};

// The block transform of an algorithm keyed with exactly the key bytes given (which must have
// the algorithm's key size: 16 or 32 for the Rijndael and Twofish values, 8 for single DES, 24
// for triple DES, 4 to 56 for Blowfish (32 from a password), 16 for Square). Throws
// std::invalid_argument otherwise. AES runs on the processor's vector AES instructions when it
// has them.
std::unique_ptr<ABSBlockCipher> MakeBlockCipher(TABSCryptoAlgorithm algorithm,
                                                const std::vector<std::uint8_t>& key);

}  // namespace estampo
