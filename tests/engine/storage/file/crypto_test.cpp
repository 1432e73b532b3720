/*
 * Checks the storage layer's checksum, password-key derivation, block ciphers and buffer chaining
 * against independent computations and known values. Reference code in the file (a bitwise CRC
 * loop, triple DES assembled from single-DES passes, a chaining loop over the raw block transform)
 * recomputes each result from its definition, so the production code is compared against code it
 * does not share. Block-cipher tests build ciphers directly with MakeBlockCipher and an explicit
 * key. Page-cipher tests go through EncryptBuffer and DecryptBuffer, which take an algorithm
 * number and a password. Algorithm numbers run from 0 to kCryptoAlgorithmCount - 1, and the tests
 * expect 8 and 255 to be rejected.
 */
#include <gtest/gtest.h>

#include <crypto++/des.h>
#include <crypto++/rijndael.h>

#include <string>
#include <vector>

#include "engine/storage/codec/crc32.h"
#include "engine/storage/file/aes_vector_cipher.h"
#include "engine/storage/file/crypto_algorithm.h"
#include "engine/storage/file/page_cipher.h"

namespace estampo {
namespace {

// Reads two hex digits per byte and drops a trailing odd digit, because the loop needs i + 1 <
// size; "abc" gives the single byte 0xAB.
std::vector<std::uint8_t> Hex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Byte i is (i * 31 + seed) truncated to 8 bits, so seed 5 gives 5, 36, 67, and so on; different
// seeds keep same-sized inputs distinct.
std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return bytes;
}

// The definition itself: one table step per byte from the given register.
std::uint32_t ReferenceCrc32(const std::vector<std::uint8_t>& bytes, std::uint32_t crc) {
  // No initial or final inversion is applied, so the register goes in and comes out unchanged in
  // form, and the test requires ABSCrc32 to treat its starting value the same way.
  for (const std::uint8_t byte : bytes) {
    std::uint32_t c = (crc ^ byte) & 0xFF;
    // Runs the eight shift steps that a lookup table would precompute: shift right, and XOR the
    // constant in whenever the bit shifted out was set.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc = c ^ (crc >> 8);
  }
  return crc;
}

TEST(Crc32Test, EveryLengthAndRegisterMatchesTheDefinition) {
  // Lengths around the 16-, 64- and 256-byte steps of the folding paths, and page data areas.
  for (const std::size_t size : {0,   1,   15,  16,  17,  63,  64,  65,  79,   80,   127, 128,
                                 129, 255, 256, 257, 335, 511, 512, 528, 1000, 4056, 8152}) {
    // Four starting registers, including zero and all ones; each register's low byte also seeds
    // the data, so every register sees different input.
    for (const std::uint32_t crc : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
      const std::vector<std::uint8_t> bytes = Pattern(size, static_cast<int>(crc & 0xFF));
      EXPECT_EQ(ABSCrc32(bytes.data(), bytes.size(), crc), ReferenceCrc32(bytes, crc))
          << "size " << size << " register " << crc;
    }
  }
}

TEST(Crc32Test, KnownValuesAndIncrementalUse) {
  EXPECT_EQ(ABSCrc32("abc", 3), 0xCA6598D0u);
  // An empty buffer with the default starting register must give 0.
  EXPECT_EQ(ABSCrc32("", 0), 0u);
  const std::string text = "The quick brown fox jumps over the lazy dog";
  // Feeding the CRC of the first 10 bytes back in as the register for the remaining 33 bytes must
  // equal one call over all 43 bytes, which shows the register carries all state between calls.
  EXPECT_EQ(ABSCrc32(text.data() + 10, text.size() - 10, ABSCrc32(text.data(), 10)),
            ABSCrc32(text.data(), text.size()));
}

TEST(KeyHashTest, RipeMdDigestsOfAbc) {
  // RipeMd128 yields 16 bytes and RipeMd256 yields 32, and both are compared against fixed
  // expected digests of "abc".
  EXPECT_EQ(RipeMd128("abc"), Hex("c14a12199c66e4ba84636b0f69144c77"));
  EXPECT_EQ(RipeMd256("abc"),
            Hex("afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"));
}

TEST(KeyHashTest, PasswordKeysFollowTheAlgorithmsKeyRules) {
  const std::vector<std::uint8_t> md128 = RipeMd128("secret");
  const std::vector<std::uint8_t> md256 = RipeMd256("secret");
  // Each algorithm takes whichever digest fits its key size; Blowfish is given the full 32-byte
  // digest.
  EXPECT_EQ(PasswordKey(craRijndael_128, "secret"), md128);
  EXPECT_EQ(PasswordKey(craRijndael_256, "secret"), md256);
  // Single DES keeps only the first 8 of the 16 digest bytes.
  EXPECT_EQ(PasswordKey(craDES_Single, "secret"),
            std::vector<std::uint8_t>(md128.begin(), md128.begin() + 8));
  // Triple DES needs 24 bytes, so the 16-byte digest is extended with zero bytes rather than
  // hashed again.
  std::vector<std::uint8_t> triple = md128;
  triple.resize(24, 0);
  EXPECT_EQ(PasswordKey(craDES_Triple, "secret"), triple) << "third DES key all zeros";
  EXPECT_EQ(PasswordKey(craBlowfish, "secret"), md256);
  EXPECT_EQ(PasswordKey(craTwofish_128, "secret"), md128);
  EXPECT_EQ(PasswordKey(craTwofish_256, "secret"), md256);
  EXPECT_EQ(PasswordKey(craSquare, "secret"), md128);
  // The password is hashed as its Windows-1252 bytes.
  EXPECT_EQ(PasswordKey(craRijndael_128, "caf\xC3\xA9"), RipeMd128("caf\xE9"));
}

// One known-answer case: an algorithm, its key, one plaintext block and the expected ciphertext,
// all written as hex text.
struct BlockVector {
  TABSCryptoAlgorithm algorithm;
  const char* key;
  const char* plain;
  const char* cipher;
};

TEST(BlockCipherTest, PublishedVectors) {
  const BlockVector vectors[] = {
      {craRijndael_128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {craRijndael_256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      {craDES_Single, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {craBlowfish, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {craBlowfish, "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {craTwofish_128, "00000000000000000000000000000000", "00000000000000000000000000000000",
       "9f589f5cf6122c32b6bfec2f2ae8c35a"},
      {craTwofish_256, "0000000000000000000000000000000000000000000000000000000000000000",
       "00000000000000000000000000000000", "57ff739d4dc92c1bd7fc01700cc8216f"},
      {craSquare, "000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f",
       "7c3491d94994e70f0ec2e7a5ccb5a14f"},
  };
  for (const BlockVector& v : vectors) {
    const auto cipher = MakeBlockCipher(v.algorithm, Hex(v.key));
    std::vector<std::uint8_t> block = Hex(v.plain);
    // The block size must match before anything runs, so a cipher with a different block size
    // fails here instead of reading past the buffer.
    ASSERT_EQ(block.size(), cipher->BlockSize());
    cipher->EncryptBlock(block.data());
    EXPECT_EQ(block, Hex(v.cipher)) << CryptoAlgorithmName(v.algorithm);
    // Decrypting the ciphertext in place must restore the plaintext, so each vector checks both
    // directions.
    cipher->DecryptBlocks(block.data(), 1);
    EXPECT_EQ(block, Hex(v.plain)) << CryptoAlgorithmName(v.algorithm);
  }
}

// Triple DES built here from single DES: three passes over three sub-blocks, with the words at
// offsets 4 and 8 exchanged between passes.
TEST(BlockCipherTest, TripleDesWorksOnA24ByteBlockWithTheWordExchange) {
  // Key bytes 0-7, 8-15 and 16-23 drive the encrypt, decrypt and encrypt passes in that order.
  const std::vector<std::uint8_t> key = Pattern(24, 5);
  std::vector<std::uint8_t> expected = Pattern(24, 9);
  const std::vector<std::uint8_t> plain = expected;
  CryptoPP::DES::Encryption e1(key.data(), 8);
  CryptoPP::DES::Decryption d2(key.data() + 8, 8);
  CryptoPP::DES::Encryption e3(key.data() + 16, 8);
  auto pass = [&](CryptoPP::BlockTransformation& des) {
    for (int sub = 0; sub < 3; ++sub) des.ProcessBlock(expected.data() + 8 * sub);
  };
  // Swaps bytes 4..7 with bytes 8..11, which is the second half of sub-block 0 and the first half
  // of sub-block 1.
  auto exchange = [&] {
    for (int i = 0; i < 4; ++i) std::swap(expected[4 + i], expected[8 + i]);
  };
  pass(e1);
  exchange();
  pass(d2);
  exchange();
  pass(e3);

  const auto cipher = MakeBlockCipher(craDES_Triple, key);
  // The production cipher must report a 24-byte block, reproduce the hand-built result and invert
  // it with DecryptBlocks.
  ASSERT_EQ(cipher->BlockSize(), 24u);
  std::vector<std::uint8_t> block = plain;
  cipher->EncryptBlock(block.data());
  EXPECT_EQ(block, expected);
  cipher->DecryptBlocks(block.data(), 1);
  EXPECT_EQ(block, plain);
}

// The vector-instruction AES against the library's, over block counts that end in each of its
// steps (sixteen blocks, four blocks, single blocks), both key sizes.
TEST(BlockCipherTest, VectorAesAgreesWithTheLibraryAes) {
  for (const std::size_t keySize : {16, 32}) {
    const std::vector<std::uint8_t> key = Pattern(keySize, static_cast<int>(keySize) + 3);
    const auto vector = MakeAesVectorCipher(key);
    // MakeAesVectorCipher answers null on processors without the instructions, and the whole test
    // is then skipped.
    if (!vector) GTEST_SKIP() << "the processor has no vector AES instructions";
    CryptoPP::Rijndael::Encryption encryption(key.data(), key.size());
    CryptoPP::Rijndael::Decryption decryption(key.data(), key.size());
    // Counts 0 through 41 end in every remainder of the 16-block and 4-block steps; for example 41
    // = 2*16 + 2*4 + 1.
    for (std::size_t count = 0; count <= 41; ++count) {
      const std::vector<std::uint8_t> data = Pattern(16 * count, static_cast<int>(count));
      std::vector<std::uint8_t> plain = data;
      std::vector<std::uint8_t> chained = data;
      std::vector<std::uint8_t> expectedPlain = data;
      std::vector<std::uint8_t> expectedChained = data;
      // Expected chained result: each output block is the decrypted block XORed with the feedback
      // f. The feedback starts as 0xFF and then has each ciphertext block XORed into it, so it
      // holds the running XOR of all ciphertext so far.
      std::vector<std::uint8_t> f(16, 0xFF);
      for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* block = &expectedPlain[16 * i];
        decryption.ProcessBlock(block);
        for (std::size_t b = 0; b < 16; ++b) {
          expectedChained[16 * i + b] = block[b] ^ f[b];
          f[b] ^= data[16 * i + b];
        }
      }
      vector->DecryptBlocks(plain.data(), count);
      EXPECT_EQ(plain, expectedPlain) << "key " << keySize << ", " << count << " blocks";
      std::vector<std::uint8_t> feedback(16, 0xFF);
      // DecryptChained updates the feedback in place, so after the call it must equal the
      // accumulated f and the chain state carries over.
      vector->DecryptChained(chained.data(), count, feedback.data());
      EXPECT_EQ(chained, expectedChained) << "key " << keySize << ", " << count << " blocks";
      EXPECT_EQ(feedback, f) << "key " << keySize << ", " << count << " blocks";
    }
    std::vector<std::uint8_t> block = Pattern(16, 77);
    std::vector<std::uint8_t> expected = block;
    encryption.ProcessBlock(expected.data());
    vector->EncryptBlock(block.data());
    EXPECT_EQ(block, expected) << "key " << keySize;
  }
  // A 24-byte key is neither of the two accepted sizes and raises invalid_argument.
  EXPECT_THROW(MakeAesVectorCipher(Pattern(24, 0)), std::invalid_argument);
}

TEST(BlockCipherTest, WrongKeySizesAreRefused) {
  // Key lengths are checked when the cipher is built: single DES needs 8 bytes, Square 16 and
  // triple DES 24.
  EXPECT_THROW(MakeBlockCipher(craDES_Single, Pattern(16, 0)), std::invalid_argument);
  EXPECT_THROW(MakeBlockCipher(craSquare, Pattern(32, 0)), std::invalid_argument);
  EXPECT_THROW(MakeBlockCipher(craDES_Triple, Pattern(16, 0)), std::invalid_argument);
}

// The chaining built from the raw block transform, as the file format defines it.
std::vector<std::uint8_t> ReferenceChain(TABSCryptoAlgorithm algorithm, const std::string& password,
                                         std::vector<std::uint8_t> data) {
  const auto cipher = MakeBlockCipher(algorithm, PasswordKey(algorithm, password));
  const std::size_t b = cipher->BlockSize();
  // The feedback starts as one block of 0xFF. Each full block is XORed with it, encrypted, and
  // then XORed back into it, so the feedback is the running XOR of all ciphertext blocks, not just
  // the last one.
  std::vector<std::uint8_t> f(b, 0xFF);
  std::size_t at = 0;
  for (; at + b <= data.size(); at += b) {
    for (std::size_t i = 0; i < b; ++i) data[at + i] ^= f[i];
    cipher->EncryptBlock(&data[at]);
    for (std::size_t i = 0; i < b; ++i) f[i] ^= data[at + i];
  }
  // A partial tail is not padded. The feedback is encrypted once more and its leading bytes are
  // XORed into the tail, so the output is as long as the input; with 16-byte blocks and 53 bytes,
  // 48 bytes are chained and the last 5 use this keystream.
  if (at < data.size()) {
    std::vector<std::uint8_t> t = f;
    cipher->EncryptBlock(t.data());
    for (std::size_t i = 0; at + i < data.size(); ++i) data[at + i] ^= t[i];
  }
  return data;
}

TEST(PageCipherTest, ChainingMatchesTheReferenceAndRoundTripsForEveryAlgorithm) {
  for (int a = 0; a < kCryptoAlgorithmCount; ++a) {
    const auto algorithm = static_cast<TABSCryptoAlgorithm>(a);
    // The block size comes from a cipher built with the same password key, so the test sizes fit
    // each algorithm.
    const std::size_t block = MakeBlockCipher(algorithm, PasswordKey(algorithm, "pw"))->BlockSize();
    // full blocks only, a partial last block, a buffer shorter than one block, a page data area
    for (const std::size_t size : {block * 3, block * 3 + 5, std::size_t{5}, std::size_t{4056}}) {
      const std::vector<std::uint8_t> plain = Pattern(size, a);
      std::vector<std::uint8_t> buffer = plain;
      ASSERT_TRUE(EncryptBuffer(a, buffer.data(), buffer.size(), "pw"));
      EXPECT_EQ(buffer, ReferenceChain(algorithm, "pw", plain))
          << CryptoAlgorithmName(a) << " size " << size;
      // Rejects a cipher that leaves the data untouched, which would otherwise pass the round
      // trip.
      EXPECT_NE(buffer, plain);
      ASSERT_TRUE(DecryptBuffer(a, buffer.data(), buffer.size(), "pw"));
      EXPECT_EQ(buffer, plain) << CryptoAlgorithmName(a) << " size " << size;
    }
  }
}

TEST(PageCipherTest, AnotherPasswordDoesNotDecrypt) {
  std::vector<std::uint8_t> buffer = Pattern(256, 1);
  const std::vector<std::uint8_t> plain = buffer;
  ASSERT_TRUE(EncryptBuffer(craRijndael_128, buffer.data(), buffer.size(), "right"));
  // DecryptBuffer still reports success with a wrong password; only the bytes show the mismatch.
  ASSERT_TRUE(DecryptBuffer(craRijndael_128, buffer.data(), buffer.size(), "wrong"));
  EXPECT_NE(buffer, plain);
}

TEST(PageCipherTest, UnknownAlgorithmAnswersFalseAndLeavesTheBuffer) {
  std::vector<std::uint8_t> buffer = Pattern(64, 3);
  const std::vector<std::uint8_t> plain = buffer;
  // Numbers 8 and 255 are outside the algorithm list, so both calls return false and the buffer
  // must stay unchanged.
  EXPECT_FALSE(EncryptBuffer(8, buffer.data(), buffer.size(), "pw"));
  EXPECT_FALSE(DecryptBuffer(255, buffer.data(), buffer.size(), "pw"));
  EXPECT_EQ(buffer, plain);
}

TEST(CryptoAlgorithmTest, NamesRoundTrip) {
  for (int a = 0; a < kCryptoAlgorithmCount; ++a) {
    // parsed starts at craSquare, so a parse that returns true without writing its output is
    // caught for every other algorithm.
    TABSCryptoAlgorithm parsed = craSquare;
    ASSERT_TRUE(CryptoAlgorithmFromName(CryptoAlgorithmName(a), parsed));
    EXPECT_EQ(parsed, a);
  }
  TABSCryptoAlgorithm parsed;
  EXPECT_FALSE(CryptoAlgorithmFromName("craRot13", parsed));
  // An unknown number has an empty name.
  EXPECT_EQ(CryptoAlgorithmName(8), "");
}

}  // namespace
}  // namespace estampo
