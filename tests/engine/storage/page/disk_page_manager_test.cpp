/*
 * Tests the disk page manager directly: the layout of a new file's header, password checks,
 * per-page encryption with a CRC, which pages stay plain, page state counters, addressing and
 * damage errors, repair detection, a database found inside a larger file, byte locks shared
 * between managers, object IDs, growing and truncating the file, and the header bracket around a
 * commit. Most tests create a file with Create, which closes it again, then reopen it through
 * Open, which hands back the read-only and repair flags. MakePage fills a page from a seed so that
 * a read-back can be compared byte for byte. BracketProbe overrides the two session hooks
 * ApplyChanges calls, so a commit can be watched without real session pages.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/codec/crc32.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/temp_dir.h"

namespace estampo {
namespace {

using testing::ErrorOf;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// With 4096-byte pages, page n starts at 380 + n * 4096; for example, page 2 starts at 8572.
constexpr int kPageSize = 4096;
constexpr std::uint64_t kFirstPage = 380;

// With an empty text the file is created plain and byte 43 stays 0, whatever the algorithm.
TABSPassword Password(const std::string& text, TABSCryptoAlgorithm algorithm = craRijndael_128) {
  return TABSPassword{text, algorithm};
}

struct OpenResult {
  bool readOnly = false;
  bool repairNeeded = false;
  bool multiUser = true;
};

OpenResult Open(TABSDiskPageManager& manager, const std::string& name,
                const std::string& password = "", bool readOnly = false, bool exclusive = false) {
  OpenResult result;
  result.readOnly = readOnly;
  TABSPassword record = Password(password);
  manager.OpenDatabase(name, record, result.readOnly, result.repairNeeded, exclusive,
                       result.multiUser);
  return result;
}

// A page of the manager's size with data bytes following a pattern.
TABSPage MakePage(std::int32_t pageNo, int seed, std::size_t pageSize = kPageSize) {
  TABSPage page;
  page.FPageNo = pageNo;
  page.AllocPageBuffer(pageSize);
  page.SetPageType(ptTableRecord);
  for (std::size_t i = 0; i < page.DataSize(); ++i) {
    // Data byte i is i * 7 + seed, cut to 8 bits; for example, byte 1 with seed 2 is 9.
    page.Data()[i] = static_cast<std::uint8_t>(i * 7 + seed);
  }
  return page;
}

class DiskPageManagerTest : public ::testing::Test {
 protected:
  std::string Create(const std::string& password = "",
                     TABSCryptoAlgorithm algorithm = craRijndael_128, int pageSize = kPageSize) {
    const std::string name = dir_.File("db.abs");
    TABSDiskPageManager manager;
    // 8 is the pages-per-extent value that the header test reads back at offset 28.
    manager.CreateAndOpenDatabase(name, Password(password, algorithm), pageSize, 8);
    manager.CloseDatabase();
    return name;
  }

  TempDir dir_;
};

TEST_F(DiskPageManagerTest, ANewPlainDatabaseIsThe380BytesOfItsFixedAreas) {
  const std::string name = Create();
  const std::vector<std::uint8_t> bytes = ReadAll(name);
  ASSERT_EQ(bytes.size(), 380u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "ESTAMPO DATABASE");
  EXPECT_EQ(LoadLE<std::int16_t>(&bytes[16]), 76);
  EXPECT_EQ(LoadLE<double>(&bytes[18]), 7.92);
  EXPECT_EQ(LoadLE<std::uint16_t>(&bytes[26]), 4096);
  EXPECT_EQ(LoadLE<std::uint16_t>(&bytes[28]), 8);
  EXPECT_EQ(LoadLE<std::int32_t>(&bytes[30]), 0) << "TotalPageCount";
  EXPECT_EQ(LoadLE<std::int32_t>(&bytes[34]), -1) << "LastUsedPageNo";
  EXPECT_EQ(LoadLE<std::int32_t>(&bytes[38]), 0) << "State";
  // WriteChangesState 2 is the resting value; the bracket test sees 1 while pages are being
  // written.
  EXPECT_EQ(bytes[42], 2) << "WriteChangesState";
  EXPECT_EQ(bytes[43], 0) << "Encrypted";
  EXPECT_EQ(LoadLE<std::int16_t>(&bytes[76]), 280) << "CryptoHeaderSize";
  // The 280 crypto-header bytes from 76 end at 356, where the lock-bytes size begins; in a plain
  // file all of 78..355 are zero.
  for (std::size_t i = 78; i < 356; ++i) ASSERT_EQ(bytes[i], 0) << "crypto header byte " << i;
  EXPECT_EQ(LoadLE<std::int16_t>(&bytes[356]), 20) << "LockedByteSize";
  EXPECT_EQ(LoadLE<std::int32_t>(&bytes[376]), 0) << "last object ID";

  TABSDiskPageManager manager;
  const OpenResult opened = Open(manager, name);
  EXPECT_FALSE(opened.repairNeeded);
  EXPECT_FALSE(manager.GetEncrypted());
  // Page 0 begins right after the 380 bytes of fixed areas.
  EXPECT_EQ(manager.OffsetToFirstPage(), kFirstPage);
  EXPECT_EQ(manager.GetPageCount(), 0);
}

TEST_F(DiskPageManagerTest, EncryptedDatabaseChecksThePasswordBeforeAnyPage) {
  const std::string name = Create("s3cret", craTwofish_256);
  const std::vector<std::uint8_t> bytes = ReadAll(name);
  EXPECT_EQ(bytes[43], 0xFF);
  EXPECT_EQ(bytes[78], craTwofish_256);
  // The 256-byte block at 80..335 is stored encrypted, and the CRC of its plain form sits right
  // after it at 336, so decrypting with the right password and taking the CRC proves the password.
  std::vector<std::uint8_t> block(bytes.begin() + 80, bytes.begin() + 336);
  const std::uint32_t storedCrc = LoadLE<std::uint32_t>(&bytes[336]);
  EXPECT_NE(ABSCrc32(block.data(), block.size()), storedCrc) << "the block is stored encrypted";
  ASSERT_TRUE(DecryptBuffer(craTwofish_256, block.data(), block.size(), "s3cret"));
  EXPECT_EQ(ABSCrc32(block.data(), block.size()), storedCrc);

  // A wrong letter case and an empty password both fail with the same code, and neither leaves the
  // manager open.
  for (const std::string wrong : {"S3cret", ""}) {
    TABSDiskPageManager manager;
    EXPECT_EQ(ErrorOf([&] { Open(manager, name, wrong); }),
              std::make_pair(30445, std::string("Cannot open database - incorrect password - "
                                                "Native error: 30445")));
    EXPECT_FALSE(manager.GetIsOpened()) << "a failed open leaves nothing open";
  }
  TABSDiskPageManager manager;
  // The algorithm asked for differs from the file's; OpenDatabase overwrites the record with the
  // one stored at byte 78.
  TABSPassword record = Password("s3cret", craRijndael_128);
  bool readOnly = false;
  bool repair = false;
  bool multiUser = false;
  manager.OpenDatabase(name, record, readOnly, repair, false, multiUser);
  EXPECT_EQ(record.CryptoAlgorithm, craTwofish_256) << "the file's algorithm is handed back";
}

TEST_F(DiskPageManagerTest, PagesOfEveryAlgorithmAreEncryptedOnDiskWithACrc) {
  for (int a = 0; a < kCryptoAlgorithmCount; ++a) {
    const auto algorithm = static_cast<TABSCryptoAlgorithm>(a);
    const std::string name = Create("pw", algorithm);
    TABSDiskPageManager manager;
    Open(manager, name, "pw");
    // Extending to 4 pages puts page 3 inside the file; pages 0 and 1 are map pages and would be
    // stored plain.
    manager.ExtendFile(4);
    TABSPage page = MakePage(3, a);
    const std::vector<std::uint8_t> plain(page.PageBuffer().begin(), page.PageBuffer().end());
    manager.InternalWritePage(page);
    // The write encrypts a copy: the page object keeps its plain data afterwards.
    EXPECT_EQ(std::memcmp(page.Data(), plain.data() + 40, page.DataSize()), 0)
        << "the cached page stays plain";

    std::vector<std::uint8_t> raw(kPageSize);
    manager.ReadPageRegion(raw.data(), 3, 0, kPageSize);
    EXPECT_EQ(std::memcmp(raw.data(), "ABSP", 4), 0);
    // The first 40 bytes stay plain: the signature, the type at 8, the CRC at 14 over the 4056
    // plain data bytes, and the algorithm at 20.
    EXPECT_EQ(LoadLE<std::uint16_t>(&raw[8]), ptTableRecord) << "the header stays plain";
    EXPECT_EQ(raw[20], a);
    EXPECT_EQ(LoadLE<std::uint32_t>(&raw[14]), ABSCrc32(plain.data() + 40, kPageSize - 40));
    EXPECT_NE(std::memcmp(raw.data() + 40, plain.data() + 40, kPageSize - 40), 0);
    std::vector<std::uint8_t> data(raw.begin() + 40, raw.end());
    ASSERT_TRUE(DecryptBuffer(a, data.data(), data.size(), "pw"));
    EXPECT_EQ(std::memcmp(data.data(), plain.data() + 40, data.size()), 0)
        << CryptoAlgorithmName(a);

    TABSPage back;
    back.FPageNo = 3;
    // Reading back decrypts, checks the CRC and marks the page FReloaded.
    ASSERT_TRUE(manager.InternalReadPage(back));
    EXPECT_TRUE(back.FReloaded);
    EXPECT_EQ(std::memcmp(back.Data(), plain.data() + 40, back.DataSize()), 0)
        << CryptoAlgorithmName(a);
    manager.CloseDatabase();
  }
}

TEST_F(DiskPageManagerTest, APageWhoseBufferIsNotPageSizedIsNeverWritten) {
  const std::string name = Create("pw");
  TABSDiskPageManager manager;
  Open(manager, name, "pw");
  manager.ExtendFile(4);
  TABSPage written = MakePage(3, 1);
  manager.InternalWritePage(written);
  const std::vector<std::uint8_t> before = ReadAll(name);
  TABSPage grown = MakePage(3, 2);
  // A buffer twice the page size and a page with no buffer are both refused with logic_error.
  grown.EnlargePageBuffer(2 * kPageSize);
  TABSPage empty;
  empty.FPageNo = 3;
  for (TABSPage* page : {&grown, &empty}) {
    EXPECT_THROW(manager.InternalWritePage(*page), std::logic_error);
  }
  // Neither refused write reached the file.
  EXPECT_EQ(ReadAll(name), before);
  TABSPage back;
  back.FPageNo = 3;
  ASSERT_TRUE(manager.InternalReadPage(back)) << "the stored page still passes its CRC";
  EXPECT_EQ(std::memcmp(back.Data(), written.Data(), back.DataSize()), 0);
}

TEST_F(DiskPageManagerTest, MapPagesAndDirectAccessPagesAreNeverEncrypted) {
  const std::string name = Create("pw");
  TABSDiskPageManager manager;
  Open(manager, name, "pw");
  manager.ExtendFile(6);
  TABSPage pfs = MakePage(0, 1);
  TABSPage eam = MakePage(1, 2);
  TABSPage direct = MakePage(4, 3);
  // Switching off FEncryptionEnabled keeps an ordinary page plain, like the map pages 0 and 1.
  direct.FEncryptionEnabled = false;
  for (TABSPage* page : {&pfs, &eam, &direct}) {
    const std::vector<std::uint8_t> plain(page->PageBuffer().begin(), page->PageBuffer().end());
    manager.InternalWritePage(*page);
    EXPECT_EQ(page->PageBuffer().size(), plain.size());
    EXPECT_EQ(std::memcmp(page->Data(), plain.data() + 40, page->DataSize()), 0);
    std::vector<std::uint8_t> raw(kPageSize);
    manager.ReadPageRegion(raw.data(), page->FPageNo, 0, kPageSize);
    EXPECT_EQ(std::memcmp(raw.data() + 40, plain.data() + 40, kPageSize - 40), 0)
        << "page " << page->FPageNo;
    // Plain pages are stored with no CRC; the field stays 0.
    EXPECT_EQ(LoadLE<std::uint32_t>(&raw[14]), 0u);
  }
  // A larger geometry: the second PFS page (32448) and the page after it are map pages.
  EXPECT_TRUE(manager.IsSystemPage(32448));
  EXPECT_TRUE(manager.IsSystemPage(129792));
  EXPECT_TRUE(manager.IsSystemPage(129793));
  // The page just past the second PFS page is an ordinary one, and so is page 2.
  EXPECT_FALSE(manager.IsSystemPage(32449));
  EXPECT_FALSE(manager.IsSystemPage(2));
}

TEST_F(DiskPageManagerTest, AlteredEncryptedPageFailsItsCrcUnlessCrcErrorsAreIgnored) {
  const std::string name = Create("pw");
  TABSDiskPageManager manager;
  Open(manager, name, "pw");
  manager.ExtendFile(4);
  TABSPage page = MakePage(3, 9);
  manager.InternalWritePage(page);
  // Flips bits of one byte inside the encrypted data area of page 3, leaving the plain header and
  // the stored CRC as they were.
  std::uint8_t byte = 0;
  manager.ReadPageRegion(&byte, 3, 1000, 1);
  byte ^= 0x55;
  manager.WritePageRegion(&byte, 3, 1000, 1);

  TABSPage back;
  back.FPageNo = 3;
  EXPECT_EQ(ErrorOf([&] { manager.InternalReadPage(back); }).second,
            "Decrypt page error. Check CRC failed. PageNo: 3 - Native error: 30446");
  // With CRC errors ignored the same read succeeds and returns the garbled decryption; the plain
  // header still gives the page type.
  manager.SetIgnoreCRCErrors(true);
  TABSPage garbled;
  garbled.FPageNo = 3;
  ASSERT_TRUE(manager.InternalReadPage(garbled));
  EXPECT_NE(std::memcmp(garbled.Data(), page.Data(), page.DataSize()), 0);
  EXPECT_EQ(garbled.PageType(), ptTableRecord);
}

TEST_F(DiskPageManagerTest, PageStateAdvancesOnEveryWriteAndWraps) {
  // The counter runs 0 ... 0x7FFFFFFC; a state no write produces (damaged, removed) restarts.
  const std::pair<std::int32_t, std::int32_t> steps[] = {{0, 1},          {0x7FFFFFFB, 0x7FFFFFFC},
                                                         {0x7FFFFFFC, 0}, {0x7FFFFFFD, 0},
                                                         {0x7FFFFFFE, 0}, {kRemovedPageState, 0}};
  // For example, 0x7FFFFFFB goes to 0x7FFFFFFC, and 0x7FFFFFFC itself goes back to 0.
  for (const auto& [state, next] : steps) EXPECT_EQ(NextPageState(state), next) << state;

  const std::string name = Create();
  TABSDiskPageManager manager;
  Open(manager, name);
  manager.ExtendFile(3);
  TABSPage page = MakePage(2, 0);
  // Starting one below the top shows the first write storing 0x7FFFFFFC and the next one wrapping
  // to 0.
  page.SetPageState(0x7FFFFFFB);
  manager.InternalWritePage(page);
  // -5 stands for the caller's cached state: a multi-user read ignores it and reads the disk, a
  // single-user one hands it back as is.
  EXPECT_EQ(manager.InternalReadPageState(2, -5), 0x7FFFFFFC) << "multi-user reads the disk";
  manager.InternalWritePage(page);
  EXPECT_EQ(manager.InternalReadPageState(2, -5), 0);
  manager.InternalWritePageState(2, kRemovedPageState);
  EXPECT_EQ(manager.InternalReadPageState(2, -5), kRemovedPageState);
  manager.SetMultiUser(false);
  EXPECT_EQ(manager.InternalReadPageState(2, -5), -5) << "single user trusts the cached state";
}

TEST_F(DiskPageManagerTest, PageAddressingErrors) {
  const std::string name = Create();
  TABSDiskPageManager manager;
  Open(manager, name);
  manager.ExtendFile(2);
  TABSPage missing;
  missing.FPageNo = 5;
  // A page past the end reads as not found and is given kRemovedPageState.
  EXPECT_FALSE(manager.InternalReadPage(missing)) << "past the end of the file";
  EXPECT_EQ(missing.PageState(), kRemovedPageState);

  std::uint8_t buffer[8] = {};
  // Offsets are checked against the end of the page: 4090 + 8 = 4098 and 4095 + 2 = 4097 both
  // exceed the 4096 named in each message.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { manager.PagePosition(-1); }, "Invalid PageNo = -1 - Native error: 10471"},
      {[&] { manager.ReadPageRegion(buffer, 1, 4090, 8); },
       "Error - invalid page offset = 4098, page size = 4096 - Native error: 10476"},
      {[&] { manager.WritePageRegion(buffer, 1, 4095, 2); },
       "Error - invalid page offset = 4097, page size = 4096 - Native error: 10477"},
      {[&] { CheckPageType(ptPFS, ptEAM, 30424); },
       "Wrong page type. Found 'PFS Page', but expecting: 'EAM Page' - Native error: 30424"},
      {[&] { PageTypeName(13); }, "Unknown Page Type: (13) - Native error: 30382"},
  };
  for (const auto& [action, message] : cases) EXPECT_EQ(ErrorOf(action).second, message);
  // Page 2 lies at 380 + 2 * 4096 = 8572.
  EXPECT_EQ(manager.PagePosition(2), kFirstPage + 2 * kPageSize);
  manager.WritePageRegion(buffer, 1, 4088, 8);  // exactly up to the end of the page
}

TEST_F(DiskPageManagerTest, DamagedFilesGiveErrorsNotCrashes) {
  const std::string name = Create();
  const std::vector<std::uint8_t> good = ReadAll(name);
  // Each case starts again from the good bytes, so exactly one field is damaged per open, and
  // every open must end in an error code.
  auto damaged = [&](const std::function<void(std::vector<std::uint8_t>&)>& damage) {
    std::vector<std::uint8_t> bytes = good;
    damage(bytes);
    WriteAll(name, bytes);
    TABSDiskPageManager manager;
    return ErrorOf([&] { Open(manager, name); });
  };
  EXPECT_EQ(damaged([](auto& b) { std::memcpy(b.data(), "GARBAGE GARBAGE!", 16); }),
            std::make_pair(10470, std::string("Invalid file format. Found signature: 'GARBAGE "
                                              "GARBAGE!', expected: 'ESTAMPO DATABASE' - Native "
                                              "error: 10470")));
  EXPECT_EQ(damaged([](auto& b) { b.resize(50); }).first, 10463) << "cut inside the header";
  EXPECT_EQ(damaged([](auto& b) { b.resize(200); }).first, 10465) << "cut inside crypto header";
  EXPECT_EQ(damaged([](auto& b) { b.clear(); }).first, 10463) << "empty file";
  // Bad sizes in the crypto header, the page geometry and the lock-bytes area all give 20237
  // rather than a crash.
  EXPECT_EQ(damaged([](auto& b) { StoreLE<std::int16_t>(&b[76], 300); }).first, 20237)
      << "crypto header size";
  EXPECT_EQ(damaged([](auto& b) { StoreLE<std::uint16_t>(&b[26], 0); }).first, 20237)
      << "page size 0";
  EXPECT_EQ(damaged([](auto& b) { StoreLE<std::uint16_t>(&b[28], 0); }).first, 20237)
      << "no pages per extent";
  EXPECT_EQ(damaged([](auto& b) { StoreLE<std::int16_t>(&b[356], 2); }).first, 20237)
      << "locked-bytes area without its lock bytes";
}

TEST_F(DiskPageManagerTest, InterruptedBatchOrOldVersionNeedsRepair) {
  const std::string name = Create();
  const std::vector<std::uint8_t> good = ReadAll(name);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    bool repairNeeded;
  };
  const Case cases[] = {
      {"clean", [](auto&) {}, false},
      {"batch in progress", [](auto& b) { b[42] = 1; }, true},
      {"version 2.5", [](auto& b) { StoreLE(&b[18], 2.5); }, true},
      {"version 2.99", [](auto& b) { StoreLE(&b[18], 2.99); }, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.change(bytes);
    WriteAll(name, bytes);
    TABSDiskPageManager manager;
    EXPECT_EQ(Open(manager, name).repairNeeded, c.repairNeeded) << c.name;
  }
}

TEST_F(DiskPageManagerTest, AHeaderFoundDeepInALargerFileShiftsEveryOffset) {
  const std::string name = Create("pw");
  {
    TABSDiskPageManager manager;
    Open(manager, name, "pw");
    manager.ExtendFile(3);
    // The header is written so that the object ID just taken is stored in the file before it is
    // copied.
    manager.WriteDBHeader();
    TABSPage page = MakePage(2, 4);
    manager.InternalWritePage(page);
    EXPECT_EQ(manager.GetNextObjectID(5, 1), 1);
  }
  // 100000 filler bytes go before the copy, so opening must find the header there and add 100000
  // to every offset.
  std::vector<std::uint8_t> bytes(100000, 0xAB);
  const std::vector<std::uint8_t> database = ReadAll(name);
  bytes.insert(bytes.end(), database.begin(), database.end());
  const std::string embedded = dir_.File("embedded.bin");
  WriteAll(embedded, bytes);

  TABSDiskPageManager manager;
  Open(manager, embedded, "pw");
  EXPECT_EQ(manager.OffsetToDBHeader(), 100000u);
  EXPECT_EQ(manager.OffsetToFirstPage(), 100000u + kFirstPage);
  TABSPage back;
  back.FPageNo = 2;
  ASSERT_TRUE(manager.InternalReadPage(back));
  const TABSPage expected = MakePage(2, 4);
  EXPECT_EQ(std::memcmp(back.Data(), expected.Data(), back.DataSize()), 0);
  // The ID counter travelled with the copy, so the next ID is 2.
  EXPECT_EQ(manager.GetNextObjectID(5, 1), 2);
}

TEST_F(DiskPageManagerTest, HeaderLockNestsWithinOneManager) {
  const std::string name = Create();
  TABSDiskPageManager a;
  TABSDiskPageManager b;
  Open(a, name);
  Open(b, name);
  // The header lock nests within one manager: two locks need two unlocks before another manager
  // can take it.
  ASSERT_TRUE(a.LockDBHeader());
  ASSERT_TRUE(a.LockDBHeader());
  EXPECT_FALSE(b.LockDBHeader());
  EXPECT_TRUE(a.UnlockDBHeader());
  EXPECT_FALSE(b.LockDBHeader()) << "still held after the inner unlock";
  EXPECT_TRUE(a.UnlockDBHeader());
  EXPECT_TRUE(b.LockDBHeader());
  EXPECT_FALSE(a.LockDBHeader());
  EXPECT_TRUE(b.UnlockDBHeader());
  EXPECT_FALSE(b.UnlockDBHeader()) << "nothing left to release";

  // The other lock bytes are independent of each other and of the header byte.
  EXPECT_TRUE(a.LockFreeSpaceManager());
  EXPECT_TRUE(a.LockTables());
  EXPECT_TRUE(b.LockDBHeader());
  EXPECT_FALSE(b.LockTables());
  EXPECT_TRUE(a.UnlockTables());
  EXPECT_TRUE(b.LockTables());
  EXPECT_FALSE(b.LockFreeSpaceManager());
}

// An open for writing writes nothing: the file keeps its bytes and its modification time, by
// which other processes know that the pages they retained still hold. A single-user open of a
// file open elsewhere is still read-only, and an exclusive one still fails.
TEST_F(DiskPageManagerTest, OpeningForWritingLeavesTheFileAsItWas) {
  const std::string name = Create();
  // An old time stamp, so that a write even within the clock's resolution would show.
  std::filesystem::last_write_time(name,
                                   std::filesystem::last_write_time(name) - std::chrono::hours(1));
  const auto stamp = std::filesystem::last_write_time(name);
  const std::vector<std::uint8_t> bytes = ReadAll(name);
  // Returns the readOnly flag the open handed back.
  auto open = [&](TABSDiskPageManager& manager, bool multiUser, bool exclusive) {
    bool readOnly = false;
    bool repair = false;
    TABSPassword password = Password("");
    manager.OpenDatabase(name, password, readOnly, repair, exclusive, multiUser);
    return readOnly;
  };
  struct Mode {
    const char* name;
    bool multiUser;
    bool exclusive;
  };
  const Mode modes[] = {
      {"multi-user", true, false}, {"single-user", false, false}, {"exclusive", false, true}};
  // No mode writes anything, neither on opening nor on closing.
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    TABSDiskPageManager manager;
    EXPECT_FALSE(open(manager, mode.multiUser, mode.exclusive));
    manager.CloseDatabase();
    EXPECT_EQ(std::filesystem::last_write_time(name), stamp);
    EXPECT_EQ(ReadAll(name), bytes);
  }

  // While holder keeps the file open, a single-user open falls back to read-only and an exclusive
  // one fails without leaving the manager open.
  TABSDiskPageManager holder;
  Open(holder, name);
  TABSDiskPageManager single;
  EXPECT_TRUE(open(single, false, false));
  single.CloseDatabase();
  TABSDiskPageManager exclusive;
  EXPECT_EQ(ErrorOf([&] { open(exclusive, false, true); }).first, 30364);
  EXPECT_FALSE(exclusive.GetIsOpened());
}

TEST_F(DiskPageManagerTest, PageBytesLockAtTheirFilePositions) {
  const std::string name = Create();
  TABSDiskPageManager a;
  TABSDiskPageManager b;
  Open(a, name);
  Open(b, name);
  ASSERT_TRUE(a.LockPageByte(3, 17));
  EXPECT_TRUE(b.IsPageByteLocked(3, 17));
  EXPECT_FALSE(b.IsPageByteLocked(3, 18));
  // The region 10..17 includes byte 17; the region starting at 18 does not.
  EXPECT_TRUE(b.IsPageRegionLocked(3, 10, 8));
  EXPECT_FALSE(b.IsPageRegionLocked(3, 18, 100));
  // Page 3, byte 17 is file byte 380 + 3 * 4096 + 17 = 12685, which the other manager sees locked.
  EXPECT_TRUE(b.DatabaseFile().IsByteLocked(kFirstPage + 3 * kPageSize + 17));
  EXPECT_TRUE(a.UnlockPageByte(3, 17));
  EXPECT_FALSE(b.IsPageByteLocked(3, 17));
}

TEST_F(DiskPageManagerTest, ObjectIDsCountUpAndReadOnlyFilesStayUnchanged) {
  const std::string name = Create();
  {
    TABSDiskPageManager manager;
    Open(manager, name);
    EXPECT_EQ(manager.GetNextObjectID(5, 1), 1);
    EXPECT_EQ(manager.GetNextObjectID(5, 1), 2);
    EXPECT_EQ(manager.ReadLastObjectID(), 2);
  }
  const std::vector<std::uint8_t> before = ReadAll(name);
  TABSDiskPageManager reader;
  const OpenResult opened = Open(reader, name, "", true);
  EXPECT_TRUE(opened.readOnly);
  // A read-only manager hands out IDs without writing them; the test only bounds each one to
  // 3..10002.
  for (int i = 0; i < 20; ++i) {
    const std::int32_t id = reader.GetNextObjectID(5, 1);
    EXPECT_GE(id, 3);
    EXPECT_LT(id, 3 + 10000);
  }
  EXPECT_EQ(ReadAll(name), before);

  TABSDiskPageManager holder;
  Open(holder, name);
  // Once another manager holds the last-object-ID lock, even the read-only reader gets an error
  // instead of an ID.
  ASSERT_TRUE(holder.LockLastObjectID());
  EXPECT_EQ(ErrorOf([&] { reader.GetNextObjectID(3, 1); }).second,
            "Cannot get NextObjectID. File area is Locked. - Native error: 30401");

  TABSDiskPageManager closed;
  EXPECT_EQ(ErrorOf([&] { closed.GetNextObjectID(1, 1); }).second,
            "Error - database file is not opened. - Native error: 30399");
  EXPECT_EQ(ErrorOf([&] { closed.ReadDBHeader(); }).first, 10460);
  EXPECT_EQ(ErrorOf([&] { closed.WriteDBHeader(); }).first, 10459);
  // The lock bytes of a closed file.
  const std::pair<std::function<void()>, int> locks[] = {
      {[&] { closed.LockFreeSpaceManager(); }, 30437},
      {[&] { closed.UnlockFreeSpaceManager(); }, 30437},
      {[&] { closed.LockTables(); }, 30441},
      {[&] { closed.UnlockTables(); }, 30441},
      {[&] { closed.LockDBHeader(); }, 30443}};
  for (const auto& [action, code] : locks) EXPECT_EQ(ErrorOf(action).first, code);
  EXPECT_FALSE(closed.UnlockDBHeader()) << "no header lock is held";
}

TEST_F(DiskPageManagerTest, ExtendAndTruncateTheFile) {
  const std::string name = Create();
  TABSDiskPageManager manager;
  Open(manager, name);
  // Extending by 0 pages leaves only the 380 fixed bytes.
  manager.ExtendFile(0);
  EXPECT_EQ(std::filesystem::file_size(name), kFirstPage);
  manager.ExtendFile(6);
  EXPECT_EQ(std::filesystem::file_size(name), kFirstPage + 6 * kPageSize);
  EXPECT_EQ(manager.GetDBHeader().TotalPageCount, 6);
  EXPECT_EQ(LoadLE<std::int32_t>(&ReadAll(name)[30]), 0) << "the header is written later";
  // The argument is the number of pages to drop: 6 - 2 leaves 4.
  manager.TruncateFile(2);
  EXPECT_EQ(std::filesystem::file_size(name), kFirstPage + 4 * kPageSize);
  EXPECT_EQ(LoadLE<std::int32_t>(&ReadAll(name)[30]), 4) << "truncation writes the header";
  // Asking to drop 5 of 4 pages leaves the count at 4.
  manager.TruncateFile(5);
  EXPECT_EQ(manager.GetDBHeader().TotalPageCount, 4) << "never below zero pages";
  EXPECT_EQ(manager.GetPageCount(), 4);

  // TruncateDatabase cuts the file right after LastUsedPageNo: with 1, pages 0 and 1 remain.
  manager.DBHeader().LastUsedPageNo = 1;
  manager.WriteDBHeader();
  manager.TruncateDatabase();
  EXPECT_EQ(manager.GetPageCount(), 2);
  EXPECT_EQ(std::filesystem::file_size(name), kFirstPage + 2 * kPageSize);
}

// A page store whose sessions have one pending page each, to drive the commit bracket.
class BracketProbe : public TABSDiskPageManager {
 public:
  // pending is what SessionHasChanges reports, fail makes WriteSessionPages throw, and
  // stateSeenDuringWrite keeps header byte 42 as read from disk during the commit.
  bool pending = true;
  bool fail = false;
  std::uint8_t stateSeenDuringWrite = 0;

 protected:
  bool SessionHasChanges(int) const override { return pending; }
  void WriteSessionPages(int) override {
    // Reads the file from disk, so it sees what a crash at this moment would leave behind.
    stateSeenDuringWrite = ReadAll(GetDBHeaderFileName())[42];
    if (fail) throw EABSException(10469, "write failed");
    // The batch's content is one page appended at the end of the file.
    ExtendFile(1);
    TABSPage page = MakePage(GetDBHeader().TotalPageCount - 1, 1);
    InternalWritePage(page);
  }

 private:
  std::string GetDBHeaderFileName() { return DatabaseFile().FileName(); }
};

TEST_F(DiskPageManagerTest, ApplyChangesBracketsTheBatchInTheHeader) {
  const std::string name = Create();
  BracketProbe manager;
  Open(manager, name);
  // The probe ignores the session number and always has one pending page.
  manager.ApplyChanges(0);
  EXPECT_EQ(manager.stateSeenDuringWrite, 1) << "WriteChangesState 1 while pages are written";
  std::vector<std::uint8_t> bytes = ReadAll(name);
  EXPECT_EQ(bytes[42], 2);
  EXPECT_EQ(LoadLE<std::int32_t>(&bytes[38]), 1) << "State counts committed batches";

  // With nothing pending ApplyChanges writes no header, so the batch count stays at 1.
  manager.pending = false;
  manager.ApplyChanges(0);
  EXPECT_EQ(LoadLE<std::int32_t>(&ReadAll(name)[38]), 1) << "nothing to commit, nothing written";

  manager.pending = true;
  manager.fail = true;
  // The exception from WriteSessionPages comes out of ApplyChanges with its code.
  EXPECT_EQ(ErrorOf([&] { manager.ApplyChanges(0); }).first, 10469);
  bytes = ReadAll(name);
  EXPECT_EQ(bytes[42], 2) << "the failed batch was undone at once, the file still taking writes";
  EXPECT_EQ(LoadLE<std::int32_t>(&bytes[38]), 1);
  EXPECT_FALSE(std::filesystem::exists(name + "-journal"));
  TABSDiskPageManager reader;
  // Both a read-only open and a read-write open find nothing to repair after the failed batch.
  EXPECT_FALSE(Open(reader, name, "", true).repairNeeded);
  reader.CloseDatabase();
  TABSDiskPageManager other;
  EXPECT_FALSE(Open(other, name).repairNeeded) << "the header lock was released";
  other.CloseDatabase();
  manager.CloseDatabase();
}

TEST_F(DiskPageManagerTest, CreateAndOpenRefuseAnOpenManagerAndBadGeometry) {
  const std::string name = Create();
  TABSDiskPageManager manager;
  Open(manager, name);
  // A second open or a create on a manager that is already open fails.
  EXPECT_EQ(ErrorOf([&] { Open(manager, name); }).second,
            "Error - database file " + name + " is in use. - Native error: 10462");
  EXPECT_EQ(ErrorOf([&] { manager.CreateAndOpenDatabase(name, Password(""), 4096, 8); }).first,
            10461);
  TABSDiskPageManager fresh;
  // Page size 40, zero pages per extent and the algorithm value 9 each give their own code, and
  // none of them leaves a file behind.
  EXPECT_EQ(
      ErrorOf([&] { fresh.CreateAndOpenDatabase(dir_.File("x"), Password(""), 40, 8); }).first,
      10480);
  EXPECT_EQ(
      ErrorOf([&] { fresh.CreateAndOpenDatabase(dir_.File("x"), Password(""), 512, 0); }).first,
      10481);
  EXPECT_EQ(ErrorOf([&] {
              fresh.CreateAndOpenDatabase(
                  dir_.File("x"), Password("pw", static_cast<TABSCryptoAlgorithm>(9)), 512, 8);
            }).first,
            10482);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("x")));
}

}  // namespace
}  // namespace estampo
