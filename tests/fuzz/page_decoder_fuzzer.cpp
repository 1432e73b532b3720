// Decodes a damaged page of a database file. The input replaces the first bytes of one page of
// the seed database (byte 0: bit 0 picks the encrypted one; byte 1: the page, counted modulo the
// file's pages; the rest: the page's bytes, the seed's own bytes after them kept). The page is
// then read through the page I/O (header, decryption, CRC), through the page cache, by the file
// check, and the free-space maps (a damaged map page among them) allocate a page and free the
// damaged one in a committed batch. Damage must end in the engine's own errors, never in a
// crash, a sanitizer report or any other exception.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/file/batch_journal.h"
#include "engine/storage/page/database_check.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "fuzz_input_file.h"
#include "seed_database.h"

namespace {

using namespace estampo;

constexpr std::size_t kFirstPageOffset = 380;

struct SeedFile {
  std::vector<std::uint8_t> bytes;
  std::int32_t pageCount = 0;
  std::string password;
};

SeedFile MakeSeed(const std::string& password) {
  const std::string path = (fuzz::FuzzFolder() / "seed.abs").string();
  std::remove(path.c_str());
  fuzz::WriteSeedDatabase(path, password);
  std::ifstream in(path, std::ios::binary);
  SeedFile seed{
      {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, 0, password};
  seed.pageCount =
      static_cast<std::int32_t>((seed.bytes.size() - kFirstPageOffset) / fuzz::kSeedPageSize);
  return seed;
}

const SeedFile& Seed(bool encrypted) {
  static const SeedFile plain = MakeSeed("");
  static const SeedFile secret = MakeSeed(fuzz::kSeedPassword);
  return encrypted ? secret : plain;
}

template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const EABSException&) {
  }
}

void ReadAndReuse(TABSDiskPageManager& manager, std::int32_t pageNo) {
  Guarded([&] {
    TABSPage page;
    page.FPageNo = pageNo;
    manager.InternalReadPage(page);
  });
  Guarded([&] { manager.PutPage(manager.GetPage(1, pageNo, kAnyPageType, true)); });
  Guarded([&] { CheckDatabase(manager); });
  Guarded([&] {
    manager.PutPage(manager.AddPage(1, ptTableRecord));
    manager.RemovePage(1, pageNo);
    manager.ApplyChanges(1);
  });
  Guarded([&] { manager.CancelChanges(1); });
}

}  // namespace

// The seed files are made before the first input, so that their making is not timed with it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Seed(false);
  Seed(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const SeedFile& seed = Seed((data[0] & 1) != 0);
  std::vector<std::uint8_t> file = seed.bytes;
  const std::int32_t pageNo = data[1] % seed.pageCount;
  const std::size_t count = std::min<std::size_t>(size - 2, fuzz::kSeedPageSize);
  std::copy(data + 2, data + 2 + count,
            file.begin() + static_cast<std::ptrdiff_t>(kFirstPageOffset +
                                                       std::size_t(pageNo) * fuzz::kSeedPageSize));
  const std::string path = fuzz::WriteInput(file.data(), file.size(), "page.abs");
  std::remove(BatchJournalFileName(path).c_str());  // a batch an earlier input left half done

  TABSDiskPageManager manager;
  TABSPassword password;
  password.Password = seed.password;
  bool readOnly = false;
  bool repairNeeded = false;
  bool multiUser = false;
  try {
    manager.OpenDatabase(path, password, readOnly, repairNeeded, true, multiUser);
  } catch (const EABSException&) {
    return 0;
  }
  ReadAndReuse(manager, pageNo);
  manager.CloseDatabase();
  return 0;
}
