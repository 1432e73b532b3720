// The page access an index tree needs, and nothing more: hold a page's data area for reading
// or writing and put it back, add a page, remove a page, and the size of a data area.
//
// A tree holds each page between GetIndexPage/AddIndexPage and PutIndexPage, and says on put
// whether it changed the bytes. Pages handed out are index pages (page type 12); Data points at
// the data area (after the 40-byte page header) and stays valid while the page is held.
// Removal may be deferred by the store (a session's removals wait for its commit), so a tree
// never reads a page after removing it.
#pragma once

#include <cstdint>

namespace estampo {

struct TABSIndexPageRef {
  std::int32_t PageNo = -1;
  std::uint8_t* Data = nullptr;
  // The store's own handle for the held page.
  void* Handle = nullptr;
};

class TABSBTreePageStore {
 public:
  virtual ~TABSBTreePageStore() = default;

  virtual std::uint16_t PageDataSize() const = 0;
  // A new index page, held once, its data area zeroed.
  virtual TABSIndexPageRef AddIndexPage() = 0;
  virtual TABSIndexPageRef GetIndexPage(std::int32_t pageNo) = 0;
  virtual void PutIndexPage(const TABSIndexPageRef& page, bool dirty) = 0;
  virtual void RemoveIndexPage(std::int32_t pageNo) = 0;
};

}  // namespace estampo
