/*
 * Keeps each index page as a zeroed byte vector indexed by page number, with an empty vector
 * marking a removed page. Holds are counted: each add or get raises the count and each put lowers
 * it, so a count above zero after a tree operation shows a page that was never put back.
 */
#include "engine/storage/btree/btree_memory_page_store.h"

#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_errors.h"
#include "engine/storage/page/page.h"

namespace estampo {

// The data area is what is left of the page after the page header.
TABSBTreeMemoryPageStore::TABSBTreeMemoryPageStore(std::uint16_t pageSize)
    : dataSize_(static_cast<std::uint16_t>(pageSize - kPageHeaderSize)) {}

// The ordered set yields the lowest freed number first: with pages 0, 1 and 2 and page 1 removed,
// the next add returns 1, the one after it 3.
TABSIndexPageRef TABSBTreeMemoryPageStore::AddIndexPage() {
  std::int32_t pageNo = static_cast<std::int32_t>(pages_.size());
  if (!freeNumbers_.empty()) {
    pageNo = *freeNumbers_.begin();
    freeNumbers_.erase(freeNumbers_.begin());
  } else {
    pages_.emplace_back();
  }
  auto& bytes = pages_[pageNo];
  bytes.assign(dataSize_, 0);
  ++holds_;
  return {pageNo, bytes.data(), nullptr};
}

TABSIndexPageRef TABSBTreeMemoryPageStore::GetIndexPage(std::int32_t pageNo) {
  if (pageNo < 0 || pageNo >= static_cast<std::int32_t>(pages_.size()) || pages_[pageNo].empty())
    throw EABSException(kErrInvalidPageNumber, "Invalid page number");
  ++holds_;
  return {pageNo, pages_[pageNo].data(), nullptr};
}

// Pages are edited in place in memory, so whether the page changed needs no handling.
void TABSBTreeMemoryPageStore::PutIndexPage(const TABSIndexPageRef& /*page*/, bool /*dirty*/) {
  --holds_;
}

void TABSBTreeMemoryPageStore::RemoveIndexPage(std::int32_t pageNo) {
  if (pageNo < 0 || pageNo >= static_cast<std::int32_t>(pages_.size()) || pages_[pageNo].empty())
    throw EABSException(kErrInvalidPageNumber, "Invalid page number");
  // Swapping with an empty vector frees the bytes and leaves the slot empty, which later gets and
  // removals reject as an invalid page number.
  std::vector<std::uint8_t>().swap(pages_[pageNo]);
  freeNumbers_.insert(pageNo);
}

}  // namespace estampo
