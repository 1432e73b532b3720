// TABSBTreePageCacheStore: index pages of one session taken from a page manager's cache, so a
// tree's changes stay private to the session until it applies them (or cancels them, which
// gives back the pages the tree added). New pages get page type 12 and the owning table's ID.
#pragma once

#include <cstdint>

#include "engine/storage/btree/btree_page_store.h"
#include "engine/storage/page/page_manager.h"

namespace estampo {

class TABSBTreePageCacheStore : public TABSBTreePageStore {
 public:
  TABSBTreePageCacheStore(TABSPageManager& pageManager, int sessionID, std::int32_t tableID)
      : pageManager_(pageManager), sessionID_(sessionID), tableID_(tableID) {}

  std::uint16_t PageDataSize() const override { return pageManager_.PageDataSize(); }
  TABSIndexPageRef AddIndexPage() override;
  TABSIndexPageRef GetIndexPage(std::int32_t pageNo) override;
  void PutIndexPage(const TABSIndexPageRef& page, bool dirty) override;
  void RemoveIndexPage(std::int32_t pageNo) override;

 private:
  TABSPageManager& pageManager_;
  int sessionID_;
  std::int32_t tableID_;
};

}  // namespace estampo
