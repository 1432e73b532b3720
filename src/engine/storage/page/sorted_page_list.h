// TABSSortedPageList: the pages of one cache list, found by page number through a hash table and
// handed out in page-number order when asked (commits write in that order), and kept in use order
// (least recently used first) as pages are inserted and touched, so that eviction never has to
// sort. Finding, inserting and deleting a page cost the same whatever the list holds. The list
// owns its pages.
//
// A cache miss on a full cache finds, evicts and inserts a page on every read, so the list keeps
// its bookkeeping in two flat arrays instead of a node per page: the hash table is open
// addressing (page number and entry in one slot, linear probing, kept at most half full), and the
// use order is a doubly linked list threaded through the entries by index, whose free entries are
// reused. A steady cache allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/page/page.h"

namespace estampo {

class TABSSortedPageList {
 public:
  TABSSortedPageList() = default;
  // A moved-from list is empty.
  TABSSortedPageList(TABSSortedPageList&& other) noexcept;
  TABSSortedPageList& operator=(TABSSortedPageList&& other) noexcept;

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
  void Clear();

  std::size_t ItemCount() const { return count_; }
  // The pages by ascending page number.
  std::vector<TABSPage*> Pages() const;
  // The pages from least to most recently used.
  std::vector<TABSPage*> PagesByLRU() const;
  // Whether any page satisfies `test` (in no particular order).
  template <class Test>
  bool AnyPage(Test test) const {
    for (std::int32_t e = oldest_; e != kNone; e = entries_[Index(e)].next)
      if (test(*entries_[Index(e)].page)) return true;
    return false;
  }
  // Deletes unused pages (use count 0), least recently used first, until at most `capacity`
  // pages remain or only pages in use are left.
  void EvictUnusedDownTo(std::size_t capacity);
  // Takes out the least recently used unused page, the one eviction would delete first; null
  // when every page is in use.
  std::unique_ptr<TABSPage> TakeLeastRecentlyUsedUnused();

 private:
  static constexpr std::int32_t kNone = -1;
  // An entry holds a page and its neighbours in use order; a free entry has no page and `next`
  // chains it to the next free one.
  struct Entry {
    std::unique_ptr<TABSPage> page;
    std::int32_t prev = kNone;
    std::int32_t next = kNone;
  };
  struct Slot {
    std::int32_t pageNo = 0;
    std::int32_t entry = kNone;  // kNone: empty slot
  };

  static std::size_t Index(std::int32_t entry) { return static_cast<std::size_t>(entry); }
  std::size_t SlotOf(std::int32_t pageNo) const;
  // The slot holding the number, or the empty slot where it would go.
  std::size_t Probe(std::int32_t pageNo) const;
  void Grow();
  // Empties a slot, moving later slots of the same probe run back so that no search stops short.
  void EraseSlot(std::size_t slot);
  void Unlink(std::int32_t entry);
  void LinkNewest(std::int32_t entry);

  std::vector<Slot> slots_;  // size a power of two (or zero)
  std::vector<Entry> entries_;
  std::int32_t freeEntries_ = kNone;
  std::int32_t oldest_ = kNone;
  std::int32_t newest_ = kNone;
  std::size_t count_ = 0;
};

}  // namespace estampo
