/*
 * Takes index pages for one session from the page manager and gives their data areas to the tree.
 * The handle in each reference is the manager's page, which the put casts back.
 */
#include "engine/storage/btree/btree_page_cache_store.h"

#include <cstring>

#include "engine/storage/page/page_types.h"

namespace estampo {

TABSIndexPageRef TABSBTreePageCacheStore::AddIndexPage() {
  TABSPage* page = pageManager_.AddPage(sessionID_, ptTableIndex);
  page->SetTableID(tableID_);
  // The store contract promises a zeroed data area for a new page.
  std::memset(page->Data(), 0, page->DataSize());
  return {page->FPageNo, page->Data(), page};
}

TABSIndexPageRef TABSBTreePageCacheStore::GetIndexPage(std::int32_t pageNo) {
  TABSPage* page = pageManager_.GetPage(sessionID_, pageNo, ptTableIndex, true);
  return {page->FPageNo, page->Data(), page};
}

void TABSBTreePageCacheStore::PutIndexPage(const TABSIndexPageRef& ref, bool dirty) {
  auto* page = static_cast<TABSPage*>(ref.Handle);
  // Only sets the dirty flag, so a clean put never clears a change marked by an earlier put.
  if (dirty) page->FIsDirty = true;
  pageManager_.PutPage(page);
}

void TABSBTreePageCacheStore::RemoveIndexPage(std::int32_t pageNo) {
  pageManager_.RemovePage(sessionID_, pageNo);
}

}  // namespace estampo
