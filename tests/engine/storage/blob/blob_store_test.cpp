// Blob values of a table on a real database file: every size class under every codec written,
// read, updated and deleted across commit, rollback and reopening; small blobs sharing pages;
// references with item number 255; damaged pages and streams raising instead of crashing.
#include "engine/storage/blob/blob_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/blob/small_blob_page.h"
#include "engine/storage/btree/btree_page_cache_store.h"
#include "engine/storage/check_helper.h"
#include "engine/storage/page/database_check.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/plain_bytes.h"
#include "engine/storage/temp_dir.h"

namespace estampo {
namespace {

constexpr int kSession = 0;
constexpr std::int32_t kTableID = 5;
constexpr int kPageSize = 4096;
constexpr int kDataSize = kPageSize - kPageHeaderSize;

// Text-like bytes: words from a small vocabulary with random bytes mixed in, so that every
// codec has something to compress and something it cannot.
std::vector<std::uint8_t> MakeValue(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"invoice ", "total ",   "customer ", "print ",
                                       "42 ",      "report\n", "page ",     "euro "};
  std::mt19937 random(seed);
  std::vector<std::uint8_t> value;
  value.reserve(size);
  while (value.size() < size) {
    if (random() % 8 == 0) {
      value.push_back(static_cast<std::uint8_t>(random()));
    } else {
      for (const char* c = kWords[random() % 8]; *c && value.size() < size; ++c)
        value.push_back(static_cast<std::uint8_t>(*c));
    }
  }
  return value;
}

// A database file with one table's blob page index, opened or reopened on demand.
class BlobDatabase {
 public:
  BlobDatabase() : name_(dir_.File("blobs.abs")) {
    manager_ = std::make_unique<TABSDiskPageManager>();
    manager_->CreateAndOpenDatabase(name_, TABSPassword{}, kPageSize, 8);
    Attach();
    root_ = index_->CreateIndex();
    manager_->ApplyChanges(kSession);
  }
  ~BlobDatabase() {
    if (manager_) Close();
  }

  void Close() {
    store_.reset();
    index_.reset();
    cacheStore_.reset();
    manager_->CloseDatabase();
    manager_.reset();
  }
  void Reopen() {
    if (manager_) Close();
    manager_ = std::make_unique<TABSDiskPageManager>();
    TABSPassword password;
    bool readOnly = false, repair = false, multiUser = false;
    manager_->OpenDatabase(name_, password, readOnly, repair, false, multiUser);
    Attach();
    index_->OpenIndex(root_);
  }
  void Commit() { manager_->ApplyChanges(kSession); }
  void Rollback() { manager_->CancelChanges(kSession); }
  std::int64_t UsedPages() { return CountPageUsage(*manager_).used; }
  std::vector<std::string> Check() { return CheckDatabase(*manager_); }
  // The file checked the way the command-line tool does, after closing it.
  std::vector<std::string> CheckClosedFile() {
    Close();
    return testing::CheckFile(name_);
  }

  TABSDiskBlobStore& Store() { return *store_; }
  TABSBTreeBlobPageIndex& Index() { return *index_; }
  TABSDiskPageManager& Manager() { return *manager_; }

  // Changes a committed page's data area in the session, as damage on the file would.
  void Patch(std::int32_t pageNo, const std::function<void(TABSPage&)>& change) {
    TABSPage* page = manager_->GetPage(kSession, pageNo, kAnyPageType, true);
    change(*page);
    page->FIsDirty = true;
    manager_->PutPage(page);
  }

 private:
  void Attach() {
    cacheStore_ = std::make_unique<TABSBTreePageCacheStore>(*manager_, kSession, kTableID);
    index_ = std::make_unique<TABSBTreeBlobPageIndex>(*cacheStore_);
    store_ = std::make_unique<TABSDiskBlobStore>(*manager_, kSession, kTableID, *index_);
  }

  testing::TempDir dir_;
  std::string name_;
  std::int32_t root_ = -1;
  std::unique_ptr<TABSDiskPageManager> manager_;
  std::unique_ptr<TABSBTreePageCacheStore> cacheStore_;
  std::unique_ptr<TABSBTreeBlobPageIndex> index_;
  std::unique_ptr<TABSDiskBlobStore> store_;
};

int NativeError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& e) {
    return e.NativeError();
  }
  return 0;
}

struct CodecCase {
  const char* name;
  TABSBlobFormat format;
};

const CodecCase kCodecs[] = {
    {"none", {102400, acaNone, 0}},
    {"zlib", {102400, acaZLIB, 6}},
    {"bzip2", {102400, acaBZIP, 9}},
    {"ppm", {102400, acaPPM, 3}},
};

const std::size_t kSizes[] = {0, 1, 20, 5000, 10 * 1024 * 1024};

TEST(BlobStore, EverySizeUnderEveryCodecSurvivesCommitRollbackReopenAndDelete) {
  for (const CodecCase& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    BlobDatabase db;
    const std::int64_t emptyUsage = db.UsedPages();
    const std::size_t n = std::size(kSizes);
    std::vector<std::vector<std::uint8_t>> values;
    std::vector<TABSPageItemID> refs;
    for (std::size_t i = 0; i < n; ++i) {
      values.push_back(MakeValue(kSizes[i], static_cast<unsigned>(i)));
      refs.push_back(db.Store().WriteBlob(values[i], codec.format));
    }
    EXPECT_TRUE(IsNoBlob(refs[0]));
    EXPECT_NE(kChainedBlobItemNo, refs[1].ItemNo);
    EXPECT_NE(kChainedBlobItemNo, refs[2].ItemNo);
    EXPECT_EQ(kChainedBlobItemNo, refs[4].ItemNo);
    // Without compression a 5000-byte value does not fit a 4096-byte page.
    if (codec.format.CompressionAlgorithm == acaNone) {
      EXPECT_EQ(kChainedBlobItemNo, refs[3].ItemNo);
    }
    db.Commit();
    const std::int64_t committedUsage = db.UsedPages();
    EXPECT_GT(committedUsage, emptyUsage);
    db.Reopen();
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_EQ(values[i], testing::PlainBytes(db.Store().ReadBlob(refs[i], codec.format)))
          << kSizes[i];

    // Each value takes the next size; rolled back, the old values and the old pages remain.
    std::vector<TABSPageItemID> newRefs;
    std::vector<std::vector<std::uint8_t>> newValues;
    for (std::size_t i = 0; i < n; ++i) {
      newValues.push_back(MakeValue(kSizes[(i + 1) % n], static_cast<unsigned>(100 + i)));
      newRefs.push_back(db.Store().UpdateBlob(refs[i], newValues[i], codec.format));
      EXPECT_EQ(newValues[i], testing::PlainBytes(db.Store().ReadBlob(newRefs[i], codec.format)))
          << kSizes[i];
    }
    db.Rollback();
    EXPECT_EQ(committedUsage, db.UsedPages());
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_EQ(values[i], testing::PlainBytes(db.Store().ReadBlob(refs[i], codec.format)))
          << kSizes[i];

    for (std::size_t i = 0; i < n; ++i)
      newRefs[i] = db.Store().UpdateBlob(refs[i], newValues[i], codec.format);
    db.Commit();
    db.Reopen();
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_EQ(newValues[i], testing::PlainBytes(db.Store().ReadBlob(newRefs[i], codec.format)))
          << kSizes[i];

    for (const TABSPageItemID& ref : newRefs) db.Store().DeleteBlob(ref);
    db.Commit();
    EXPECT_EQ(0, db.Index().Tree().EntryCount());
    EXPECT_EQ(emptyUsage, db.UsedPages());
    EXPECT_EQ(std::vector<std::string>{}, db.CheckClosedFile());
  }
}

TEST(BlobStore, RolledBackWritesLeaveNothingAllocated) {
  BlobDatabase db;
  const TABSBlobFormat format;
  const std::int64_t emptyUsage = db.UsedPages();
  for (int i = 0; i < 40; ++i) db.Store().WriteBlob(MakeValue(100 + 50 * i, i), format);
  db.Store().WriteBlob(MakeValue(300000, 1), format);
  db.Rollback();
  EXPECT_EQ(0, db.Index().Tree().EntryCount());
  EXPECT_EQ(emptyUsage, db.UsedPages());
  EXPECT_EQ(std::vector<std::string>{}, db.Check());
  // The store goes on working after the rollback.
  const std::vector<std::uint8_t> value = MakeValue(77, 3);
  const TABSPageItemID ref = db.Store().WriteBlob(value, format);
  db.Commit();
  EXPECT_EQ(value, testing::PlainBytes(db.Store().ReadBlob(ref, format)));
  EXPECT_EQ(std::vector<std::string>{}, db.CheckClosedFile());
}

TEST(BlobStore, SmallBlobsSharePagesAndTheIndexCountsTheirBytes) {
  BlobDatabase db;
  const TABSBlobFormat format;
  const std::int64_t emptyUsage = db.UsedPages();
  std::mt19937 random(9);
  struct Stored {
    TABSPageItemID ref;
    std::vector<std::uint8_t> value;
  };
  std::vector<Stored> blobs;
  std::size_t totalBytes = 0;
  for (int i = 0; i < 600; ++i) {
    std::vector<std::uint8_t> value = MakeValue(1 + random() % 120, i);
    totalBytes += kBlobEntryHeaderSize + value.size();
    blobs.push_back({db.Store().WriteBlob(value, format), std::move(value)});
  }
  auto expectIndexMatchesPages = [&] {
    std::map<std::int32_t, int> taken;
    for (const Stored& b : blobs)
      taken[b.ref.PageNo] += static_cast<int>(kBlobEntryHeaderSize + b.value.size());
    for (const auto& [pageNo, bytes] : taken)
      EXPECT_EQ(bytes, db.Index().GetBlobPageAllocatedSpace(pageNo)) << pageNo;
    EXPECT_EQ(static_cast<std::int64_t>(taken.size()), db.Index().Tree().EntryCount());
    return taken.size();
  };
  const std::size_t pages = expectIndexMatchesPages();
  // Pages are filled before new ones are taken.
  EXPECT_LE(pages, totalBytes / (kDataSize - 2) + 2);
  std::set<std::pair<std::int32_t, std::uint16_t>> distinct;
  for (const Stored& b : blobs) distinct.insert({b.ref.PageNo, b.ref.ItemNo});
  EXPECT_EQ(blobs.size(), distinct.size());
  db.Commit();

  // Deleting every other blob moves the others on their pages; they still read back.
  std::vector<Stored> kept;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    if (i % 2 == 0) {
      db.Store().DeleteBlob(blobs[i].ref);
    } else {
      kept.push_back(blobs[i]);
    }
  }
  blobs = kept;
  expectIndexMatchesPages();
  for (const Stored& b : blobs)
    EXPECT_EQ(b.value, testing::PlainBytes(db.Store().ReadBlob(b.ref, format)));

  // New blobs go into the room that was freed instead of new pages.
  const std::int64_t usageBefore = db.UsedPages();
  db.Commit();
  const std::int64_t committed = db.UsedPages();
  for (int i = 0; i < 100; ++i) {
    std::vector<std::uint8_t> value = MakeValue(40, 1000 + i);
    blobs.push_back({db.Store().WriteBlob(value, format), std::move(value)});
  }
  db.Commit();
  EXPECT_LE(db.UsedPages(), committed);
  EXPECT_LE(committed, usageBefore);
  expectIndexMatchesPages();
  db.Reopen();
  for (const Stored& b : blobs)
    EXPECT_EQ(b.value, testing::PlainBytes(db.Store().ReadBlob(b.ref, format)));

  for (const Stored& b : blobs) db.Store().DeleteBlob(b.ref);
  db.Commit();
  EXPECT_EQ(0, db.Index().Tree().EntryCount());
  EXPECT_EQ(emptyUsage, db.UsedPages());
  EXPECT_EQ(std::vector<std::string>{}, db.CheckClosedFile());
}

TEST(BlobStore, ChainedBlobPagesAndDirectoryFollowTheLayout) {
  BlobDatabase db;
  const TABSBlobFormat format;
  // The smallest chained size, and sizes that end a data page exactly, leave no room for a
  // whole directory entry, or need directory pages of their own.
  const std::int64_t firstRoom = kDataSize - static_cast<std::int64_t>(kChainedBlobDataOffset);
  for (std::int64_t size :
       {std::int64_t{kDataSize} - 24, firstRoom + kDataSize, firstRoom + kDataSize - 2,
        firstRoom + 3 * kDataSize - 6, std::int64_t{kDataSize} * 1200}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> value = MakeValue(static_cast<std::size_t>(size), 4);
    const std::int64_t before = db.UsedPages();
    const TABSPageItemID ref = db.Store().WriteBlob(value, format);
    db.Commit();
    const TABSChainedBlobPlan plan = PlanChainedBlob(size, kDataSize);
    EXPECT_EQ(before + plan.DataPageCount + plan.ExtraDirectoryPages, db.UsedPages());
    TABSPage* first = db.Manager().GetPage(kSession, ref.PageNo, ptTableBlob, true);
    const TABSBlobEntryHeader head = DecodeBlobEntryHeader(first->Data());
    const TABSChainedBlobLocator locator =
        DecodeChainedBlobLocator(first->Data() + kBlobEntryHeaderSize);
    EXPECT_EQ(size, head.StoredSize);
    EXPECT_EQ(size, head.UncompressedSize);
    EXPECT_EQ(plan.DataPageCount, locator.DataPageCount);
    EXPECT_EQ(plan.DirectoryOffset, locator.DirectoryOffset);
    EXPECT_EQ(0, std::memcmp(first->Data() + kChainedBlobDataOffset, value.data(),
                             static_cast<std::size_t>(firstRoom)));
    db.Manager().PutPage(first);
    EXPECT_EQ(value, testing::PlainBytes(db.Store().ReadBlob(ref, format)));
    db.Store().DeleteBlob(ref);
    db.Commit();
    EXPECT_EQ(before, db.UsedPages());
  }
  EXPECT_EQ(std::vector<std::string>{}, db.CheckClosedFile());
}

TEST(BlobStore, ItemNumber255ReadsTheWayThePageShows) {
  BlobDatabase db;
  const TABSBlobFormat format;
  // A chained blob named with 255 reads and deletes as a chain.
  const std::vector<std::uint8_t> large = MakeValue(20000, 1);
  const TABSPageItemID chained = db.Store().WriteBlob(large, format);
  const TABSPageItemID as255{chained.PageNo, kAmbiguousBlobItemNo};
  EXPECT_EQ(large, testing::PlainBytes(db.Store().ReadBlob(as255, format)));

  // A small blob with ID 255 on a page whose first bytes look like a chain's first page: the
  // chained reading fails and the small one is taken.
  std::vector<std::uint8_t> small = MakeValue(100, 2);
  const std::int32_t n = 1616;  // (100 << 16) lies within (n - 2, n] data areas
  StoreLE<std::int32_t>(small.data() + 4, n);
  const TABSPageItemID ref = db.Store().WriteBlob(small, format);
  ASSERT_EQ(0, ref.ItemNo);
  db.Patch(ref.PageNo, [](TABSPage& page) { StoreLE<std::int16_t>(page.Data() + 2, 255); });
  TABSPage* page = db.Manager().GetPage(kSession, ref.PageNo, ptTableBlob, true);
  EXPECT_EQ(TABSBlobKind::Chained, ChooseItem255Kind(page->Data(), kDataSize));
  db.Manager().PutPage(page);
  const TABSPageItemID small255{ref.PageNo, kAmbiguousBlobItemNo};
  EXPECT_EQ(small, testing::PlainBytes(db.Store().ReadBlob(small255, format)));
  db.Commit();

  const std::int64_t withBoth = db.UsedPages();
  db.Store().DeleteBlob(small255);
  db.Store().DeleteBlob(as255);
  db.Commit();
  EXPECT_EQ(withBoth - 1 - PlanChainedBlob(20000, kDataSize).DataPageCount, db.UsedPages());
  EXPECT_EQ(0, db.Index().Tree().EntryCount());
  EXPECT_EQ(std::vector<std::string>{}, db.CheckClosedFile());
}

// One kind of damage: the blob it is done to (small or chained, under a codec), the change to
// its first page (or to the reference) and the error a read and a delete raise.
struct DamageCase {
  const char* name;
  std::size_t size;
  TABSBlobFormat format;
  std::function<void(BlobDatabase&, TABSPageItemID&)> damage;
  int error;
};

// The i-th page number of a chained blob's directory, which ends its single data page chain.
void PatchDirectoryEntry(BlobDatabase& db, const TABSPageItemID& ref, int i, std::int32_t value) {
  TABSPage* first = db.Manager().GetPage(kSession, ref.PageNo, ptTableBlob, true);
  const TABSChainedBlobLocator locator =
      DecodeChainedBlobLocator(first->Data() + kBlobEntryHeaderSize);
  db.Manager().PutPage(first);
  ASSERT_LE(locator.DirectoryOffset + 4 * (i + 1), kDataSize);
  db.Patch(locator.DirectoryPageNo, [&](TABSPage& page) {
    StoreLE<std::int32_t>(page.Data() + locator.DirectoryOffset + 4 * i, value);
  });
}

TEST(BlobStore, DamagedPagesAndStreamsRaiseTheirErrors) {
  const TABSBlobFormat none;
  const TABSBlobFormat zlib{102400, acaZLIB, 6};
  const std::size_t kSmall = 300, kChained = 9000;
  const DamageCase cases[] = {
      {"entry larger than the page", kSmall, none,
       [](BlobDatabase& db, TABSPageItemID& ref) {
         db.Patch(ref.PageNo, [](TABSPage& p) { StoreLE<std::int64_t>(p.Data() + 8, 60000); });
       },
       20162},
      {"reference to an ID not on the page", kSmall, none,
       [](BlobDatabase&, TABSPageItemID& ref) { ref.ItemNo = 7; }, 20171},
      {"page of another table", kSmall, none,
       [](BlobDatabase& db, TABSPageItemID& ref) {
         db.Patch(ref.PageNo, [](TABSPage& p) { p.SetTableID(kTableID + 1); });
       },
       20162},
      {"page of another type", kSmall, none,
       [](BlobDatabase& db, TABSPageItemID& ref) { ref.PageNo = db.Index().RootPageNo(); }, 20162},
      {"reference beyond the file", kSmall, none,
       [](BlobDatabase&, TABSPageItemID& ref) { ref.PageNo = 1 << 20; }, 20299},
      {"chain with a wrong data page count", kChained, none,
       [](BlobDatabase& db, TABSPageItemID& ref) {
         db.Patch(ref.PageNo, [](TABSPage& p) { StoreLE<std::int32_t>(p.Data() + 28, 9); });
       },
       20162},
      {"chain with a negative stored size", kChained, none,
       [](BlobDatabase& db, TABSPageItemID& ref) {
         db.Patch(ref.PageNo, [](TABSPage& p) { StoreLE<std::int64_t>(p.Data() + 6, -5); });
       },
       20162},
      {"chain claiming more bytes than the file holds", kChained, none,
       [](BlobDatabase& db, TABSPageItemID& ref) {
         db.Patch(ref.PageNo,
                  [](TABSPage& p) { StoreLE<std::int64_t>(p.Data() + 6, std::int64_t{1} << 40); });
       },
       20162},
      // Deleting must not free a page of the table's index that a damaged directory names.
      {"directory naming an index page", kChained, none,
       [](BlobDatabase& db, TABSPageItemID& ref) {
         PatchDirectoryEntry(db, ref, 1, db.Index().RootPageNo());
       },
       20162},
      {"directory naming page 0", kChained, none,
       [](BlobDatabase& db, TABSPageItemID& ref) { PatchDirectoryEntry(db, ref, 1, 0); }, 20162},
      {"directory naming a page twice", kChained, none,
       [](BlobDatabase& db, TABSPageItemID& ref) { PatchDirectoryEntry(db, ref, 2, ref.PageNo); },
       20162},
      {"directory not starting at the first page", kChained, none,
       [](BlobDatabase& db, TABSPageItemID& ref) {
         PatchDirectoryEntry(db, ref, 0, ref.PageNo + 1);
       },
       20162},
      {"block checksum", kSmall, zlib,
       [](BlobDatabase& db, TABSPageItemID& ref) {
         // The first block header follows the count and the entry header.
         db.Patch(ref.PageNo, [](TABSPage& p) { p.Data()[2 + 22 + 8] ^= 0xFF; });
       },
       10089},
      {"stream cut short", kSmall, zlib,
       [](BlobDatabase& db, TABSPageItemID& ref) {
         db.Patch(ref.PageNo, [](TABSPage& p) {
           StoreLE<std::int64_t>(p.Data() + 8, LoadLE<std::int64_t>(p.Data() + 8) - 5);
         });
       },
       10082},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlobDatabase db;
    const std::vector<std::uint8_t> value = MakeValue(c.size, 8);
    TABSPageItemID ref = db.Store().WriteBlob(value, c.format);
    db.Commit();
    ASSERT_EQ(value, testing::PlainBytes(db.Store().ReadBlob(ref, c.format)));
    c.damage(db, ref);
    EXPECT_EQ(c.error,
              NativeError([&] { testing::PlainBytes(db.Store().ReadBlob(ref, c.format)); }));
    // A stream error is found only when decoding; the pages themselves can still be freed.
    if (c.error < 20000) {
      db.Store().DeleteBlob(ref);
    } else {
      EXPECT_EQ(c.error, NativeError([&] { db.Store().DeleteBlob(ref); }));
    }
    db.Rollback();
  }
}

}  // namespace
}  // namespace estampo
