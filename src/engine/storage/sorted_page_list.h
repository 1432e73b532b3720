// TABSSortedPageList: the pages of one cache list, ordered by page number for binary search,
// each stamped with a global use counter so that the least recently used can be found. The list
// owns its pages.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/page.h"

namespace estampo {

class TABSSortedPageList {
 public:
  TABSPage* Find(std::int32_t pageNo) const;
  // Inserts a page (stamped as just used); the number must not be in the list yet.
  TABSPage* Insert(std::unique_ptr<TABSPage> page);
  // Takes the page out of the list and hands it back. Deleting a number that is not in the
  // list is a fault of the caller: "TSortedPageList.Delete - no elements in array!" when the
  // list is empty, else "TSortedPageList.Delete - element not found, key = %d, itemCount = %d".
  std::unique_ptr<TABSPage> Delete(std::int32_t pageNo);
  // Stamps the page as just used; "Page not found" (20167) when it is not in the list.
  void UpdateLRU(const TABSPage& page);
  void Clear() { items_.clear(); }

  std::size_t ItemCount() const { return items_.size(); }
  // The pages by ascending page number.
  std::vector<TABSPage*> Pages() const;
  // The pages from least to most recently used.
  std::vector<TABSPage*> PagesByLRU() const;

 private:
  struct Element {
    std::int32_t pageNo;
    std::uint64_t lruCount;
    std::unique_ptr<TABSPage> page;
  };
  std::vector<Element>::iterator LowerBound(std::int32_t pageNo);
  std::vector<Element>::const_iterator LowerBound(std::int32_t pageNo) const;

  std::vector<Element> items_;
  static std::atomic<std::uint64_t> lruCounter_;
};

}  // namespace estampo
