/*
 * Puts Crypto++ ciphers (and the vector AES when the processor allows it) behind ABSBlockCipher,
 * chosen by the engine's algorithm enumeration, and derives keys from passwords with RIPEMD
 * digests. MakeBlockCipher checks the key length for the algorithm before building anything. The
 * shared DecryptChained decrypts in chunks through each cipher's DecryptBlocks and then undoes the
 * chaining with CombineBlocks. The name table maps enumeration values to names and back by index.
 */
#include "engine/storage/file/crypto_algorithm.h"

#include <crypto++/blowfish.h>
#include <crypto++/des.h>
#include <crypto++/rijndael.h>
#include <crypto++/ripemd.h>
#include <crypto++/square.h>
#include <crypto++/twofish.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "engine/storage/file/aes_vector_cipher.h"
#include "platform/text_encoding.h"

namespace estampo {
namespace {

// A name's index is its enumeration value: CryptoAlgorithmFromName casts the index straight to
// TABSCryptoAlgorithm.
constexpr std::array<std::string_view, kCryptoAlgorithmCount> kNames = {
    "craRijndael_128", "craRijndael_256", "craDES_Single",  "craDES_Triple",
    "craBlowfish",     "craTwofish_128",  "craTwofish_256", "craSquare"};

// The largest block any cipher here reports (triple DES); it sizes the feedback and cipher-text
// buffers in DecryptChained.
constexpr std::size_t kMaxBlock = 24;
// Cipher text is decrypted in chunks so that independent block decryptions can be pipelined.
constexpr std::size_t kChunkBlocks = 64;

// P = D(C) xor F, then F := F xor C, for `count` blocks of Words 64-bit words whose D(C) is
// already in `data`; the block size is fixed at compile time so the loop stays in registers.
template <std::size_t Words>
void CombineBlocks(std::uint8_t* data, const std::uint8_t* cipherText, std::size_t count,
                   std::uint64_t* feedback) {
  std::uint64_t f[Words];
  // Works on a local copy of the feedback, which is written back once after all blocks.
  std::copy_n(feedback, Words, f);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t w = 0; w < Words; ++w) {
      // Byte offset of word w of block i: with Words 2, block 3's word 1 starts at byte 56.
      const std::size_t at = (i * Words + w) * 8;
      std::uint64_t plain;
      std::uint64_t cipher;
      std::memcpy(&plain, data + at, 8);
      std::memcpy(&cipher, cipherText + at, 8);
      // The plain text takes F before this block's cipher text is folded in, so block 1 is D(C1)
      // xor F0 xor C0.
      plain ^= f[w];
      f[w] ^= cipher;
      std::memcpy(data + at, &plain, 8);
    }
  }
  std::copy_n(f, Words, feedback);
}

// Hashes the bytes in one call; the digest is Hash::DIGESTSIZE bytes, 16 for RIPEMD-128 and 32 for
// RIPEMD-256.
template <class Hash>
std::vector<std::uint8_t> Digest(std::string_view bytes) {
  std::vector<std::uint8_t> digest(Hash::DIGESTSIZE);
  Hash().CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                         bytes.size());
  return digest;
}

// A Crypto++ block cipher behind the engine's interface.
template <class Cipher>
class LibraryBlockCipher final : public ABSBlockCipher {
 public:
  // Both key schedules are built once, here.
  explicit LibraryBlockCipher(const std::vector<std::uint8_t>& key)
      : encryption_(key.data(), key.size()), decryption_(key.data(), key.size()) {}
  std::size_t BlockSize() const override { return Cipher::BLOCKSIZE; }
  void EncryptBlock(std::uint8_t* block) const override { encryption_.ProcessBlock(block); }
  void DecryptBlocks(std::uint8_t* blocks, std::size_t count) const override {
    // Decrypts the whole run in place in one call, so the library may work on several blocks at a
    // time; the length is in bytes.
    decryption_.AdvancedProcessBlocks(blocks, nullptr, blocks, count * Cipher::BLOCKSIZE, 0);
  }

 private:
  typename Cipher::Encryption encryption_;
  typename Cipher::Decryption decryption_;
};

// Triple DES on a 24-byte block: three passes over the three 8-byte sub-blocks, the words at
// offsets 4 and 8 exchanged between passes.
class TripleDesBlockCipher final : public ABSBlockCipher {
 public:
  // The 24-byte key holds three DES keys, at offsets 0, 8 and 16.
  explicit TripleDesBlockCipher(const std::vector<std::uint8_t>& key)
      : encrypt1_(key.data(), 8),
        decrypt1_(key.data(), 8),
        encrypt2_(key.data() + 8, 8),
        decrypt2_(key.data() + 8, 8),
        encrypt3_(key.data() + 16, 8),
        decrypt3_(key.data() + 16, 8) {}
  std::size_t BlockSize() const override { return 24; }
  // Encrypt with key 1, decrypt with key 2, encrypt with key 3, each pass over the three
  // sub-blocks on their own.
  void EncryptBlock(std::uint8_t* block) const override {
    Pass(encrypt1_, block);
    ExchangeWords(block);
    Pass(decrypt2_, block);
    ExchangeWords(block);
    Pass(encrypt3_, block);
  }
  void DecryptBlocks(std::uint8_t* blocks, std::size_t count) const override {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t* block = blocks + i * 24;
      // The exact reverse of EncryptBlock; the exchange undoes itself, so the same swap sits
      // between the passes.
      Pass(decrypt3_, block);
      ExchangeWords(block);
      Pass(encrypt2_, block);
      ExchangeWords(block);
      Pass(decrypt1_, block);
    }
  }

 private:
  static void Pass(const CryptoPP::BlockTransformation& des, std::uint8_t* block) {
    for (int sub = 0; sub < 3; ++sub) des.ProcessBlock(block + 8 * sub);
  }
  static void ExchangeWords(std::uint8_t* block) {
    // Swaps bytes 4..7 of sub-block 0 with bytes 0..3 of sub-block 1, so the sub-blocks mix
    // between passes.
    std::uint8_t word[4];
    std::memcpy(word, block + 4, 4);
    std::memcpy(block + 4, block + 8, 4);
    std::memcpy(block + 8, word, 4);
  }

  CryptoPP::DES::Encryption encrypt1_;
  CryptoPP::DES::Decryption decrypt1_;
  CryptoPP::DES::Encryption encrypt2_;
  CryptoPP::DES::Decryption decrypt2_;
  CryptoPP::DES::Encryption encrypt3_;
  CryptoPP::DES::Decryption decrypt3_;
};

// The key lengths MakeBlockCipher accepts. Rijndael and Twofish take 16 or 32 bytes under either
// name, so craRijndael_128 with a 32-byte key passes.
bool KeySizeFits(TABSCryptoAlgorithm algorithm, std::size_t size) {
  switch (algorithm) {
    case craRijndael_128:
    case craRijndael_256:
    case craTwofish_128:
    case craTwofish_256:
      return size == 16 || size == 32;
    case craDES_Single:
      return size == 8;
    case craDES_Triple:
      return size == 24;
    case craBlowfish:
      return size >= 4 && size <= 56;
    case craSquare:
      return size == 16;
  }
  // Reached only for a value outside the enumeration.
  return false;
}

}  // namespace

void ABSBlockCipher::DecryptChained(std::uint8_t* blocks, std::size_t count,
                                    std::uint8_t* feedback) const {
  const std::size_t block = BlockSize();
  const std::size_t words = block / 8;  // every block size is a multiple of 8
  std::uint64_t f[kMaxBlock / 8];
  // Only `block` bytes of f are used: one word for 8-byte blocks, three for 24-byte ones.
  std::memcpy(f, feedback, block);
  std::uint8_t cipherText[kChunkBlocks * kMaxBlock];
  for (std::size_t first = 0; first < count; first += kChunkBlocks) {
    // Up to 64 blocks at a time: 150 blocks go as 64, 64 and 22.
    const std::size_t chunk = std::min(kChunkBlocks, count - first);
    std::uint8_t* data = blocks + first * block;
    // The cipher text is kept before DecryptBlocks overwrites it, because CombineBlocks needs it
    // to advance the feedback.
    std::copy_n(data, chunk * block, cipherText);
    DecryptBlocks(data, chunk);
    switch (words) {
      case 1:
        CombineBlocks<1>(data, cipherText, chunk, f);
        break;
      case 2:
        CombineBlocks<2>(data, cipherText, chunk, f);
        break;
      default:
        CombineBlocks<3>(data, cipherText, chunk, f);
        break;
    }
  }
  // Writes the feedback back so that a later call carries on the same chain.
  std::memcpy(feedback, f, block);
}

bool IsValidCryptoAlgorithm(int value) { return value >= 0 && value < kCryptoAlgorithmCount; }

std::string_view CryptoAlgorithmName(int value) {
  // An out-of-range value gets the empty name.
  return IsValidCryptoAlgorithm(value) ? kNames[static_cast<std::size_t>(value)] : "";
}

// An exact, case-sensitive match; `algorithm` is left untouched when nothing matches.
bool CryptoAlgorithmFromName(std::string_view name, TABSCryptoAlgorithm& algorithm) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      algorithm = static_cast<TABSCryptoAlgorithm>(i);
      return true;
    }
  }
  return false;
}

std::vector<std::uint8_t> RipeMd128(std::string_view bytes) {
  return Digest<CryptoPP::RIPEMD128>(bytes);
}

std::vector<std::uint8_t> RipeMd256(std::string_view bytes) {
  return Digest<CryptoPP::RIPEMD256>(bytes);
}

std::vector<std::uint8_t> PasswordKey(TABSCryptoAlgorithm algorithm, std::string_view password) {
  // The password is hashed as its Windows-1252 bytes, not its UTF-8 ones.
  const std::string bytes = Utf8ToWindows1252(password);
  switch (algorithm) {
    case craRijndael_128:
    case craTwofish_128:
    case craSquare:
      // 16-byte digest for the 16-byte-key algorithms; the 32-byte one for the others, and for
      // Blowfish 32 bytes falls in its 4..56 range.
      return RipeMd128(bytes);
    case craRijndael_256:
    case craTwofish_256:
    case craBlowfish:
      return RipeMd256(bytes);
    case craDES_Single: {
      std::vector<std::uint8_t> key = RipeMd128(bytes);
      // Single DES keeps the first 8 of the 16 digest bytes.
      key.resize(8);
      return key;
    }
    case craDES_Triple: {
      // The two first DES keys come from the 16-byte digest.
      std::vector<std::uint8_t> key = RipeMd128(bytes);
      key.resize(24, 0);  // the third DES key is all zeros
      return key;
    }
  }
  throw std::invalid_argument("unknown crypto algorithm");
}

std::unique_ptr<ABSBlockCipher> MakeBlockCipher(TABSCryptoAlgorithm algorithm,
                                                const std::vector<std::uint8_t>& key) {
  // The length is checked first, so each constructor can read its fixed offsets; triple DES reads
  // all 24 bytes.
  if (!KeySizeFits(algorithm, key.size())) throw std::invalid_argument("wrong cipher key size");
  switch (algorithm) {
    case craRijndael_128:
    case craRijndael_256:
      // The vector AES is tried first and answers null without the instructions; both Rijndael
      // names pick their rounds from the key length, not the name.
      if (auto vector = MakeAesVectorCipher(key)) return vector;
      return std::make_unique<LibraryBlockCipher<CryptoPP::Rijndael>>(key);
    case craDES_Single:
      return std::make_unique<LibraryBlockCipher<CryptoPP::DES>>(key);
    case craDES_Triple:
      return std::make_unique<TripleDesBlockCipher>(key);
    case craBlowfish:
      return std::make_unique<LibraryBlockCipher<CryptoPP::Blowfish>>(key);
    case craTwofish_128:
    case craTwofish_256:
      return std::make_unique<LibraryBlockCipher<CryptoPP::Twofish>>(key);
    case craSquare:
      return std::make_unique<LibraryBlockCipher<CryptoPP::Square>>(key);
  }
  throw std::invalid_argument("unknown crypto algorithm");
}

}  // namespace estampo
