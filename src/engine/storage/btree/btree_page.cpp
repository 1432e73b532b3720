/*
 * Holds one index page from a store for the life of the object and reads or edits its header and
 * fixed-size entries in place. Each write goes through Touch, so when the object goes or Release
 * runs the page is put back marked changed if any write happened. Moving a page hands its hold to
 * the target, which first puts back the page it held.
 */
#include "engine/storage/btree/btree_page.h"

#include <cassert>
#include <utility>

#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_errors.h"

namespace estampo {

// The store hold is taken in the initializer, so if GetIndexPage throws no object exists and
// nothing is put back.
TABSBTreePage::TABSBTreePage(TABSBTreePageStore& store, std::int32_t pageNo,
                             std::uint16_t leafRefSize)
    : store_(&store),
      ref_(store.GetIndexPage(pageNo)),
      dataSize_(store.PageDataSize()),
      leafRefSize_(leafRefSize) {}

TABSBTreePage TABSBTreePage::Add(TABSBTreePageStore& store, std::uint16_t leafRefSize) {
  TABSBTreePage page;
  // Taken before the page owns it: a store that fails to add a page leaves nothing to put back.
  page.ref_ = store.AddIndexPage();
  page.store_ = &store;
  page.dataSize_ = store.PageDataSize();
  page.leafRefSize_ = leafRefSize;
  page.dirty_ = true;
  // A new page has no neighbours yet; -1 marks no left or right page.
  page.SetLeftPageNo(-1);
  page.SetRightPageNo(-1);
  return page;
}

TABSBTreePage& TABSBTreePage::operator=(TABSBTreePage&& other) noexcept {
  if (this != &other) {
    // Puts back the page this object held before taking over the other's hold.
    Release();
    // Clearing the other's store leaves its destructor nothing to put back, so the page is put
    // back once.
    store_ = std::exchange(other.store_, nullptr);
    ref_ = std::exchange(other.ref_, TABSIndexPageRef{});
    dataSize_ = other.dataSize_;
    leafRefSize_ = other.leafRefSize_;
    dirty_ = std::exchange(other.dirty_, false);
  }
  return *this;
}

void TABSBTreePage::Release() {
  // Clearing store_ before the put makes a second Release, or the destructor after it, do nothing.
  if (store_ != nullptr) std::exchange(store_, nullptr)->PutIndexPage(ref_, dirty_);
  dirty_ = false;
}

void TABSBTreePage::InitAsRoot(std::uint16_t keySize) {
  std::uint8_t* d = Touch();
  std::memset(d, 0, kIndexPageHeaderSize);
  d[0] = 1;   // IsRoot
  d[1] = 1;   // IsLeaf
  d[10] = 1;  // HasKeys
  // No left or right neighbour; the memset already left EntryCount and PagePrefixSize at 0.
  StoreLE<std::int32_t>(d + 2, -1);
  StoreLE<std::int32_t>(d + 6, -1);
  StoreLE<std::uint16_t>(d + 12, keySize);
}

void TABSBTreePage::RequireRoomFor(int count) const {
  // Entries past the data area would overwrite the next page's bytes in the cache.
  if (Overflows(count))
    throw EABSException(kErrIndexPageFull, "Cannot add data item to page. Page is full");
}

void TABSBTreePage::InsertEntry(int i, const std::uint8_t* key, const std::uint8_t* ref) {
  int n = EntryCount(), size = EntrySize();
  assert(i >= 0 && i <= n);
  // The room check runs before any byte moves, so a full page throws unchanged. Example: key 4 and
  // reference 2 make 6-byte entries; a 100-byte data area holds (100 - 18) / 6 = 13 of them, and a
  // 14th needs 102 bytes.
  RequireRoomFor(n + 1);
  std::uint8_t* at = MutableEntry(i);
  // Shifts entries i to n-1 up by one entry; memmove because source and target overlap.
  std::memmove(at + size, at, static_cast<std::size_t>(n - i) * size);
  std::memcpy(at, key, KeyPrefixSize());
  std::memcpy(at + KeyPrefixSize(), ref, ReferenceSize());
  SetEntryCount(n + 1);
}

void TABSBTreePage::DeleteEntry(int i) {
  int n = EntryCount(), size = EntrySize();
  std::uint8_t* at = MutableEntry(i);
  // Closes the gap by moving the n - i - 1 entries after i down one place; i must name an existing
  // entry.
  std::memmove(at, at + size, static_cast<std::size_t>(n - i - 1) * size);
  SetEntryCount(n - 1);
}

void TABSBTreePage::SetEntries(const std::uint8_t* entries, int count) {
  RequireRoomFor(count);
  // memmove lets entries come from a buffer overlapping this page's own entries.
  std::memmove(MutableEntry(0), entries, static_cast<std::size_t>(count) * EntrySize());
  SetEntryCount(count);
}

}  // namespace estampo
