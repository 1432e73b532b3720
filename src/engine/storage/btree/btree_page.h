// TABSBTreePage: one index page held from its store, with its layout. The data area starts
// with an 18-byte header:
//   0 IsRoot u8   1 IsLeaf u8   2 LeftPageNo i32   6 RightPageNo i32   10 HasKeys u8
//   11 HasSuffixes u8   12 KeyPrefixSize u16   14 EntryCount u16   16 PagePrefixSize u16
// Fixed-size entries follow at 18 + PagePrefixSize: the key (KeyPrefixSize bytes), then the
// reference (a leaf: the tree's reference; a node: the child page number, 4 bytes).
//
// The page is put back to the store when the object goes, marked changed when any setter ran.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/base/little_endian.h"
#include "engine/storage/btree/btree_page_store.h"

namespace estampo {

inline constexpr int kIndexPageHeaderSize = 18;
inline constexpr int kNodeReferenceSize = 4;

class TABSBTreePage {
 public:
  TABSBTreePage() = default;
  TABSBTreePage(TABSBTreePageStore& store, std::int32_t pageNo, std::uint16_t leafRefSize);
  static TABSBTreePage Add(TABSBTreePageStore& store, std::uint16_t leafRefSize);
  TABSBTreePage(TABSBTreePage&& other) noexcept { *this = std::move(other); }
  TABSBTreePage& operator=(TABSBTreePage&& other) noexcept;
  ~TABSBTreePage() { Release(); }

  // Puts the page back now.
  void Release();

  std::int32_t PageNo() const { return ref_.PageNo; }
  std::uint8_t* Data() const { return ref_.Data; }

  bool IsRoot() const { return ref_.Data[0] != 0; }
  bool IsLeaf() const { return ref_.Data[1] != 0; }
  std::int32_t LeftPageNo() const { return LoadLE<std::int32_t>(ref_.Data + 2); }
  std::int32_t RightPageNo() const { return LoadLE<std::int32_t>(ref_.Data + 6); }
  std::uint16_t KeyPrefixSize() const { return LoadLE<std::uint16_t>(ref_.Data + 12); }
  int EntryCount() const { return LoadLE<std::uint16_t>(ref_.Data + 14); }
  std::uint16_t PagePrefixSize() const { return LoadLE<std::uint16_t>(ref_.Data + 16); }

  void SetIsRoot(bool v) { Touch()[0] = v ? 1 : 0; }
  void SetIsLeaf(bool v) { Touch()[1] = v ? 1 : 0; }
  void SetLeftPageNo(std::int32_t v) { StoreLE(Touch() + 2, v); }
  void SetRightPageNo(std::int32_t v) { StoreLE(Touch() + 6, v); }
  void SetEntryCount(int v) { StoreLE(Touch() + 14, static_cast<std::uint16_t>(v)); }

  // A root that is also an empty leaf, storing keys of keySize bytes.
  void InitAsRoot(std::uint16_t keySize);

  int ReferenceSize() const { return IsLeaf() ? leafRefSize_ : kNodeReferenceSize; }
  int EntrySize() const { return KeyPrefixSize() + ReferenceSize(); }
  int EntriesOffset() const { return kIndexPageHeaderSize + PagePrefixSize(); }
  // Entries that fit in the data area.
  int Capacity() const { return (dataSize_ - EntriesOffset()) / EntrySize(); }
  // Too full: the entries no longer fit the data area.
  bool Overflows(int count) const { return count * EntrySize() + EntriesOffset() > dataSize_; }
  bool UnderFilled() const { return EntryCount() * EntrySize() * 2 < dataSize_ - EntriesOffset(); }

  const std::uint8_t* Entry(int i) const { return ref_.Data + EntriesOffset() + i * EntrySize(); }
  std::uint8_t* MutableEntry(int i) { return Touch() + EntriesOffset() + i * EntrySize(); }
  const std::uint8_t* Key(int i) const { return Entry(i); }
  const std::uint8_t* Reference(int i) const { return Entry(i) + KeyPrefixSize(); }
  std::int32_t ChildPageNo(int i) const { return LoadLE<std::int32_t>(Reference(i)); }

  void SetKey(int i, const std::uint8_t* key) {
    std::memmove(MutableEntry(i), key, KeyPrefixSize());
  }
  void SetReference(int i, const std::uint8_t* ref) {
    std::memmove(MutableEntry(i) + KeyPrefixSize(), ref, ReferenceSize());
  }
  // Inserts an entry (key and reference) at position i. An entry that would not fit raises
  // "Cannot add data item to page. Page is full" and leaves the page as it was.
  void InsertEntry(int i, const std::uint8_t* key, const std::uint8_t* ref);
  void DeleteEntry(int i);
  // Replaces the entries by `count` entries laid out one after another in `entries`; more than
  // fit raise as InsertEntry does.
  void SetEntries(const std::uint8_t* entries, int count);

 private:
  void RequireRoomFor(int count) const;
  std::uint8_t* Touch() {
    dirty_ = true;
    return ref_.Data;
  }

  TABSBTreePageStore* store_ = nullptr;
  TABSIndexPageRef ref_;
  int dataSize_ = 0;
  std::uint16_t leafRefSize_ = 0;
  bool dirty_ = false;
};

}  // namespace estampo
