// TABSSortedPageList: the pages of one cache list, found by page number through a hash table and
// handed out in page-number order when asked (commits write in that order), and kept in use order
// (least recently used first) as pages are inserted and touched, so that eviction never has to
// sort. Finding, inserting and deleting a page cost the same whatever the list holds. The list
// owns its pages.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/storage/page/page.h"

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
  // Takes the `count` pages of the lowest numbers out of the list at once.
  std::vector<std::unique_ptr<TABSPage>> TakeFirst(std::size_t count);
  // Stamps the page as just used; "Page not found" (20167) when it is not in the list.
  void UpdateLRU(const TABSPage& page);
  void Clear() {
    items_.clear();
    lru_.clear();
  }

  std::size_t ItemCount() const { return items_.size(); }
  // The pages by ascending page number.
  std::vector<TABSPage*> Pages() const;
  // The pages from least to most recently used.
  std::vector<TABSPage*> PagesByLRU() const;
  // Whether any page satisfies `test` (in no particular order).
  template <class Test>
  bool AnyPage(Test test) const {
    for (const TABSPage* page : lru_)
      if (test(*page)) return true;
    return false;
  }
  // Deletes unused pages (use count 0), least recently used first, until at most `capacity`
  // pages remain or only pages in use are left.
  void EvictUnusedDownTo(std::size_t capacity);
  // Takes out the least recently used unused page, the one eviction would delete first; null
  // when every page is in use.
  std::unique_ptr<TABSPage> TakeLeastRecentlyUsedUnused();

 private:
  using LRUList = std::list<TABSPage*>;
  struct Element {
    LRUList::iterator lruPos;  // list nodes never move
    std::unique_ptr<TABSPage> page;
  };

  std::unordered_map<std::int32_t, Element> items_;
  LRUList lru_;  // least recently used first
};

}  // namespace estampo
