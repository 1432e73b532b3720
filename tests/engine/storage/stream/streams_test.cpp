/*
 * Tests three stream classes: a bit array that sets, finds and counts bits and can be resized, a
 * memory stream that grows and frees its block, and a temporary stream that moves from memory to a
 * file. The temporary-stream tests use a fixture that holds a PrivateTempFolder, so TMPDIR points
 * at a fresh folder while each test runs. OpenTempFiles counts the descriptors open onto ABS files
 * in that folder, which shows when the stream holds a file and when it has let it go.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/stream/memory_bits_array.h"
#include "engine/storage/stream/memory_stream.h"
#include "engine/storage/stream/temp_files.h"
#include "engine/storage/stream/temporary_stream.h"

namespace estampo {
namespace {

using testing::OpenTempFiles;
using testing::PrivateTempFolder;

TEST(MemoryBitsArrayTest, SetFindAndCountBits) {
  TABSMemoryBitsArray bits(20);
  // A fresh array of 20 bits has none set, so searching for a set bit answers -1 and searching for
  // a clear bit answers the first index, 0.
  EXPECT_EQ(bits.FindBit(true), -1);
  EXPECT_EQ(bits.FindBit(false), 0);
  for (int i : {3, 9, 19}) bits.SetBit(i, true);
  bits.SetBit(9, true);  // already set: counted once
  // Bits 3, 9 and 19 are set, and setting 9 a second time leaves the count at three.
  EXPECT_EQ(bits.NonZeroBitCount(), 3);
  EXPECT_EQ(bits.FindBit(true), 3);
  for (int i = 0; i < 20; ++i) bits.SetBit(i, true);
  EXPECT_EQ(bits.FindBit(false), -1);
  bits.SetSize(30);  // new bits are clear
  EXPECT_EQ(bits.FindBit(false), 20);
  bits.SetSize(10);  // bits cut off leave the count
  // All 20 bits were set before the shrink, so bits 0 to 9 remain and the count drops from 20 to
  // 10.
  EXPECT_EQ(bits.NonZeroBitCount(), 10);
  try {
    // With 10 bits the valid indexes are 0 to 9, so reading bit 10 must throw native error 10394,
    // and the message names both the index and the size.
    bits.GetBit(10);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10394);
    EXPECT_NE(std::string(e.what()).find("Invalid bit no = 10, number of bits = 10"),
              std::string::npos);
  }
}

TEST(MemoryStreamTest, GrowsToTwiceTheSizeAndFreesAtZero) {
  TABSMemoryStream stream;
  const std::vector<std::uint8_t> data(100, 7);
  stream.Write(data.data(), 100);  // no block yet: exactly the size
  EXPECT_EQ(stream.AllocatedSize(), 100);
  stream.Write(data.data(), 1);
  EXPECT_EQ(stream.Size(), 101);
  // The 101st byte overflows the 100-byte block, so the new capacity is twice the new size: 2 *
  // 101 = 202.
  EXPECT_EQ(stream.AllocatedSize(), 202);
  stream.SetPosition(50);
  stream.SetSize(10);
  // Shrinking to 10 bytes below position 50 pulls the position back to the new end.
  EXPECT_EQ(stream.Position(), 10);
  stream.SetSize(0);
  // Setting the size to 0 frees the block and resets the position.
  EXPECT_EQ(stream.Memory(), nullptr);
  EXPECT_EQ(stream.Position(), 0);
}

class TemporaryStreamTest : public ::testing::Test {
 protected:
  PrivateTempFolder folder_;
};

TEST_F(TemporaryStreamTest, MovesToAFileOnlyPastOneMebibyteKeepingContentAndPosition) {
  std::vector<std::uint8_t> data(1048576);
  std::iota(data.begin(), data.end(), 0);
  {
    TABSTemporaryStream stream(false);
    // Exactly 1048576 bytes, one mebibyte, still fits in memory; the move happens only once a
    // write would go past that limit.
    stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
    EXPECT_TRUE(stream.InMemory());
    EXPECT_EQ(OpenTempFiles(folder_.Path()), 0);
    stream.SetPosition(1000);
    const std::uint8_t one = 0xEE;
    stream.Write(&one, 1);  // size + 1 > limit: moves first, then overwrites byte 1000
    EXPECT_FALSE(stream.InMemory());
    EXPECT_EQ(OpenTempFiles(folder_.Path()), 1);
    EXPECT_EQ(stream.Position(), 1001);
    // Overwriting byte 1000 inside the content does not change the size.
    EXPECT_EQ(stream.Size(), 1048576);
    data[1000] = one;
    std::vector<std::uint8_t> back(data.size());
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(back.data(), static_cast<std::int64_t>(back.size())), 1048576);
    EXPECT_EQ(back, data);
    // The file has no name in the folder at any time.
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
  }
  // The stream has gone out of scope, and its file descriptor is closed with it.
  EXPECT_EQ(OpenTempFiles(folder_.Path()), 0);
}

TEST_F(TemporaryStreamTest, StaysInMemoryWhenTemporaryFilesAreDisabled) {
  // Passing true disables temporary files, so 3 MiB of writes stay in memory, far past the
  // one-mebibyte limit.
  TABSTemporaryStream stream(true);
  const std::vector<std::uint8_t> chunk(1 << 20, 1);
  for (int i = 0; i < 3; ++i) stream.Write(chunk.data(), static_cast<std::int64_t>(chunk.size()));
  EXPECT_TRUE(stream.InMemory());
  EXPECT_EQ(stream.Size(), 3 << 20);
  EXPECT_EQ(OpenTempFiles(folder_.Path()), 0);
}

}  // namespace
}  // namespace estampo
