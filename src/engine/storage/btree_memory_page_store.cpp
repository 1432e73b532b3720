/*
 * Keeps index pages as zero-filled byte vectors in a map keyed by page number. AddIndexPage hands
 * out the lowest freed number before advancing the counter. Every Add or Get raises a hold count
 * that PutIndexPage lowers, so balanced calls leave HeldPages at zero; RemoveIndexPage does not
 * touch the count.
 */
#include "engine/storage/btree_memory_page_store.h"

#include "engine/storage/abs_exception.h"
#include "engine/storage/btree_errors.h"
#include "engine/storage/page.h"

namespace estampo {

TABSBTreeMemoryPageStore::TABSBTreeMemoryPageStore(std::uint16_t pageSize)
    : dataSize_(static_cast<std::uint16_t>(pageSize - kPageHeaderSize)) {}

TABSIndexPageRef TABSBTreeMemoryPageStore::AddIndexPage() {
  std::int32_t pageNo = nextPageNo_;
  if (!freeNumbers_.empty()) {
    pageNo = *freeNumbers_.begin();
    freeNumbers_.erase(freeNumbers_.begin());
  } else {
    ++nextPageNo_;
  }
  // operator[] creates the entry; a reused number was erased by RemoveIndexPage, so its vector
  // starts fresh and assign zeroes it.
  auto& bytes = pages_[pageNo];
  bytes.assign(dataSize_, 0);
  ++holds_;
  // The data pointer stays valid until the page is removed, because std::map never moves its
  // nodes.
  return {pageNo, bytes.data(), nullptr};
}

TABSIndexPageRef TABSBTreeMemoryPageStore::GetIndexPage(std::int32_t pageNo) {
  auto it = pages_.find(pageNo);
  if (it == pages_.end()) throw EABSException(kErrIndexInvalidPageNo, "Invalid page number");
  ++holds_;
  return {pageNo, it->second.data(), nullptr};
}

void TABSBTreeMemoryPageStore::PutIndexPage(const TABSIndexPageRef& /*page*/, bool /*dirty*/) {
  --holds_;
}

void TABSBTreeMemoryPageStore::RemoveIndexPage(std::int32_t pageNo) {
  if (pages_.erase(pageNo) == 0) throw EABSException(kErrIndexInvalidPageNo, "Invalid page number");
  freeNumbers_.insert(pageNo);
}

}  // namespace estampo
