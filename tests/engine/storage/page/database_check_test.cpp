/*
 * Damages a freshly built encrypted database in one way at a time and checks that CheckFile
 * reports each kind of damage. Fixture builds a three-page transacted file and a freed page kept
 * inside the file, and records the file's page chain. PageAt turns a page number into a file
 * offset. Each case edits the raw bytes, writes them back and looks for its expected phrase among
 * the reported problems; an empty phrase means no problem may be reported at all.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/storage/check_helper.h"
#include "engine/storage/database/transacted_file.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/temp_dir.h"

namespace estampo {
namespace {

using testing::CheckFile;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

constexpr int kPageSize = 256;
// Pages begin after the 380 bytes of the file's fixed areas.
constexpr std::uint64_t kFirstPage = 380;

// An encrypted database holding a three-page transacted file (pages 2, 3, 4) and a free page.
struct Fixture {
  TempDir dir;
  std::string name = dir.File("check.abs");
  std::vector<std::int32_t> chain;

  Fixture() {
    TABSDiskPageManager manager;
    manager.CreateAndOpenDatabase(name, TABSPassword{"pw", craTwofish_128}, kPageSize, 4);
    TABSInternalDBTransactedAccessFile file(manager, ptTableMetaData);
    file.CreateFile(1);
    const std::vector<std::uint8_t> bytes(500, 'x');
    file.WriteFile(1, bytes.data(), 500, acaNone, 0);
    TABSPage* spare = manager.AddPage(1, ptTableRecord);
    const std::int32_t spareNo = spare->FPageNo;
    manager.PutPage(spare);
    manager.ApplyChanges(1);
    // The spare page is removed after its commit, so it becomes the free page the extent-map case
    // relies on.
    manager.RemovePage(1, spareNo);
    TABSPage* last = manager.AddPage(1, ptTableRecord);  // keeps the freed page inside the file
    manager.PutPage(last);
    manager.ApplyChanges(1);
    // Follows NextPageNo from the start page until -1 to record the chain in order.
    for (std::int32_t n = file.StartPageNo(); n != -1;) {
      chain.push_back(n);
      TABSPage* page = manager.GetPage(1, n, kAnyPageType, true);
      n = page->NextPageNo();
      manager.PutPage(page);
    }
  }

  // For example, page 2 starts at 380 + 2 * 256 = 892.
  std::uint64_t PageAt(std::int32_t pageNo) const { return kFirstPage + pageNo * kPageSize; }
};

TEST(DatabaseCheckTest, DamageOfEachKindIsReported) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&, const Fixture&)> damage;
    std::string expected;
  };
  const Case cases[] = {
      {"sound", [](auto&, const auto&) {}, ""},
      {"chain page freed in the PFS",
       [](auto& b, const Fixture& f) {
         // Clears the chain's second page in the PFS bitmap, which starts 40 bytes into page 0
         // with one bit per page: byte pageNo / 8, bit pageNo % 8.
         b[f.PageAt(0) + 40 + f.chain[1] / 8] &=
             static_cast<std::uint8_t>(~(1u << (f.chain[1] % 8)));
       },
       "chain leads to free page"},
      {"encrypted data altered",
       [](auto& b, const Fixture& f) { b[f.PageAt(f.chain[2]) + 100] ^= 1; },
       "CRC of the encrypted data fails"},
      {"page header wiped", [](auto& b, const Fixture& f) { b[f.PageAt(f.chain[1])] = 0; },
       "used page without a readable header"},
      {"extent marked full with a free page",
       [](auto& b, const Fixture& f) { b[f.PageAt(1) + 40] = 0xFF; }, "EAM state 3"},
      {"last used page wrong", [](auto& b, const Fixture&) { StoreLE<std::int32_t>(&b[34], 2); },
       "LastUsedPageNo"},
      {"file cut short", [](auto& b, const Fixture&) { b.resize(b.size() - 10); }, "shorter"},
      {"interrupted batch", [](auto& b, const Fixture&) { b[42] = 1; }, "interrupted"},
  };
  for (const Case& c : cases) {
    // A new Fixture per case, so each kind of damage is checked on its own.
    Fixture f;
    std::vector<std::uint8_t> bytes = ReadAll(f.name);
    c.damage(bytes, f);
    WriteAll(f.name, bytes);
    const std::vector<std::string> problems = CheckFile(f.name, "pw");
    if (c.expected.empty()) {
      EXPECT_EQ(problems, std::vector<std::string>{}) << c.name;
      continue;
    }
    bool found = false;
    for (const std::string& line : problems)
      found = found || line.find(c.expected) != std::string::npos;
    EXPECT_TRUE(found) << c.name << ": " << ::testing::PrintToString(problems);
  }
}

}  // namespace
}  // namespace estampo
