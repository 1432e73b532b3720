/*
 * Tests blob values written and read through streams of temporary, memory and disk tables. It
 * covers 50 MiB round trips under a memory bound, random-position reads and in-place patches for
 * each compression algorithm, reports of damaged stored bytes, decoding into the memory manager's
 * blocks, and copying stored bytes between stores. Memory is measured by replacing global operator
 * new and delete: each block's malloc_usable_size is added to gLiveBytes, and gPeakBytes keeps the
 * maximum. Each measurement resets the peak to the current live count and adds the memory
 * manager's own peak since its reset.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/blob/blob_value_stream.h"
#include "engine/storage/memory/store_database_data.h"
#include "engine/storage/plain_bytes.h"
#include "engine/storage/stream/memory_manager.h"
#include "engine/storage/stream/temp_files.h"
#include "engine/storage/table_test_fixture.h"

// Live and peak bytes taken through operator new by this test program: with the memory
// manager's own peak, what a blob round trip holds in memory at its worst.
namespace {
// Counts usable bytes, not requested ones, so the figures include malloc's rounding.
std::atomic<std::int64_t> gLiveBytes{0};
std::atomic<std::int64_t> gPeakBytes{0};

// Throwing bad_alloc on a null block keeps operator new from ever returning null.
void* Track(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  const std::int64_t live = gLiveBytes += static_cast<std::int64_t>(malloc_usable_size(block));
  std::int64_t peak = gPeakBytes.load();
  // Raises the peak with a compare-exchange loop: a failed exchange reloads peak, and the loop
  // ends once the stored peak is at least live.
  while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
  }
  return block;
}
void Untrack(void* block) {
  if (block == nullptr) return;
  gLiveBytes -= static_cast<std::int64_t>(malloc_usable_size(block));
  std::free(block);
}
}  // namespace

// A zero-byte request is turned into one byte so that malloc returns a distinct block.
void* operator new(std::size_t size) { return Track(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](std::size_t size) { return Track(std::malloc(size == 0 ? 1 : size)); }
void operator delete(void* block) noexcept { Untrack(block); }
void operator delete[](void* block) noexcept { Untrack(block); }
// The sized forms ignore the size and go through Untrack, so they subtract exactly what Track
// added.
void operator delete(void* block, std::size_t) noexcept { Untrack(block); }
void operator delete[](void* block, std::size_t) noexcept { Untrack(block); }

namespace estampo {
namespace {

// Deterministic value bytes, compressible but not trivially: a counter mixed with noise.
void FillChunk(std::int64_t offset, std::vector<std::uint8_t>& chunk) {
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    // Each byte depends only on its absolute offset in the value, so any chunk read back can be
    // rebuilt for comparison.
    const std::uint64_t at = static_cast<std::uint64_t>(offset) + i;
    // Because >> binds tighter than &, the mixed term is a value from 0 to 3, and it flips only
    // the low two bits of at / 7.
    chunk[i] = static_cast<std::uint8_t>((at / 7) ^ ((at * 2654435761u) >> 29 & 3));
  }
}

TABSFieldDef BlobField(TABSCompressionAlgorithm algorithm, std::int32_t blockSize) {
  TABSFieldDef field = MakeFieldDef("B", aftBlob);
  field.FBLOBCompressionAlgorithm = algorithm;
  field.FBLOBCompressionMode = algorithm == acaNone ? 0 : 1;
  // The block size is the number of uncompressed bytes per stored block; for example, 1800 bytes
  // at 500 per block give the 4 blocks the last test expects.
  field.FBLOBBlockSize = blockSize;
  return field;
}

TEST(BlobStreamTest, FiftyMegabytesGoThroughATemporaryTableWithBoundedMemory) {
  // 50 MiB goes through in 200 chunks of 256 KiB against a 16 MiB bound, so the whole value must
  // never be held in memory at once.
  constexpr std::int64_t kValueSize = 50ll << 20;
  constexpr std::int64_t kChunk = 256 << 10;
  constexpr std::int64_t kBound = 16 << 20;
  testing::PrivateTempFolder folder;
  for (TABSCompressionAlgorithm algorithm : {acaNone, acaZLIB}) {
    SCOPED_TRACE(int(algorithm));
    TABSTemporaryDatabaseData store;
    TABSTableCursor cursor;
    cursor.TableName = "Blobs";
    TABSStoreTableData& table =
        store.CreateTable(cursor, {MakeFieldDef("N", aftInteger), BlobField(algorithm, 102400)});
    table.OpenTable(cursor);
    std::vector<std::uint8_t> chunk(kChunk), back(kChunk);
    // Setting the peak to the current live count and saving both baselines measures only what the
    // round trip itself adds.
    gPeakBytes = gLiveBytes.load();
    MemoryManager().ResetPeak();
    const std::int64_t newBase = gLiveBytes.load();
    const std::int64_t managerBase = MemoryManager().TotalMemAllocated();
    {
      std::unique_ptr<TABSStream> stream =
          table.InternalCreateBlobStream(cursor, true, 1, bomWrite);
      for (std::int64_t at = 0; at < kValueSize; at += kChunk) {
        FillChunk(at, chunk);
        ASSERT_EQ(stream->Write(chunk.data(), kChunk), kChunk);
      }
      // The stream is written into the record buffer before InsertRecord and is destroyed at the
      // end of this scope, before the insert runs.
      table.WriteBLOBFieldToRecordBuffer(cursor, 1, *stream);
    }
    ASSERT_TRUE(table.InsertRecord(cursor));
    ASSERT_EQ(table.First(cursor), grrOK);
    {
      std::unique_ptr<TABSStream> stream =
          table.InternalCreateBlobStream(cursor, false, 1, bomRead);
      ASSERT_EQ(stream->Size(), kValueSize);
      for (std::int64_t at = 0; at < kValueSize; at += kChunk) {
        FillChunk(at, chunk);
        ASSERT_EQ(stream->Read(back.data(), kChunk), kChunk);
        ASSERT_EQ(back, chunk) << at;
      }
      // A read at the end returns 0 bytes, which confirms that the stored size is exact.
      EXPECT_EQ(stream->Read(back.data(), 1), 0);
    }
    const std::int64_t peak =
        (gPeakBytes - newBase) + (MemoryManager().PeakMemAllocated() - managerBase);
    std::printf("blob round trip of 50 MiB (algorithm %d): peak %.1f MiB in memory\n",
                int(algorithm), double(peak) / (1 << 20));
    EXPECT_LT(peak, kBound);
    // Temporary files exist while the table is open, showing that the value spilled to disk;
    // deleting the table must remove every one of them.
    EXPECT_GT(testing::OpenTempFiles(folder.Path()), 0);
    table.CloseTable(cursor);
    table.DeleteTable(false);
    EXPECT_EQ(testing::OpenTempFiles(folder.Path()), 0);
  }
}

// The same through a disk table. Writing, the value lies once in the session's blob pages until
// the insert commits them (the page cache keeps a session's changed pages in memory), but never
// whole anywhere else; reading goes page by page through a temporary stream that spills to a
// file, so it stays within a few cache-fulls of pages.
class DiskBlobStreamTest : public testing::TableTest {};

TEST_F(DiskBlobStreamTest, FiftyMegabytesGoThroughADiskTableWithBoundedMemory) {
  constexpr std::int64_t kValueSize = 50ll << 20;
  constexpr std::int64_t kChunk = 256 << 10;
  constexpr std::int64_t kBound = 16 << 20;
  testing::PrivateTempFolder folder;
  for (TABSCompressionAlgorithm algorithm : {acaNone, acaZLIB}) {
    SCOPED_TRACE(int(algorithm));
    const std::string name = "Blobs" + std::to_string(int(algorithm));
    Create(name, {MakeFieldDef("N", aftInteger), BlobField(algorithm, 102400)});
    TABSTableCursor& cursor = Open(name);
    TABSDiskTableData& table = Table();
    std::vector<std::uint8_t> chunk(kChunk), back(kChunk);
    auto startMeasure = [] {
      gPeakBytes = gLiveBytes.load();
      MemoryManager().ResetPeak();
      return std::pair{gLiveBytes.load(), MemoryManager().TotalMemAllocated()};
    };
    auto peakSince = [](std::pair<std::int64_t, std::int64_t> base) {
      return (gPeakBytes - base.first) + (MemoryManager().PeakMemAllocated() - base.second);
    };
    auto base = startMeasure();
    {
      std::unique_ptr<TABSStream> stream =
          table.InternalCreateBlobStream(cursor, true, 1, bomWrite);
      for (std::int64_t at = 0; at < kValueSize; at += kChunk) {
        FillChunk(at, chunk);
        ASSERT_EQ(stream->Write(chunk.data(), kChunk), kChunk);
      }
      table.WriteBLOBFieldToRecordBuffer(cursor, 1, *stream);
    }
    // Measured before the insert, while the value sits in the session's uncommitted blob pages.
    const std::int64_t pendingPeak = peakSince(base);
    const std::int64_t pagesBefore = UsedPages();
    ASSERT_TRUE(table.InsertRecord(cursor));
    const std::int64_t writePeak = peakSince(base);
    // The insert adds pages whose total size is the stored size; the write bound allows that much
    // plus kBound, because those pages stay in memory through the insert.
    const std::int64_t storedSize = (UsedPages() - pagesBefore) * kPageSize;

    base = startMeasure();
    ASSERT_EQ(table.First(cursor), grrOK);
    {
      std::unique_ptr<TABSStream> stream =
          table.InternalCreateBlobStream(cursor, false, 1, bomRead);
      ASSERT_EQ(stream->Size(), kValueSize);
      for (std::int64_t at = 0; at < kValueSize; at += kChunk) {
        FillChunk(at, chunk);
        ASSERT_EQ(stream->Read(back.data(), kChunk), kChunk);
        ASSERT_EQ(back, chunk) << at;
      }
      EXPECT_EQ(stream->Read(back.data(), 1), 0);
      // Checked while the read stream is still open, because the stream spills to a temporary
      // file.
      EXPECT_GT(testing::OpenTempFiles(folder.Path()), 0);
    }
    const std::int64_t readPeak = peakSince(base);
    std::printf(
        "disk blob of 50 MiB (algorithm %d, %.1f MiB of pages): peak %.1f MiB before the insert, "
        "%.1f MiB through it, %.1f MiB reading\n",
        int(algorithm), double(storedSize) / (1 << 20), double(pendingPeak) / (1 << 20),
        double(writePeak) / (1 << 20), double(readPeak) / (1 << 20));
    EXPECT_LT(pendingPeak, kBound);
    EXPECT_LT(writePeak, storedSize + kBound);
    EXPECT_LT(readPeak, kBound);
    // By now the read stream has been destroyed, so its temporary file must be gone too.
    EXPECT_EQ(testing::OpenTempFiles(folder.Path()), 0);
  }
}

// Writes in odd pieces and reads back from scattered positions, for every algorithm and sizes
// around the block boundaries; then changes the middle of the stored value in place.
TEST(BlobStreamTest, ReadsAndWritesAnywhereInTheValue) {
  constexpr std::int32_t kBlock = 1000;
  struct Case {
    TABSCompressionAlgorithm algorithm;
    std::int64_t size;
  };
  std::vector<Case> cases;
  for (auto algorithm : {acaNone, acaZLIB, acaBZIP, acaPPM}) {
    // Sizes 999, 1000 and 1001 sit on either side of one 1000-byte block; 3500 ends mid-block, as
    // three full blocks and one of 500 bytes.
    for (std::int64_t size : {1, 999, 1000, 1001, 3500}) cases.push_back({algorithm, size});
  }
  // A fixed seed makes the piece sizes and probe positions the same on every run.
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.algorithm)) + "/" + std::to_string(c.size));
    TABSMemoryDatabaseData store;
    TABSTableCursor cursor;
    cursor.TableName = "M";
    TABSStoreTableData& table = store.CreateTable(cursor, {BlobField(c.algorithm, kBlock)});
    table.OpenTable(cursor);
    std::vector<std::uint8_t> value(static_cast<std::size_t>(c.size));
    FillChunk(11, value);
    {
      auto stream = table.InternalCreateBlobStream(cursor, true, 0, bomWrite);
      for (std::size_t at = 0; at < value.size();) {
        // Pieces of 1 to 700 bytes, the last one cut to what remains, so writes cross block
        // boundaries at uneven points.
        const std::size_t n = std::min<std::size_t>(value.size() - at, 1 + random() % 700);
        stream->Write(value.data() + at, static_cast<std::int64_t>(n));
        at += n;
      }
      table.WriteBLOBFieldToRecordBuffer(cursor, 0, *stream);
    }
    ASSERT_TRUE(table.InsertRecord(cursor));
    ASSERT_EQ(table.First(cursor), grrOK);
    auto stream = table.InternalCreateBlobStream(cursor, false, 0, bomReadWrite);
    ASSERT_EQ(stream->Size(), c.size);
    for (int probe = 0; probe < 20; ++probe) {
      const auto from = static_cast<std::int64_t>(random() % value.size());
      // Reads of 1 to 1500 bytes are clipped at the end of the value, so each read must return
      // exactly n bytes.
      const std::int64_t n = std::min<std::int64_t>(c.size - from, 1 + random() % 1500);
      std::vector<std::uint8_t> got(static_cast<std::size_t>(n));
      stream->Seek(from, soBeginning);
      ASSERT_EQ(stream->Read(got.data(), n), n);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), value.begin() + from)) << from;
    }
    const std::int64_t middle = c.size / 2;
    const std::vector<std::uint8_t> patch(5, 0xAB);
    stream->Seek(middle, soBeginning);
    stream->Write(patch.data(), 5);
    // For a 1-byte value, middle is 0 and the patch runs 4 bytes past the end, so the expected
    // value grows to 5 bytes; larger values only have bytes replaced.
    value.resize(std::max<std::size_t>(value.size(), static_cast<std::size_t>(middle + 5)));
    std::copy(patch.begin(), patch.end(), value.begin() + middle);
    // The changed stream goes back into the record buffer and UpdateRecord stores it; the check
    // then reads the stored value, not the stream.
    table.WriteBLOBFieldToRecordBuffer(cursor, 0, *stream);
    ASSERT_TRUE(table.UpdateRecord(cursor));
    ASSERT_EQ(table.First(cursor), grrOK);
    EXPECT_EQ(testing::PlainBytes(table.GetBlobValue(cursor, 0)), value);
    table.CloseTable(cursor);
  }
}

TEST(BlobStreamTest, DamagedStoredBytesAreReportedNotRead) {
  TABSBLOBDescriptor descriptor;
  // A 250-byte value at 100 bytes per block makes three blocks, the last one 50 bytes long.
  descriptor.BlockSize = 100;
  descriptor.CompressionAlgorithm = acaZLIB;
  descriptor.CompressionMode = 1;
  std::vector<std::uint8_t> value(250, 'q');
  const std::vector<std::uint8_t> stored =
      testing::PlainBytes(TABSCompressedBLOBStream::Encode(value, descriptor));
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&, TABSBLOBDescriptor&)> damage;
    int code;
  };
  // Each case damages either the stored bytes or the descriptor, and expects the stream to raise
  // that case's own native error code.
  const Case cases[] = {
      {"cut short", [](auto& bytes, auto&) { bytes.resize(bytes.size() - 3); }, 10082},
      {"checksum", [](auto& bytes, auto&) { bytes[8] ^= 1; }, 10089},
      {"packed bytes", [](auto& bytes, auto&) { bytes[24] ^= 0xFF; }, 10087},
      {"sizes disagree", [](auto&, auto& d) { d.UncompressedSize += 1; }, 10088},
      {"block size 0", [](auto&, auto& d) { d.BlockSize = 0; }, 10420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = stored;
    TABSBLOBDescriptor d = descriptor;
    c.damage(bytes, d);
    // code stays 0 when nothing is thrown, which fails the check against every case's nonzero
    // code.
    int code = 0;
    try {
      auto memory = std::make_unique<TABSTemporaryStream>(true);
      memory->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      TABSBlobValueStream stream(std::move(memory), d, true);
      std::vector<std::uint8_t> out(250);
      stream.Read(out.data(), 250);
    } catch (const EABSException& e) {
      code = e.NativeError();
    }
    EXPECT_EQ(code, c.code);
  }
}

// A compressed block is decoded into a block of the memory manager, by the stream a cursor reads
// through and by the reader of a disk value alike: reading one byte of a block that compresses to
// almost nothing takes the whole block from the manager and next to nothing from the heap.
TEST(BlobStreamTest, BlocksAreDecodedIntoTheMemoryManagersBlocks) {
  constexpr std::int32_t kBlock = 64 << 10;
  TABSBLOBDescriptor descriptor;
  descriptor.BlockSize = kBlock;
  descriptor.CompressionAlgorithm = acaZLIB;
  descriptor.CompressionMode = 9;
  const std::vector<std::uint8_t> value(3 * kBlock, 'q');
  const TABSByteBuffer stored = TABSCompressedBLOBStream::Encode(value, descriptor);
  // Three 64 KiB blocks of one repeated byte store in under 2 KiB, so a decoded block is far
  // larger than anything the stored bytes need.
  ASSERT_LT(stored.size(), 2048u);
  struct Case {
    const char* reader;
    std::function<std::uint8_t()> readOneByte;
  };
  const Case cases[] = {
      {"a cursor's blob stream",
       [&] {
         auto bytes = std::make_unique<TABSTemporaryStream>(true);
         bytes->Write(stored.data(), static_cast<std::int64_t>(stored.size()));
         TABSBlobValueStream stream(std::move(bytes), descriptor, true);
         // Position kBlock + 5 lies in the second block, so reading it means decoding that block.
         stream.Seek(kBlock + 5, soBeginning);
         std::uint8_t byte = 0;
         EXPECT_EQ(stream.Read(&byte, 1), 1);
         return byte;
       }},
      {"a disk value's reader",
       [&] {
         TABSCompressedBLOBStream stream(stored, descriptor);
         std::uint8_t byte = 0;
         EXPECT_EQ(stream.Read(kBlock + 5, &byte, 1), 1u);
         return byte;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    gPeakBytes = gLiveBytes.load();
    MemoryManager().ResetPeak();
    const std::int64_t newBase = gLiveBytes.load();
    const std::int64_t managerBase = MemoryManager().TotalMemAllocated();
    EXPECT_EQ(c.readOneByte(), 'q');
    // The manager's peak rises by at least a whole block while the heap peak stays under half a
    // block, so the decoded block cannot have come from operator new.
    EXPECT_GE(MemoryManager().PeakMemAllocated() - managerBase, kBlock);
    EXPECT_LT(gPeakBytes - newBase, kBlock / 2);
    // Once the reader is gone, the manager's total is back at its base, so the block was returned.
    EXPECT_EQ(MemoryManager().TotalMemAllocated(), managerBase);
  }
}

// A compressed value copied between a memory table and a temporary table as stored bytes reads
// back the same in the target; a null value travels as null.
TEST(BlobStreamTest, DirectBlobDataMovesStoredBytesBetweenStores) {
  TABSMemoryDatabaseData memory;
  TABSTemporaryDatabaseData temporary;
  TABSTableCursor from, to;
  from.TableName = to.TableName = "T";
  TABSStoreTableData& source = memory.CreateTable(from, {BlobField(acaZLIB, 500)});
  TABSStoreTableData& target = temporary.CreateTable(to, {BlobField(acaZLIB, 500)});
  source.OpenTable(from);
  target.OpenTable(to);
  std::vector<std::uint8_t> value(1800);
  FillChunk(3, value);
  source.SetBlobValue(from, 0, value);
  ASSERT_TRUE(source.InsertRecord(from));
  ASSERT_TRUE(source.InsertRecord(from));  // a second record, its copy of the value
  source.SetBlobValue(from, 0, {});
  ASSERT_TRUE(source.UpdateRecord(from));  // ...made null again
  // Record 1 keeps the value and record 2 was updated to null, which must give a null data pointer
  // and an empty descriptor.
  for (std::int64_t recNo : {1, 2}) {
    ASSERT_TRUE(source.SetRecNo(from, recNo));
    TABSPartialTemporaryBLOBDescriptor descriptor;
    void* data = source.GetDirectBlobData(from, 0, descriptor);
    EXPECT_EQ(data == nullptr, recNo == 2);
    EXPECT_EQ(descriptor.UncompressedSize, recNo == 1 ? 1800 : 0);
    // 1800 bytes in 500-byte blocks make three full blocks and one of 300, giving 4.
    EXPECT_EQ(descriptor.NumBlocks, recNo == 1 ? 4 : 0);
    to.RecordBuffer = target.Format().NewMemoryBuffer();
    target.SetDirectBlobData(to, 0, descriptor, data);
    // FreeDirectBlobData sets the caller's pointer to null, as the next check confirms, so the
    // target must already have taken what it needs.
    TABSStoreTableData::FreeDirectBlobData(data);
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(target.InsertRecord(to));
  }
  ASSERT_TRUE(target.SetRecNo(to, 1));
  EXPECT_EQ(testing::PlainBytes(target.GetBlobValue(to, 0)), value);
  ASSERT_TRUE(target.SetRecNo(to, 2));
  // A null value copied through the direct path leaves the field null in the target.
  EXPECT_TRUE(TABSRecordFormat::IsNull(to.RecordBuffer, 0));
  source.CloseTable(from);
  target.CloseTable(to);
}

}  // namespace
}  // namespace estampo
