// TABSDirectChains: the page chains of a database's direct-access files (the sessions file, the
// tables' lock files) as last walked, by first page, each with the header State it was walked
// at. A chain is linked once, when its file is created whole, and unlinked when the file is
// deleted; both are committed batches, which advance the State. So while the header is clean at
// the State a chain was walked at, the chain still holds, and walking it again page by page
// (one read per page, over a thousand for a lock file sized for 500000 connections) can be
// spared.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace estampo {

struct TABSDirectChain {
  std::int32_t State = 0;
  std::int32_t FileSize = 0;
  std::vector<std::int32_t> Pages;
};

using TABSDirectChains = std::map<std::int32_t, TABSDirectChain>;

}  // namespace estampo
