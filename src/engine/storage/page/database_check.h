// Consistency check of an open database: the free-space maps against the pages.
//   - every PFS and EAM page is where the layout puts it, with its type, marked used;
//   - no extent is marked full while one of its pages is free;
//   - LastUsedPageNo is the highest used page, and the file is as long as its pages;
//   - every used page has a readable header, and an encrypted page passes its CRC;
//   - no chain link leads outside the file, to a map page or to a free page;
//   - the header does not show an interrupted batch of page writes (when its rollback journal
//     is there, that is the only thing reported: the next read-write open undoes the batch).
// Answers one line per problem (empty when the database is sound); reads only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace estampo {

class TABSDiskPageManager;

struct PageUsageCounts {
  std::int64_t used = 0;
  std::int64_t free = 0;
};

// `unowned` (ascending) are used pages known to belong to nothing: their contents are not
// checked, since nothing will read them (repair frees them).
std::vector<std::string> CheckDatabase(TABSDiskPageManager& manager,
                                       const std::vector<std::int32_t>& unowned = {});

// Used and free pages by the PFS bits (map pages count as used).
PageUsageCounts CountPageUsage(TABSDiskPageManager& manager);
// The PFS bit of every page of the file, true for used (a PFS page that cannot be read leaves
// its pages free).
std::vector<bool> ReadPageUsage(TABSDiskPageManager& manager);

}  // namespace estampo
