/*
 * Tests the blob storage format helpers. Page-item IDs are six little-endian bytes. The 22-byte
 * entry header is followed on a chained blob's first page by a locator. Other tests cover the plan
 * spreading a large blob over data pages plus a directory, how item 255 is classified from its
 * page bytes, choosing new small-blob IDs, and the shared small-blob page. That page packs
 * header-plus-data entries back to back after a two-byte count. Error paths are checked through
 * the native code carried by EABSException.
 */
#include "engine/storage/blob/blob_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/blob/small_blob_page.h"

namespace estampo {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BlobReference, PageItemIDsAreSixLittleEndianBytesOrderedByPageThenItem) {
  std::uint8_t bytes[kPageItemIDSize];
  // The page takes the first four bytes and the item the last two, each low byte first.
  EncodePageItemID({0x01020304, 0xFFFE}, bytes);
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF}));
  EXPECT_EQ(DecodePageItemID(bytes), (TABSPageItemID{0x01020304, 0xFFFE}));
  EncodePageItemID(kNoBlob, bytes);
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));

  // IDs order by page first, so item 500 of page 3 is still below item 0 of page 4.
  EXPECT_LT((TABSPageItemID{3, 500}), (TABSPageItemID{4, 0}));
  EXPECT_LT((TABSPageItemID{4, 1}), (TABSPageItemID{4, 2}));
  // Page 0 and page -1 both count as no blob here.
  EXPECT_TRUE(IsNoBlob({0, 7}));
  EXPECT_TRUE(IsNoBlob({-1, 0}));
  EXPECT_FALSE(IsNoBlob({1, 0}));
}

TEST(BlobReference, SmallBlobsAreThoseThatLeaveRoomInASharedPage) {
  // 4096-byte pages: data area 4056.
  EXPECT_TRUE(FitsInSharedBlobPage(20, 4056));
  EXPECT_FALSE(FitsInSharedBlobPage(5000, 4056));
  // The limit lies between 4031 and 4032, 24 bytes below the 4056-byte area.
  EXPECT_TRUE(FitsInSharedBlobPage(4031, 4056));
  EXPECT_FALSE(FitsInSharedBlobPage(4032, 4056));
}

TEST(BlobReference, EntryHeaderAndLocatorLayouts) {
  std::uint8_t bytes[kChainedBlobDataOffset] = {};
  // The size field at offset 6 is 0x0102030405060708, so its lowest byte lands at 6 and its
  // highest at 13.
  const TABSBlobEntryHeader head{-2, 3, 0x0102030405060708, 9};
  const TABSChainedBlobLocator locator{77, 0x1234, 5};
  EncodeBlobEntryHeader(head, bytes);
  EncodeChainedBlobLocator(locator, bytes + kBlobEntryHeaderSize);
  EXPECT_EQ(LoadLE<std::int16_t>(bytes), -2);
  EXPECT_EQ(LoadLE<std::int32_t>(bytes + 2), 3);
  EXPECT_EQ(bytes[6], 0x08);
  EXPECT_EQ(bytes[13], 0x01);
  EXPECT_EQ(LoadLE<std::int64_t>(bytes + 14), 9);
  EXPECT_EQ(LoadLE<std::int32_t>(bytes + 22), 77);
  EXPECT_EQ(LoadLE<std::uint16_t>(bytes + 26), 0x1234);
  EXPECT_EQ(LoadLE<std::int32_t>(bytes + 28), 5);
  EXPECT_EQ(DecodeBlobEntryHeader(bytes), head);
  EXPECT_EQ(DecodeChainedBlobLocator(bytes + kBlobEntryHeaderSize), locator);
  // 22 header bytes plus a 10-byte locator put chained data at offset 32.
  EXPECT_EQ(kChainedBlobDataOffset, 32u);
}

TEST(BlobReference, ChainedBlobPlans) {
  struct Case {
    std::int64_t storedSize;
    int dataPages;
    bool directoryInLast;
    int directoryOffset;
    int extraDirectoryPages;
  };
  const int d = 4056;
  // The first page holds 4024 data bytes (4056 minus 32), and each later page holds d. The
  // directory needs 4 bytes per data page (8 for two, 6004 for 1501). It follows the data in the
  // last page and spills onto extra pages when it does not fit there.
  const Case cases[] = {
      {5000, 2, true, 976, 0},                 // 4024 in the first page, 976 in the second
      {4000, 1, true, 4032, 0},                // directory right after the bytes
      {4024, 1, false, 0, 1},                  // first page full: directory on a page of its own
      {4024 + d - 2, 2, true, d - 2, 1},       // 8 directory bytes, 2 left: spills over
      {4024 + d - 8, 2, true, d - 8, 0},       // exactly fits
      {4024 + 2 * d, 3, false, 0, 1},          // last data page full
      {4024 + 1500LL * d, 1501, false, 0, 2},  // 6004 directory bytes
  };
  for (const Case& c : cases) {
    const TABSChainedBlobPlan plan = PlanChainedBlob(c.storedSize, d);
    EXPECT_EQ(plan.DataPageCount, c.dataPages) << c.storedSize;
    EXPECT_EQ(plan.DirectoryInLastDataPage, c.directoryInLast) << c.storedSize;
    EXPECT_EQ(plan.DirectoryOffset, c.directoryOffset) << c.storedSize;
    EXPECT_EQ(plan.ExtraDirectoryPages, c.extraDirectoryPages) << c.storedSize;
  }
}

// Builds the first page of a chained blob with ID 0, the stored size in both size fields, and a
// locator claiming dataPages pages.
Bytes ChainedFirstPage(std::int64_t storedSize, std::int32_t dataPages, int d) {
  Bytes page(d, 0);
  EncodeBlobEntryHeader({0, 1, storedSize, storedSize}, page.data());
  EncodeChainedBlobLocator({9, 100, dataPages}, page.data() + kBlobEntryHeaderSize);
  return page;
}

TEST(BlobReference, ItemNumber255IsResolvedFromThePage) {
  const int d = 4056;
  struct Case {
    Bytes page;
    TABSBlobKind kind;
  };
  // A shared blob page: blob count 2, then blobs with IDs 0 and 1 of 30 and 40 bytes.
  Bytes shared(d, 0);
  StoreLE<std::uint16_t>(shared.data(), 2);
  EncodeBlobEntryHeader({0, 1, 30, 30}, shared.data() + 2);
  EncodeBlobEntryHeader({1, 1, 40, 40}, shared.data() + 2 + 22 + 30);
  // Item 255 reads as chained only when the locator's page count agrees with the stored size. Two
  // pages accept 2d bytes but not 2d+1, and six pages need more than 4d. A count of 0 or a shared
  // page reads as Small.
  const Case cases[] = {
      {ChainedFirstPage(5000, 2, d), TABSBlobKind::Chained},
      {ChainedFirstPage(2 * d, 2, d), TABSBlobKind::Chained},
      {ChainedFirstPage(2 * d + 1, 2, d), TABSBlobKind::Small},
      {ChainedFirstPage(4 * d, 6, d), TABSBlobKind::Small},  // too few bytes for 6 pages
      {ChainedFirstPage(4 * d + 1, 6, d), TABSBlobKind::Chained},
      {ChainedFirstPage(100, 0, d), TABSBlobKind::Small},
      {shared, TABSBlobKind::Small},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseItem255Kind(c.page.data(), d), c.kind);
}

TEST(BlobReference, NewSmallBlobIDsSkipThoseInUseAndTheAmbiguousOnes) {
  struct Case {
    int count;
    std::set<int> used;
    int expected;
  };
  // The search starts at the count and steps past used IDs, wrapping from 32767 to -32768. In
  // these rows 255 and -1 are skipped; count 65535 passed as int16 is -1, giving 0.
  const Case cases[] = {
      {0, {}, 0},    {3, {3, 4}, 5}, {254, {254}, 256}, {255, {}, 256}, {32767, {32767}, -32768},
      {-2, {-2}, 0}, {65535, {}, 0},
  };
  for (const Case& c : cases) {
    const auto id = NextSmallBlobID(c.count, [&](std::int16_t i) { return c.used.count(i) > 0; });
    ASSERT_TRUE(id.has_value()) << c.count;
    EXPECT_EQ(*id, c.expected) << c.count;
  }
  // When every ID is taken there is no result.
  EXPECT_FALSE(NextSmallBlobID(0, [](std::int16_t) { return true; }).has_value());
}

// Returns the native code that action raised, or 0 if it raised nothing; message receives what()
// when given.
int NativeError(const std::function<void()>& action, std::string* message = nullptr) {
  try {
    action();
  } catch (const EABSException& e) {
    if (message) *message = e.what();
    return e.NativeError();
  }
  return 0;
}

Bytes Filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

TEST(SmallBlobPage, BlobsAreAddedReadAndDeletedInPlace) {
  Bytes area(200, 0);
  TABSSmallBlobPage page(area);
  // Each new ID equals the blob count before the add.
  EXPECT_EQ(page.AddBlob(Filled(10, 0xA0), 1, 10), 0);
  EXPECT_EQ(page.AddBlob(Filled(20, 0xB0), 2, 300), 1);
  EXPECT_EQ(page.AddBlob(Filled(5, 0xC0), 0, 5), 2);
  EXPECT_EQ(page.GetBlobCount(), 3);
  // Two count bytes, then 22 header bytes per entry plus its 35 stored bytes in all.
  EXPECT_EQ(page.UsedSize(), 2u + 3 * 22 + 35);
  EXPECT_EQ(LoadLE<std::int64_t>(area.data() + 2 + 22 + 10 + 6), 20);  // second stored size

  // Deleting compacts the page instead of leaving a hole.
  page.DeleteBlob(1);
  EXPECT_EQ(page.GetBlobCount(), 2);
  EXPECT_EQ(page.UsedSize(), 2u + 2 * 22 + 15);
  // The third blob moved down behind the first; the freed tail is zeroed.
  EXPECT_EQ(LoadLE<std::int16_t>(area.data() + 2 + 22 + 10), 2);
  EXPECT_TRUE(std::all_of(area.begin() + page.UsedSize(), area.end(),
                          [](std::uint8_t b) { return b == 0; }));
  const TABSSmallBlobPage::Entry third = page.ReadBlob(2);
  EXPECT_EQ(Bytes(third.stored.begin(), third.stored.end()), Filled(5, 0xC0));
  EXPECT_EQ(third.header, (TABSBlobEntryHeader{2, 0, 5, 5}));
  // A deleted ID and an ID that never existed both raise 20171.
  EXPECT_EQ(NativeError([&] { page.ReadBlob(1); }), 20171);
  EXPECT_EQ(NativeError([&] { page.DeleteBlob(7); }), 20171);
  // Count 2 is taken by the third blob: the next ID is 3.
  EXPECT_EQ(page.AddBlob({}, 0, 0), 3);
}

TEST(SmallBlobPage, AFullPageRefusesWithItsNumbers) {
  Bytes area(100, 0);
  TABSSmallBlobPage page(area);
  page.AddBlob(Filled(40, 1), 1, 40);  // 2 + 22 + 40 = 64 used
  std::string message;
  // 64 used plus 22 + 15 would make 101 bytes in a 100-byte area, so the add raises 20290. The
  // message reports its numbers, including the extra 36 argument.
  EXPECT_EQ(NativeError([&] { page.AddBlob(Filled(15, 2), 1, 15, 36); }, &message), 20290);
  EXPECT_EQ(message,
            "Cannot add blob. Page is full: BlobCount=1, BlobOffset=64, BlobSize=15, "
            "PageDataSize=100, SizeInBlobPageIndex=36 - Native error: 20290");
  // 64 + 22 + 14 is exactly 100.
  EXPECT_EQ(page.AddBlob(Filled(14, 2), 1, 14), 1);  // exactly fills the area
  EXPECT_EQ(page.UsedSize(), 100u);
}

TEST(SmallBlobPage, DamagedEntriesAreReportedNotFollowed) {
  Bytes area(100, 0);
  TABSSmallBlobPage page(area);
  page.AddBlob(Filled(10, 1), 1, 10);
  page.AddBlob(Filled(10, 2), 1, 10);
  struct Case {
    std::size_t offset;
    Bytes bytes;
  };
  // The stored size sits 6 bytes into an entry, and the second entry starts at 2 + 32 because the
  // first takes 22 + 10.
  const Case cases[] = {
      {0, {9, 0}},                                    // more blobs than the area holds
      {2 + 6, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},  // stored size past the end
      {2 + 6, {0, 0, 0, 0, 0, 0, 0, 0x80}},           // negative stored size
      {2 + 32 + 6, {70, 0, 0, 0, 0, 0, 0, 0}},        // second entry runs over
  };
  for (const Case& c : cases) {
    // Each row damages its own copy, so one fault is checked at a time.
    Bytes damaged = area;
    std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + c.offset);
    TABSSmallBlobPage bad(damaged);
    // ID 5 does not exist, yet the result is 20162 rather than 20171, so the damage is found
    // before the lookup; adding checks the page the same way.
    EXPECT_EQ(NativeError([&] { bad.ReadBlob(5); }), 20162) << c.offset;
    EXPECT_EQ(NativeError([&] { bad.AddBlob(Filled(1, 0), 1, 1); }), 20162) << c.offset;
  }
}

}  // namespace
}  // namespace estampo
