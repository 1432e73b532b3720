// An index page store held in memory: page numbers from 0 upwards, removed numbers reused
// lowest first. It counts holds so that callers can check every page was put back.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "engine/storage/btree/btree_page_store.h"

namespace estampo {

class TABSBTreeMemoryPageStore : public TABSBTreePageStore {
 public:
  // pageSize counts the 40-byte page header, like a database page.
  explicit TABSBTreeMemoryPageStore(std::uint16_t pageSize);

  std::uint16_t PageDataSize() const override { return dataSize_; }
  TABSIndexPageRef AddIndexPage() override;
  TABSIndexPageRef GetIndexPage(std::int32_t pageNo) override;
  void PutIndexPage(const TABSIndexPageRef& page, bool dirty) override;
  void RemoveIndexPage(std::int32_t pageNo) override;

  std::size_t PageCount() const { return pages_.size() - freeNumbers_.size(); }
  int HeldPages() const { return holds_; }

 private:
  std::uint16_t dataSize_;
  // Indexed by page number; a removed page has no bytes.
  std::vector<std::vector<std::uint8_t>> pages_;
  std::set<std::int32_t> freeNumbers_;
  int holds_ = 0;
};

}  // namespace estampo
