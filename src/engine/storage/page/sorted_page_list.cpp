#include "engine/storage/page/sorted_page_list.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/base/abs_exception.h"

namespace estampo {

std::vector<TABSSortedPageList::Element>::iterator TABSSortedPageList::LowerBound(
    std::int32_t pageNo) {
  return std::lower_bound(items_.begin(), items_.end(), pageNo,
                          [](const Element& e, std::int32_t key) { return e.pageNo < key; });
}

std::vector<TABSSortedPageList::Element>::const_iterator TABSSortedPageList::LowerBound(
    std::int32_t pageNo) const {
  return std::lower_bound(items_.begin(), items_.end(), pageNo,
                          [](const Element& e, std::int32_t key) { return e.pageNo < key; });
}

TABSPage* TABSSortedPageList::Find(std::int32_t pageNo) const {
  const auto it = LowerBound(pageNo);
  return it != items_.end() && it->pageNo == pageNo ? it->page.get() : nullptr;
}

TABSPage* TABSSortedPageList::Insert(std::unique_ptr<TABSPage> page) {
  const auto it = LowerBound(page->FPageNo);
  if (it != items_.end() && it->pageNo == page->FPageNo) {
    throw std::logic_error("page already in the list");
  }
  TABSPage* raw = page.get();
  lru_.push_back(raw);
  try {
    items_.insert(it, Element{raw->FPageNo, std::prev(lru_.end()), std::move(page)});
  } catch (...) {
    lru_.pop_back();
    throw;
  }
  return raw;
}

std::unique_ptr<TABSPage> TABSSortedPageList::Delete(std::int32_t pageNo) {
  if (items_.empty()) throw std::logic_error("TSortedPageList.Delete - no elements in array!");
  const auto it = LowerBound(pageNo);
  if (it == items_.end() || it->pageNo != pageNo) {
    throw std::logic_error(
        "TSortedPageList.Delete - element not found, key = " + std::to_string(pageNo) +
        ", itemCount = " + std::to_string(items_.size()));
  }
  std::unique_ptr<TABSPage> page = std::move(it->page);
  lru_.erase(it->lruPos);
  items_.erase(it);
  return page;
}

std::vector<std::unique_ptr<TABSPage>> TABSSortedPageList::TakeFirst(std::size_t count) {
  assert(count <= items_.size());
  std::vector<std::unique_ptr<TABSPage>> taken;
  taken.reserve(count);
  const auto end = items_.begin() + static_cast<std::ptrdiff_t>(count);
  for (auto it = items_.begin(); it != end; ++it) {
    lru_.erase(it->lruPos);
    taken.push_back(std::move(it->page));
  }
  items_.erase(items_.begin(), end);
  return taken;
}

void TABSSortedPageList::UpdateLRU(const TABSPage& page) {
  const auto it = LowerBound(page.FPageNo);
  if (it == items_.end() || it->pageNo != page.FPageNo) {
    throw EABSException(20167, "Page not found");
  }
  lru_.splice(lru_.end(), lru_, it->lruPos);
}

std::vector<TABSPage*> TABSSortedPageList::Pages() const {
  std::vector<TABSPage*> pages;
  pages.reserve(items_.size());
  for (const Element& e : items_) pages.push_back(e.page.get());
  return pages;
}

std::vector<TABSPage*> TABSSortedPageList::PagesByLRU() const {
  return std::vector<TABSPage*>(lru_.begin(), lru_.end());
}

void TABSSortedPageList::EvictUnusedDownTo(std::size_t capacity) {
  for (auto pos = lru_.begin(); pos != lru_.end() && items_.size() > capacity;) {
    TABSPage* page = *pos++;
    if (page->FUseCount == 0) Delete(page->FPageNo);
  }
}

}  // namespace estampo
