/*
 * Checks a database file against its own free-space maps without writing and reports each problem
 * as a text line. UsageMap reads every PFS page once into one used bit per page. CheckMapPages
 * checks the PFS and EAM pages against those bits, and CheckDatabase then passes every used
 * non-map page to CheckPage for its header, CRC and chain link. The header is reread first, and a
 * short file is reported before UsageMap is built, since UsageMap would raise 20237.
 * CountPageUsage and ReadPageUsage use UsageMap alone and drop its problems.
 */
#include "engine/storage/page/database_check.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/file/batch_journal.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "platform/paths.h"

namespace estampo {
namespace {

bool HoldsItsPages(TABSDiskPageManager& manager) {
  // Computed in 64 bits, since a page count times the page size can exceed 32 bits.
  const std::uint64_t expected =
      manager.OffsetToFirstPage() +
      std::uint64_t(manager.GetDBHeader().TotalPageCount) * manager.PageSize();
  return manager.DatabaseFile().GetSize() >= expected;
}

// The PFS bits of the whole file, read once. A file shorter than its header's page count raises
// "Invalid database format" (20237) before anything is sized by that count.
class UsageMap {
 public:
  UsageMap(TABSDiskPageManager& manager, std::vector<std::string>& problems) {
    const TABSDBHeader& header = manager.GetDBHeader();
    if (!HoldsItsPages(manager)) throw EABSException(20237, "Invalid database format");
    const std::int64_t p = manager.FreeSpaceManager().Layout().pfsPagesAddressed;
    used_.assign(static_cast<std::size_t>(header.TotalPageCount), false);
    // PFS page k sits at page k x p and holds one bit per page of its range, low bit first: with p
    // = 8,000, page 8,010 is bit 10 of PFS page 8,000, that is byte 1, bit 2.
    for (std::int64_t k = 0; k * p < header.TotalPageCount; ++k) {
      TABSPage pfs;
      pfs.FPageNo = static_cast<std::int32_t>(k * p);
      if (!manager.InternalReadPage(pfs) || pfs.PageType() != ptPFS) {
        problems.push_back("page " + std::to_string(pfs.FPageNo) + ": PFS page unreadable");
        // An unreadable PFS page leaves its whole range marked free, and reading goes on with the
        // next one.
        continue;
      }
      for (std::int64_t n = k * p; n < (k + 1) * p && n < header.TotalPageCount; ++n) {
        const std::int64_t bit = n - k * p;
        used_[static_cast<std::size_t>(n)] = (pfs.Data()[bit / 8] >> (bit % 8)) & 1;
      }
    }
  }
  bool Used(std::int64_t pageNo) const { return used_[static_cast<std::size_t>(pageNo)]; }
  std::int64_t Count() const { return static_cast<std::int64_t>(used_.size()); }

 private:
  std::vector<bool> used_;
};

bool IsDirectAccessType(int pageType) {
  return pageType == ptActiveSessionList || pageType == ptTableLocks;
}

void CheckMapPages(TABSDiskPageManager& manager, const UsageMap& usage,
                   std::vector<std::string>& problems) {
  TABSDatabaseFreeSpaceManager& fsm = manager.FreeSpaceManager();
  const std::int64_t total = usage.Count();
  const std::int64_t p = fsm.Layout().pfsPagesAddressed;
  for (std::int64_t k = 0; k * p < total; ++k) {
    if (!usage.Used(k * p)) {
      problems.push_back("page " + std::to_string(k * p) + ": PFS page not marked used");
    }
  }
  const std::int64_t e = fsm.Layout().eamPagesAddressed;
  const std::int32_t x = fsm.PageCountInExtent();
  for (std::int64_t j = 0; j * e < total; ++j) {
    const std::int32_t at = fsm.EAMPagePosition(j);
    TABSPage eam;
    eam.FPageNo = at;
    if (at >= total || !manager.InternalReadPage(eam) || eam.PageType() != ptEAM) {
      problems.push_back("page " + std::to_string(at) + ": EAM page unreadable");
      continue;
    }
    if (!usage.Used(at)) {
      problems.push_back("page " + std::to_string(at) + ": EAM page not marked used");
    }
    for (std::int64_t i = 0; i < fsm.ExtentsPerEAMPage(); ++i) {
      const std::int64_t extent = j * fsm.ExtentsPerEAMPage() + i;
      if (extent * x >= total) break;
      // Each EAM byte holds four extents of two bits each, low bits first: extent 5 of the page is
      // byte 1, bits 2 and 3.
      const int state = (eam.Data()[i / 4] >> (2 * (i % 4))) & 3;
      bool anyFree = false;
      for (std::int64_t n = extent * x; n < (extent + 1) * x && n < total; ++n) {
        anyFree = anyFree || !usage.Used(n);
      }
      // State 2 is always reported; state 3 is reported only when the extent has a free page.
      if (state == 2 || (state == 3 && anyFree)) {
        problems.push_back("extent " + std::to_string(extent) + ": EAM state " +
                           std::to_string(state) + " disagrees with its PFS bits");
      }
    }
  }
}

void CheckPage(TABSDiskPageManager& manager, const UsageMap& usage, std::int32_t pageNo,
               std::vector<std::string>& problems) {
  const std::string where = "page " + std::to_string(pageNo) + ": ";
  TABSPage page;
  page.FPageNo = pageNo;
  page.AllocPageBuffer(manager.PageSize());
  // The raw bytes are read first, so the magic and type can be checked without decryption.
  manager.ReadPageRegion(page.PageBuffer().data(), pageNo, 0, manager.PageSize());
  if (std::memcmp(page.PageBuffer().data(), "ABSP", 4) != 0 || page.PageType() > ptTableIndex) {
    problems.push_back(where + "used page without a readable header");
    return;
  }
  if (page.PageState() == kRemovedPageState) {
    problems.push_back(where + "used page marked removed");
  }
  // Pages of the direct-access types are not read through InternalReadPage; for the others an
  // exception from it is reported as a CRC failure.
  if (manager.GetEncrypted() && !IsDirectAccessType(page.PageType())) {
    try {
      if (!manager.InternalReadPage(page)) problems.push_back(where + "unreadable");
    } catch (const EABSException&) {
      problems.push_back(where + "CRC of the encrypted data fails");
    }
  }
  const std::int32_t next = page.NextPageNo();
  if (next == -1) return;
  if (next < 0 || next >= usage.Count()) {
    problems.push_back(where + "chain leads outside the file (" + std::to_string(next) + ")");
  } else if (manager.IsSystemPage(next)) {
    problems.push_back(where + "chain leads to map page " + std::to_string(next));
  } else if (!usage.Used(next)) {
    problems.push_back(where + "chain leads to free page " + std::to_string(next));
  }
}

}  // namespace

std::vector<std::string> CheckDatabase(TABSDiskPageManager& manager,
                                       const std::vector<std::int32_t>& unowned) {
  // The binary_search below needs the list sorted, and this assert holds only in debug builds.
  assert(std::is_sorted(unowned.begin(), unowned.end()));
  std::vector<std::string> problems;
  manager.ReadDBHeader();
  const TABSDBHeader header = manager.GetDBHeader();
  if (header.WriteChangesState != kWriteChangesClean) {
    problems.push_back("header: a batch of page writes was interrupted (repair needed)");
    // With its journal the batch is undone by the next read-write open; until then the pages
    // are a mix of both versions and saying more would only describe that mix.
    if (FileExists(BatchJournalFileName(manager.DatabaseFile().FileName()))) return problems;
  }
  if (!HoldsItsPages(manager)) {
    problems.push_back("file: shorter than its " + std::to_string(header.TotalPageCount) +
                       " pages");
    return problems;
  }
  // The problems list is shared, so unreadable PFS pages come first in the report.
  const UsageMap usage(manager, problems);
  CheckMapPages(manager, usage, problems);
  std::int32_t lastUsed = -1;
  for (std::int32_t n = 0; n < usage.Count(); ++n) {
    if (manager.IsSystemPage(n) || !usage.Used(n)) continue;
    // Unowned pages still count toward lastUsed, since the maps mark them used.
    lastUsed = n;
    if (!std::binary_search(unowned.begin(), unowned.end(), n))
      CheckPage(manager, usage, n, problems);
  }
  if (lastUsed != header.LastUsedPageNo) {
    problems.push_back("header: LastUsedPageNo is " + std::to_string(header.LastUsedPageNo) +
                       ", the maps say " + std::to_string(lastUsed));
  }
  return problems;
}

PageUsageCounts CountPageUsage(TABSDiskPageManager& manager) {
  std::vector<std::string> ignored;
  manager.ReadDBHeader();
  const UsageMap usage(manager, ignored);
  PageUsageCounts counts;
  // Unlike CheckDatabase, these two do not test the file length first, so a short file raises
  // 20237 from UsageMap.
  for (std::int64_t n = 0; n < usage.Count(); ++n) (usage.Used(n) ? counts.used : counts.free)++;
  return counts;
}

std::vector<bool> ReadPageUsage(TABSDiskPageManager& manager) {
  std::vector<std::string> ignored;
  manager.ReadDBHeader();
  const UsageMap usage(manager, ignored);
  std::vector<bool> used(static_cast<std::size_t>(usage.Count()));
  for (std::int64_t n = 0; n < usage.Count(); ++n)
    used[static_cast<std::size_t>(n)] = usage.Used(n);
  return used;
}

}  // namespace estampo
