// An index page store held in memory: page numbers from 0 upwards, removed numbers reused
// lowest first. It counts holds so that callers can check every page was put back.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "engine/storage/btree_page_store.h"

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

  std::size_t PageCount() const { return pages_.size(); }
  int HeldPages() const { return holds_; }
  bool Exists(std::int32_t pageNo) const { return pages_.count(pageNo) != 0; }

 private:
  std::uint16_t dataSize_;
  std::map<std::int32_t, std::vector<std::uint8_t>> pages_;
  std::set<std::int32_t> freeNumbers_;
  std::int32_t nextPageNo_ = 0;
  int holds_ = 0;
};

}  // namespace estampo
