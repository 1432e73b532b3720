// TABSBTree: the one B+-tree behind record indexes and page indexes, over an index page store.
//
// The root page never moves: its number identifies the tree. Leaves hold (key, reference)
// entries in order; nodes hold (key, child page) entries where the first entry's key is not
// compared and each further key is at most every key of its child's subtree and at least
// every key of the subtrees before it. Pages of one level are linked left and right.
//
// A leaf that overflows splits in two halves (the root keeps its number and becomes a node over
// two new pages); a page that is not the root and falls below half full is merged whole into
// its left or else its right sibling when both fit one page; a root node left with one entry
// takes over its child's contents.
//
// Positions are key paths from the root to a leaf entry; they stay valid until the next change.
// Each carries the index state (the table state) it was taken under; a tree given a position of
// another state raises "Invalid index key path" instead of reading entries that moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/btree/btree_key.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_page_store.h"

namespace estampo {

enum TABSSearchCondition { scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual };

enum TABSKeyPathPosition { kppUnknown, kppOnKey, kppBeforeKey, kppAfterKey, kppBOF, kppEOF };

struct TABSKeyPathItem {
  std::int32_t PageNo = -1;
  int EntryNo = 0;
  int EntryCount = 0;
};

inline constexpr int kMaxKeyPathLevels = 32;

struct TABSKeyPath {
  std::vector<TABSKeyPathItem> Items;  // root first, leaf last
  TABSKeyPathPosition PositionType = kppUnknown;
  // The state of the tree's table when the position was taken: pages move with every change, so
  // the tree refuses a position taken under another state.
  std::int32_t IndexState = -1;

  int Count() const { return static_cast<int>(Items.size()); }
  const TABSKeyPathItem& Leaf() const { return Items.back(); }
  // The position as a share of the tree's entries, 0 to 100.
  double GetApproxRecNoInPercents() const;
  // Orders two positions of one tree state by their entry numbers from the root down.
  int Compare(const TABSKeyPath& other) const;
};

class TABSBTree {
 public:
  TABSBTree(TABSBTreePageStore& store, const TABSBTreeKeyRef& keyRef);

  // A new tree: one root page that is an empty leaf. Answers its page number.
  std::int32_t CreateIndex();
  void OpenIndex(std::int32_t rootPageNo) { root_ = rootPageNo; }
  std::int32_t RootPageNo() const { return root_; }
  // Removes every page, the root too.
  void DropIndex();
  // Removes every page but the root, which becomes an empty leaf again.
  void EmptyIndex();

  // The table state that positions are taken under from now on (-1 for a tree that no table
  // state governs).
  void SetIndexState(std::int32_t state) { state_ = state; }
  std::int32_t IndexState() const { return state_; }
  // Raises "Invalid index key path" for a position of another state or one standing nowhere.
  void CheckPosition(const TABSKeyPath& path) const;

  // Whether entries with equal short keys are told apart by reading their whole values.
  void SetFullKeysAllowed(bool allowed) { fullKeys_ = allowed; }

  void Insert(const std::uint8_t* key, const std::uint8_t* ref);
  // Raises "Index error: cannot delete entry. Entry not found" when absent.
  void Delete(const std::uint8_t* key, const std::uint8_t* ref);

  // The entry equal to key and reference (key alone when ref is null or references do not
  // order entries).
  bool FindEntry(const std::uint8_t* key, const std::uint8_t* ref, TABSKeyPath& path);
  bool GetFirstPosition(TABSKeyPath& path);
  bool GetLastPosition(TABSKeyPath& path);
  bool Next(TABSKeyPath& path);
  bool Prior(TABSKeyPath& path);
  // The first (or last) entry that satisfies `entry condition key`; the key may be compared
  // on fewer parts when the key reference says so.
  bool FindByCondition(bool first, const std::uint8_t* key, TABSSearchCondition condition,
                       TABSKeyPath& path);

  // The key and reference at a position.
  void ReadEntry(const TABSKeyPath& path, std::vector<std::uint8_t>* key,
                 std::vector<std::uint8_t>* ref);
  // The same into caller buffers of the key's short size and LeafRefSize bytes (either may be
  // null), for hot paths that must not allocate.
  void CopyEntry(const TABSKeyPath& path, std::uint8_t* key, std::uint8_t* ref);
  void UpdateReference(const TABSKeyPath& path, const std::uint8_t* ref);
  // For a caller that kept a position from an earlier search: whether the position still names
  // the leaf entry with short key `key`, and then its reference into `ref` (LeafRefSize bytes).
  bool ReadReferenceIfKey(const TABSKeyPath& path, const std::uint8_t* key, std::uint8_t* ref);
  // Writes `newRef` at a kept position only when the entry there is still `key` with `oldRef`;
  // answers whether it did. Neither needs a second descent.
  bool ReplaceReference(const TABSKeyPath& path, const std::uint8_t* key,
                        const std::uint8_t* oldRef, const std::uint8_t* newRef);
  // Visits the entries of the path's leaf, holding the page once, from the path's entry towards
  // the leaf's end (or start when `backward`), until `visit(key, ref)` answers true; answers
  // whether it did, the path left on that entry.
  // A room search walks whole leaves this way, so the visit is inlined.
  template <class Visit>
  bool FindInLeaf(TABSKeyPath& path, bool backward, Visit visit);

  std::int64_t EntryCount();
  // 1-based rank of the entry at a position, from the leaf entry counts.
  std::int64_t GetRecNo(const TABSKeyPath& path);
  // The position of the entry of 1-based rank recNo; false when there is none.
  bool SetRecNo(std::int64_t recNo, TABSKeyPath& path);
  // Entries that fit in one page, leaf or node, whichever holds more.
  int GetMaxEntriesPerPage() const;
  int GetMaxLeafEntries() const;
  // A position as one number for record bitmaps: its entry numbers from the root down read as
  // digits in base GetMaxEntriesPerPage; and back to a position (false when none is there).
  std::int64_t GetBitmapRecNoByIndexPosition(const TABSKeyPath& path) const;
  bool FillItemsByBitmapRecNo(std::int64_t bitmapRecNo, TABSKeyPath& path);

  // Walks the whole tree checking links, order and separators; answers its page numbers in
  // ascending order.
  std::vector<std::int32_t> CheckIntegrity();

  std::uint16_t LeafRefSize() const { return keyRef_.ReferenceSize(); }

 private:
  struct SearchKey {
    const std::uint8_t* key;
    const std::uint8_t* ref;
  };

  // The page, checked to be an index page of this tree whose entries lie inside it; a damaged
  // page raises the integrity error.
  TABSBTreePage Page(std::int32_t pageNo);
  // Steps a position to the first entry of the next leaf; false after the last leaf.
  bool NextLeaf(TABSKeyPath& path);
  void CheckRoot() const;
  // Clears a position about to be taken under the tree's current state.
  void StartPosition(TABSKeyPath& path) const;
  int CompareEntry(const std::uint8_t* key, const std::uint8_t* ref, const SearchKey& s) const;
  // The leaf position of the first entry not below the search key (upper: above it); answers
  // whether that position lies on the leaf and its entry equals the search key.
  bool Descend(const SearchKey& s, bool upper, TABSKeyPath& path);
  int ChildFor(TABSBTreePage& node, const SearchKey& s, bool upper);
  bool LeafPosition(TABSBTreePage& leaf, const SearchKey& s, bool upper, int& pos);
  const std::uint8_t* KeptEntry(TABSBTreePage& leaf, const TABSKeyPath& path,
                                const std::uint8_t* key) const;
  void FirstEntryOfSubtree(std::int32_t pageNo, std::vector<std::uint8_t>& entry);
  void DescendEdge(std::int32_t pageNo, bool last, TABSKeyPath& path);
  bool SkipPastEnd(TABSKeyPath& path);

  void InsertAt(TABSKeyPath& path, int level, int pos, const std::uint8_t* key,
                const std::uint8_t* ref);
  void SplitRoot(TABSBTreePage& root, const std::vector<std::uint8_t>& all, int total);
  void Rebalance(TABSKeyPath& path, int level);
  void MergeIntoLeft(TABSKeyPath& path, int level, TABSBTreePage& page, TABSBTreePage& left);
  void MergeIntoRight(TABSKeyPath& path, int level, TABSBTreePage& page, TABSBTreePage& right);
  void DeleteNodeEntry(TABSKeyPath& path, int level, bool mergeWithLeft,
                       const std::vector<std::uint8_t>* deletedKey);
  void CollapseRoot();
  void FreeSubtree(std::int32_t pageNo);
  struct IntegrityWalk;
  void CheckSubtree(std::int32_t pageNo, int depth, IntegrityWalk& walk, const std::uint8_t* low,
                    const std::uint8_t* high);
  void CheckLevelLinks(const std::vector<std::int32_t>& pages);

  TABSBTreePageStore& store_;
  const TABSBTreeKeyRef& keyRef_;
  std::int32_t root_ = -1;
  std::int32_t state_ = -1;
  bool fullKeys_ = true;
};

template <class Visit>
bool TABSBTree::FindInLeaf(TABSKeyPath& path, bool backward, Visit visit) {
  CheckPosition(path);
  TABSBTreePage leaf = Page(path.Leaf().PageNo);
  const int count = leaf.EntryCount();
  const std::uint8_t* entries = leaf.Entry(0);
  const int size = leaf.EntrySize();
  const int keySize = leaf.KeyPrefixSize();
  for (int i = path.Leaf().EntryNo; i >= 0 && i < count; i += backward ? -1 : 1) {
    const std::uint8_t* entry = entries + static_cast<std::ptrdiff_t>(i) * size;
    if (visit(entry, entry + keySize)) {
      path.Items.back().EntryNo = i;
      return true;
    }
  }
  return false;
}

}  // namespace estampo
