#include "engine/storage/page/sorted_page_list.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/base/abs_exception.h"

namespace estampo {

TABSPage* TABSSortedPageList::Find(std::int32_t pageNo) const {
  const auto it = items_.find(pageNo);
  return it != items_.end() ? it->second.page.get() : nullptr;
}

TABSPage* TABSSortedPageList::Insert(std::unique_ptr<TABSPage> page) {
  if (items_.contains(page->FPageNo)) throw std::logic_error("page already in the list");
  TABSPage* raw = page.get();
  lru_.push_back(raw);
  try {
    items_.emplace(raw->FPageNo, Element{std::prev(lru_.end()), std::move(page)});
  } catch (...) {
    lru_.pop_back();
    throw;
  }
  return raw;
}

std::unique_ptr<TABSPage> TABSSortedPageList::Delete(std::int32_t pageNo) {
  if (items_.empty()) throw std::logic_error("TSortedPageList.Delete - no elements in array!");
  const auto it = items_.find(pageNo);
  if (it == items_.end()) {
    throw std::logic_error(
        "TSortedPageList.Delete - element not found, key = " + std::to_string(pageNo) +
        ", itemCount = " + std::to_string(items_.size()));
  }
  std::unique_ptr<TABSPage> page = std::move(it->second.page);
  lru_.erase(it->second.lruPos);
  items_.erase(it);
  return page;
}

std::vector<std::unique_ptr<TABSPage>> TABSSortedPageList::TakeFirst(std::size_t count) {
  assert(count <= items_.size());
  std::vector<std::unique_ptr<TABSPage>> taken;
  taken.reserve(count);
  const std::vector<TABSPage*> pages = Pages();
  for (std::size_t i = 0; i < count; ++i) taken.push_back(Delete(pages[i]->FPageNo));
  return taken;
}

void TABSSortedPageList::UpdateLRU(const TABSPage& page) {
  const auto it = items_.find(page.FPageNo);
  if (it == items_.end()) throw EABSException(20167, "Page not found");
  lru_.splice(lru_.end(), lru_, it->second.lruPos);
}

std::vector<TABSPage*> TABSSortedPageList::Pages() const {
  std::vector<TABSPage*> pages(lru_.begin(), lru_.end());
  std::sort(pages.begin(), pages.end(),
            [](const TABSPage* a, const TABSPage* b) { return a->FPageNo < b->FPageNo; });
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

std::unique_ptr<TABSPage> TABSSortedPageList::TakeLeastRecentlyUsedUnused() {
  for (TABSPage* page : lru_)
    if (page->FUseCount == 0) return Delete(page->FPageNo);
  return nullptr;
}

}  // namespace estampo
