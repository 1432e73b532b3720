/*
 * Implements the page list as an open-addressing table of slots pointing into an entries array,
 * whose entries are also chained in use order by index. Insert fills a free or new entry, records
 * it in the slot Probe finds and links it as newest. Delete empties the slot with a backward
 * shift, unlinks the entry and pushes it onto the free chain. The listing and eviction helpers
 * walk that chain from the oldest entry, and Pages sorts a copy of it by page number.
 */
#include "engine/storage/page/sorted_page_list.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/base/abs_exception.h"

namespace estampo {

namespace {

// The first table size, a power of two, which Grow's doubling keeps so that Probe and EraseSlot
// can wrap with a mask.
constexpr std::size_t kInitialSlots = 64;

}  // namespace

TABSSortedPageList::TABSSortedPageList(TABSSortedPageList&& other) noexcept {
  *this = std::move(other);
}

TABSSortedPageList& TABSSortedPageList::operator=(TABSSortedPageList&& other) noexcept {
  // Without this check, self-assignment would empty the list, because each exchange leaves its
  // source empty.
  if (this == &other) return *this;
  slots_ = std::exchange(other.slots_, {});
  entries_ = std::exchange(other.entries_, {});
  freeEntries_ = std::exchange(other.freeEntries_, kNone);
  oldest_ = std::exchange(other.oldest_, kNone);
  newest_ = std::exchange(other.newest_, kNone);
  count_ = std::exchange(other.count_, 0);
  return *this;
}

std::size_t TABSSortedPageList::SlotOf(std::int32_t pageNo) const {
  // Fibonacci hashing spreads runs of neighbouring page numbers over the table.
  const std::uint32_t hash = static_cast<std::uint32_t>(pageNo) * 0x9E3779B9u;
  // Multiplying the 32-bit hash by the table size and keeping the high 32 bits maps it into [0,
  // size) without a modulo: with 64 slots, a hash of 0x80000000 lands in slot 32.
  return (static_cast<std::size_t>(hash) * slots_.size()) >> 32;
}

std::size_t TABSSortedPageList::Probe(std::int32_t pageNo) const {
  assert(!slots_.empty());
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = SlotOf(pageNo);
  while (slots_[slot].entry != kNone && slots_[slot].pageNo != pageNo) slot = (slot + 1) & mask;
  return slot;
}

TABSPage* TABSSortedPageList::Find(std::int32_t pageNo) const {
  // A list that was never filled, cleared or moved from has no slots at all, and Probe needs at
  // least one.
  if (count_ == 0) return nullptr;
  const Slot& slot = slots_[Probe(pageNo)];
  return slot.entry == kNone ? nullptr : entries_[Index(slot.entry)].page.get();
}

void TABSSortedPageList::Grow() {
  std::vector<Slot> old = std::exchange(slots_, {});
  // Every occupied slot is placed again because a slot's home depends on the table size. Entries
  // do not move, so entry indexes stay valid.
  slots_.resize(old.empty() ? kInitialSlots : old.size() * 2);
  for (const Slot& slot : old)
    if (slot.entry != kNone) slots_[Probe(slot.pageNo)] = slot;
}

TABSPage* TABSSortedPageList::Insert(std::unique_ptr<TABSPage> page) {
  // This check runs before anything changes, so a duplicate number leaves the list as it was.
  if (Find(page->FPageNo) != nullptr) throw std::logic_error("page already in the list");
  // At most half full, so that probe runs stay short.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  // With no free entry, a new one is appended and becomes the head of the free chain, so the lines
  // below take an entry the same way in both cases.
  if (freeEntries_ == kNone) {
    entries_.emplace_back();
    freeEntries_ = static_cast<std::int32_t>(entries_.size() - 1);
    entries_.back().next = kNone;
  }
  const std::int32_t entry = freeEntries_;
  Entry& e = entries_[Index(entry)];
  freeEntries_ = e.next;
  // The raw pointer is read before the move, because page is empty afterwards.
  TABSPage* raw = page.get();
  e.page = std::move(page);
  slots_[Probe(raw->FPageNo)] = {raw->FPageNo, entry};
  LinkNewest(entry);
  ++count_;
  return raw;
}

void TABSSortedPageList::EraseSlot(std::size_t slot) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = slot;
  // Walks the probe run after the hole. Each slot whose home does not lie after the hole moves
  // into it and leaves a new hole there; an empty slot ends the run.
  for (std::size_t next = (hole + 1) & mask; slots_[next].entry != kNone;
       next = (next + 1) & mask) {
    // A slot may fill the hole only when its home lies cyclically at or before the hole.
    const std::size_t home = SlotOf(slots_[next].pageNo);
    // The second case covers a run that wrapped past the table's end. With 8 slots, hole 6, next 1
    // and home 7, the home lies after the hole, so that slot stays where it is.
    const bool homeAfterHole =
        hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (homeAfterHole) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = Slot{};
}

std::unique_ptr<TABSPage> TABSSortedPageList::Delete(std::int32_t pageNo) {
  if (count_ == 0) throw std::logic_error("TSortedPageList.Delete - no elements in array!");
  const std::size_t slot = Probe(pageNo);
  if (slots_[slot].entry == kNone) {
    throw std::logic_error("TSortedPageList.Delete - element not found, key = " +
                           std::to_string(pageNo) + ", itemCount = " + std::to_string(count_));
  }
  const std::int32_t entry = slots_[slot].entry;
  EraseSlot(slot);
  Unlink(entry);
  Entry& e = entries_[Index(entry)];
  std::unique_ptr<TABSPage> page = std::move(e.page);
  // Unlink has reset the entry's links; next now chains it onto the free list for the next Insert.
  e.next = freeEntries_;
  freeEntries_ = entry;
  --count_;
  return page;
}

void TABSSortedPageList::Unlink(std::int32_t entry) {
  Entry& e = entries_[Index(entry)];
  (e.prev == kNone ? oldest_ : entries_[Index(e.prev)].next) = e.next;
  (e.next == kNone ? newest_ : entries_[Index(e.next)].prev) = e.prev;
  e.prev = e.next = kNone;
}

void TABSSortedPageList::LinkNewest(std::int32_t entry) {
  Entry& e = entries_[Index(entry)];
  e.prev = newest_;
  e.next = kNone;
  (newest_ == kNone ? oldest_ : entries_[Index(newest_)].next) = entry;
  newest_ = entry;
}

std::vector<std::unique_ptr<TABSPage>> TABSSortedPageList::TakeFirst(std::size_t count) {
  assert(count <= count_);
  std::vector<std::unique_ptr<TABSPage>> taken;
  taken.reserve(count);
  // A sorted snapshot is taken first because each Delete changes the list. With pages 9, 3 and 5,
  // TakeFirst(2) returns 3 and then 5.
  const std::vector<TABSPage*> pages = Pages();
  for (std::size_t i = 0; i < count; ++i) taken.push_back(Delete(pages[i]->FPageNo));
  return taken;
}

void TABSSortedPageList::UpdateLRU(const TABSPage& page) {
  // Probe requires a non-empty table, so an empty list is checked before it is called.
  const std::size_t slot = count_ == 0 ? 0 : Probe(page.FPageNo);
  if (count_ == 0 || slots_[slot].entry == kNone) throw EABSException(20167, "Page not found");
  const std::int32_t entry = slots_[slot].entry;
  if (entry == newest_) return;
  Unlink(entry);
  LinkNewest(entry);
}

// Assigning a fresh list releases the slots, the entries and the pages they own.
void TABSSortedPageList::Clear() { *this = TABSSortedPageList(); }

std::vector<TABSPage*> TABSSortedPageList::Pages() const {
  std::vector<TABSPage*> pages = PagesByLRU();
  std::sort(pages.begin(), pages.end(),
            [](const TABSPage* a, const TABSPage* b) { return a->FPageNo < b->FPageNo; });
  return pages;
}

std::vector<TABSPage*> TABSSortedPageList::PagesByLRU() const {
  std::vector<TABSPage*> pages;
  pages.reserve(count_);
  for (std::int32_t e = oldest_; e != kNone; e = entries_[Index(e)].next)
    pages.push_back(entries_[Index(e)].page.get());
  return pages;
}

void TABSSortedPageList::EvictUnusedDownTo(std::size_t capacity) {
  // The next index is read before Delete, which puts the entry on the free chain and rewrites its
  // next. Pages in use are skipped, so the loop can end with more than capacity pages left.
  for (std::int32_t e = oldest_; e != kNone && count_ > capacity;) {
    const TABSPage& page = *entries_[Index(e)].page;
    e = entries_[Index(e)].next;
    if (page.FUseCount == 0) Delete(page.FPageNo);
  }
}

std::unique_ptr<TABSPage> TABSSortedPageList::TakeLeastRecentlyUsedUnused() {
  // The loop returns at the first unused page, so it never goes on past a Delete.
  for (std::int32_t e = oldest_; e != kNone; e = entries_[Index(e)].next)
    if (entries_[Index(e)].page->FUseCount == 0) return Delete(entries_[Index(e)].page->FPageNo);
  return nullptr;
}

}  // namespace estampo
