/*
 * Implements a B-tree index over pages from a TABSBTreePageStore, with fixed-size entries of a
 * short key and a reference. Leaves hold references, and inner nodes hold a separator key and a
 * child page number per entry. A position is a TABSKeyPath with one item per level from root to
 * leaf (page, entry number, entry count), valid only while its IndexState equals state_. Lookups
 * descend with a binary search per page, inserts split full pages upward, and deletes merge
 * underfilled pages into a sibling and repair separators up the path. Pages on each level are
 * chained left and right, and CheckIntegrity verifies order, depth, bounds and chains.
 */
#include "engine/storage/btree/btree.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/base/abs_exception.h"
#include "engine/storage/btree/btree_errors.h"

namespace estampo {

namespace {

constexpr std::size_t kReservedPathLevels = 8;

std::vector<std::uint8_t> Copy(const std::uint8_t* bytes, int size) {
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

// A fresh page of the same kind and key size as `like`, outside the root.
void CopyHeader(const TABSBTreePage& like, TABSBTreePage& page) {
  page.SetIsLeaf(like.IsLeaf());
  // The eight header bytes from offset 10 are copied unchanged from `like`; the root flag and
  // entry count are then set apart.
  std::memcpy(page.Data() + 10, like.Data() + 10, 8);
  page.SetIsRoot(false);
  page.SetEntryCount(0);
}

// A node leads to its children through its entries: one without entries leads nowhere.
void RequireChildren(const TABSBTreePage& node) {
  if (!node.IsLeaf() && node.EntryCount() == 0)
    throw EABSException(kErrIndexPageEmpty, "Index error: page is empty");
}

}  // namespace

// Adds each level's share: entry number over entry count, scaled by the share the parent entry
// spans. Example: root entry 1 of 4 and leaf entry 5 of 10 give 100*1/4 + 25*5/10 = 37.5. A level
// without entries ends the sum.
double TABSKeyPath::GetApproxRecNoInPercents() const {
  double percent = 0, scale = 100;
  for (const TABSKeyPathItem& item : Items) {
    if (item.EntryCount <= 0) break;
    percent += scale * item.EntryNo / item.EntryCount;
    scale /= item.EntryCount;
  }
  return percent;
}

// Orders paths by entry numbers from the root down; when one is a prefix of the other, the shorter
// sorts first. Page numbers are not compared.
int TABSKeyPath::Compare(const TABSKeyPath& other) const {
  for (std::size_t i = 0; i < Items.size() && i < other.Items.size(); ++i)
    if (Items[i].EntryNo != other.Items[i].EntryNo)
      return Items[i].EntryNo < other.Items[i].EntryNo ? -1 : 1;
  return Items.size() < other.Items.size() ? -1 : Items.size() > other.Items.size() ? 1 : 0;
}

TABSBTree::TABSBTree(TABSBTreePageStore& store, const TABSBTreeKeyRef& keyRef)
    : store_(store), keyRef_(keyRef) {}

// Creates an empty leaf that is also the root; calls that go through CheckRoot raise while root_
// is negative.
std::int32_t TABSBTree::CreateIndex() {
  TABSBTreePage root = TABSBTreePage::Add(store_, LeafRefSize());
  root.InitAsRoot(keyRef_.ShortKeySize());
  root_ = root.PageNo();
  return root_;
}

// Every page read passes this check, so a page with out-of-range bytes at fixed header offsets, a
// key size other than the index's, entries running past the page or more entries than it holds
// raises an integrity error instead of being used.
TABSBTreePage TABSBTree::Page(std::int32_t pageNo) {
  if (pageNo < 0) throw EABSException(kErrIndexInvalidPageNo, "Index error: invalid page number");
  TABSBTreePage page(store_, pageNo, LeafRefSize());
  const std::uint8_t* d = page.Data();
  int dataSize = store_.PageDataSize();
  bool sound =
      d[0] <= 1 && d[1] <= 1 && d[11] == 0 && page.KeyPrefixSize() == keyRef_.ShortKeySize() &&
      page.EntriesOffset() + page.EntrySize() <= dataSize && page.EntryCount() <= page.Capacity();
  if (!sound)
    throw EABSException(kErrIndexIntegrity, "Index integrity error. PageNo=%d EntryNo=%d",
                        {pageNo, 0});
  return page;
}

// Moves to the current leaf's last entry so that Next steps into the following leaf; an empty root
// leaf has nothing after it.
bool TABSBTree::NextLeaf(TABSKeyPath& path) {
  path.Items.back().EntryNo = std::max(path.Leaf().EntryCount - 1, 0);
  if (path.Leaf().EntryCount == 0 && path.Count() == 1) return false;
  return Next(path);
}

void TABSBTree::CheckRoot() const {
  if (root_ < 0) throw EABSException(kErrIndexInvalidPageNo, "Index error: invalid page number");
}

// Stamping the path with state_ is what lets CheckPosition accept it later.
void TABSBTree::StartPosition(TABSKeyPath& path) const {
  CheckRoot();
  path.Items.clear();
  // One allocation for the levels of any tree of a realistic size, not one per level.
  path.Items.reserve(kReservedPathLevels);
  path.IndexState = state_;
}

void TABSBTree::CheckPosition(const TABSKeyPath& path) const {
  if (path.IndexState != state_ || path.Items.empty())
    throw EABSException(kErrIndexInvalidKeyPath, "Invalid index key path");
}

// Frees every page including the root; root_ is then -1, so later calls raise through CheckRoot.
void TABSBTree::DropIndex() {
  CheckRoot();
  FreeSubtree(root_);
  root_ = -1;
}

// Frees every page below the root but keeps the root's page number, reinitialising it as an empty
// leaf.
void TABSBTree::EmptyIndex() {
  CheckRoot();
  TABSBTreePage root = Page(root_);
  if (!root.IsLeaf())
    for (int i = 0; i < root.EntryCount(); ++i) FreeSubtree(root.ChildPageNo(i));
  root.InitAsRoot(keyRef_.ShortKeySize());
}

// The page object goes out of scope before the recursion, so only the collected child numbers are
// kept per level.
void TABSBTree::FreeSubtree(std::int32_t pageNo) {
  std::vector<std::int32_t> children;
  {
    TABSBTreePage page = Page(pageNo);
    if (!page.IsLeaf())
      for (int i = 0; i < page.EntryCount(); ++i) children.push_back(page.ChildPageNo(i));
  }
  for (std::int32_t child : children) FreeSubtree(child);
  store_.RemoveIndexPage(pageNo);
}

// Short keys decide first. Only on a tie, with a reference given and references ordering entries,
// do full keys (when fullKeys_ is set) and then references decide. With a null reference, equal
// short keys compare equal, which FindByCondition relies on.
int TABSBTree::CompareEntry(const std::uint8_t* key, const std::uint8_t* ref,
                            const SearchKey& s) const {
  int c = keyRef_.CompareShortKeys(key, s.key);
  if (c != 0 || s.ref == nullptr || !keyRef_.ReferencesOrderEntries()) return c;
  if (fullKeys_) c = keyRef_.CompareFullKeys(key, ref, s.key, s.ref);
  return c != 0 ? c : keyRef_.CompareReferences(ref, s.ref);
}

// Leaves entry empty when the leftmost leaf reached has no entries; ChildFor treats that as
// sorting below the key.
void TABSBTree::FirstEntryOfSubtree(std::int32_t pageNo, std::vector<std::uint8_t>& entry) {
  TABSBTreePage page = Page(pageNo);
  while (!page.IsLeaf()) {
    RequireChildren(page);
    page = Page(page.ChildPageNo(0));
  }
  if (page.EntryCount() == 0) {
    entry.clear();
    return;
  }
  entry = Copy(page.Entry(0), page.EntrySize());
}

// The last child whose subtree starts below (upper: not above) the search key, so that the
// entries of every subtree before it sort below (not above) it. Separators decide unless one
// equals the key, then the subtree's first entry does.
int TABSBTree::ChildFor(TABSBTreePage& node, const SearchKey& s, bool upper) {
  RequireChildren(node);
  int n = node.EntryCount();
  auto sepBelow = [&](int i) { return keyRef_.CompareShortKeys(node.Key(i), s.key) < 0; };
  auto sepNotAbove = [&](int i) { return keyRef_.CompareShortKeys(node.Key(i), s.key) <= 0; };
  // Entry 0's separator is never consulted: child 0 is the fallback, so the search starts at entry
  // 1.
  int a = 0, lo = 1, hi = n - 1;  // a: last entry whose separator is below
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (sepBelow(mid))
      a = mid, lo = mid + 1;
    else
      hi = mid - 1;
  }
  // b: last entry whose separator is not above. Separators ascend, so one above the key right
  // after a settles it: b is a, the usual case of distinct keys, without a second search.
  int b = a;
  lo = a + 1, hi = a + 1 < n && sepNotAbove(a + 1) ? n - 1 : a;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (sepNotAbove(mid))
      b = mid, lo = mid + 1;
    else
      hi = mid - 1;
  }
  // Only one candidate child, so no subtree has to be opened.
  if (b == a) return a;
  int keySize = node.KeyPrefixSize();
  int answer = a;
  lo = a + 1, hi = b;
  std::vector<std::uint8_t> first;
  // The separators from a+1 to b equal the key as short keys, so the first full entries of those
  // subtrees decide, each probe descending to a leaf. Example: separators k5, k7, k7, k9 at
  // entries 1 to 4 with key k7 give a = 1 and b = 3, so only children 2 and 3 are opened.
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    FirstEntryOfSubtree(node.ChildPageNo(mid), first);
    int c = first.empty() ? -1 : CompareEntry(first.data(), first.data() + keySize, s);
    if (upper ? c <= 0 : c < 0)
      answer = mid, lo = mid + 1;
    else
      hi = mid - 1;
  }
  return answer;
}

// Binary search for the first entry not below the key (upper: the first entry above it); pos can
// equal EntryCount, just past the last entry. True only when the entry at pos equals the key.
bool TABSBTree::LeafPosition(TABSBTreePage& leaf, const SearchKey& s, bool upper, int& pos) {
  int lo = 0, hi = leaf.EntryCount();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = CompareEntry(leaf.Key(mid), leaf.Reference(mid), s);
    if (upper ? c <= 0 : c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  pos = lo;
  return pos < leaf.EntryCount() && CompareEntry(leaf.Key(pos), leaf.Reference(pos), s) == 0;
}

// Each inner level records the chosen child and its page's entry count, and the leaf records the
// insertion position; the depth limit turns a cycle in damaged child links into an error instead
// of a loop.
bool TABSBTree::Descend(const SearchKey& s, bool upper, TABSKeyPath& path) {
  StartPosition(path);
  TABSBTreePage page = Page(root_);
  while (!page.IsLeaf()) {
    if (path.Count() >= kMaxKeyPathLevels)
      throw EABSException(kErrIndexInvalidKeyPath, "Invalid index key path");
    int child = ChildFor(page, s, upper);
    path.Items.push_back({page.PageNo(), child, page.EntryCount()});
    page = Page(page.ChildPageNo(child));
  }
  int pos = 0;
  const bool equal = LeafPosition(page, s, upper, pos);
  path.Items.push_back({page.PageNo(), pos, page.EntryCount()});
  path.PositionType = kppOnKey;
  return equal;
}

// Moves a leaf position that lies just past its leaf's last entry to the next leaf's first
// entry; false at the end of the tree.
bool TABSBTree::SkipPastEnd(TABSKeyPath& path) {
  if (path.Leaf().EntryNo < path.Leaf().EntryCount) return true;
  if (path.Leaf().EntryCount == 0 && path.Count() == 1) return false;
  // Setting the last entry lets Next do the stepping across leaves, including over empty ones.
  path.Items.back().EntryNo = path.Leaf().EntryCount - 1;
  return Next(path);
}

// Appends one item per level from pageNo down, following the first or last child; an empty leaf
// gets entry number 0.
void TABSBTree::DescendEdge(std::int32_t pageNo, bool last, TABSKeyPath& path) {
  TABSBTreePage page = Page(pageNo);
  while (true) {
    int n = page.EntryCount();
    int entry = last ? std::max(n - 1, 0) : 0;
    path.Items.push_back({page.PageNo(), entry, n});
    if (page.IsLeaf()) return;
    if (path.Count() >= kMaxKeyPathLevels)
      throw EABSException(kErrIndexInvalidKeyPath, "Invalid index key path");
    RequireChildren(page);
    page = Page(page.ChildPageNo(entry));
  }
}

bool TABSBTree::GetFirstPosition(TABSKeyPath& path) {
  StartPosition(path);
  DescendEdge(root_, false, path);
  path.PositionType = kppOnKey;
  if (path.Leaf().EntryCount > 0) return true;
  path.PositionType = kppEOF;
  return false;
}

bool TABSBTree::GetLastPosition(TABSKeyPath& path) {
  StartPosition(path);
  DescendEdge(root_, true, path);
  path.PositionType = kppOnKey;
  if (path.Leaf().EntryCount > 0) return true;
  path.PositionType = kppBOF;
  return false;
}

// Advances inside the leaf when it can; otherwise climbs to the nearest level with a later entry,
// steps it, cuts the path below it and descends to the leftmost leaf of that subtree. Example:
// root at entry 1 of 3 and leaf at entry 9 of 10 become root entry 2 and entry 0 of that child's
// leftmost leaf. An empty leaf reached this way makes the loop step again.
bool TABSBTree::Next(TABSKeyPath& path) {
  CheckPosition(path);
  while (true) {
    TABSKeyPathItem& leaf = path.Items.back();
    if (leaf.EntryNo + 1 < leaf.EntryCount) {
      ++leaf.EntryNo;
      return true;
    }
    // Count() - 2 is the leaf's parent.
    int level = path.Count() - 2;
    while (level >= 0 && path.Items[level].EntryNo + 1 >= path.Items[level].EntryCount) --level;
    if (level < 0) {
      path.PositionType = kppEOF;
      return false;
    }
    TABSKeyPathItem& item = path.Items[level];
    ++item.EntryNo;
    std::int32_t child = Page(item.PageNo).ChildPageNo(item.EntryNo);
    path.Items.resize(level + 1);
    DescendEdge(child, false, path);
    if (path.Leaf().EntryCount > 0) return true;
  }
}

// Mirrors Next: climbs to the nearest level not on entry 0, steps it back and descends to the
// rightmost leaf of that subtree.
bool TABSBTree::Prior(TABSKeyPath& path) {
  CheckPosition(path);
  while (true) {
    TABSKeyPathItem& leaf = path.Items.back();
    if (leaf.EntryNo > 0 && leaf.EntryCount > 0) {
      --leaf.EntryNo;
      return true;
    }
    int level = path.Count() - 2;
    while (level >= 0 && path.Items[level].EntryNo == 0) --level;
    if (level < 0) {
      path.PositionType = kppBOF;
      return false;
    }
    TABSKeyPathItem& item = path.Items[level];
    --item.EntryNo;
    std::int32_t child = Page(item.PageNo).ChildPageNo(item.EntryNo);
    path.Items.resize(level + 1);
    DescendEdge(child, true, path);
    if (path.Leaf().EntryCount > 0) return true;
  }
}

bool TABSBTree::FindEntry(const std::uint8_t* key, const std::uint8_t* ref, TABSKeyPath& path) {
  SearchKey s{key, ref};
  // A lower-bound descent; a match in the chosen leaf is reported at once.
  if (Descend(s, false, path)) return true;
  // Only a position past the leaf's end can still have its equal entry in the next leaf.
  if (path.Leaf().EntryNo < path.Leaf().EntryCount) return false;
  if (!SkipPastEnd(path)) return false;
  TABSBTreePage leaf = Page(path.Leaf().PageNo);
  int i = path.Leaf().EntryNo;
  return CompareEntry(leaf.Key(i), leaf.Reference(i), s) == 0;
}

// first picks the lowest qualifying entry, otherwise the highest. The search uses short keys only
// (no reference), so equal short keys are never told apart.
bool TABSBTree::FindByCondition(bool first, const std::uint8_t* key, TABSSearchCondition condition,
                                TABSKeyPath& path) {
  SearchKey s{key, nullptr};
  auto keyAt = [&](int& c) {
    TABSBTreePage leaf = Page(path.Leaf().PageNo);
    c = keyRef_.CompareShortKeys(leaf.Key(path.Leaf().EntryNo), key);
  };
  int c = 0;
  switch (condition) {
    case scEqual:
      if (first) {
        // The lower bound, moved past a leaf's end when needed, is the first entry not below the
        // key; it qualifies only if its short key is equal.
        Descend(s, false, path);
        if (!SkipPastEnd(path)) return false;
      } else {
        // The upper bound lies just past the last equal entry, so Prior lands on it.
        Descend(s, true, path);
        if (!Prior(path)) return false;
      }
      keyAt(c);
      return c == 0;
    case scGreaterEqual:
    case scGreater:
      if (!first)
        return GetLastPosition(path) && (keyAt(c), condition == scGreater ? c > 0 : c >= 0);
      // scGreater descends by upper bound so equal keys are skipped.
      Descend(s, condition == scGreater, path);
      return SkipPastEnd(path);
    case scLowerEqual:
    case scLower:
      // For the lowest qualifying entry, the tree's first entry qualifies or nothing does.
      if (first) return GetFirstPosition(path) && (keyAt(c), condition == scLower ? c < 0 : c <= 0);
      // scLowerEqual descends by upper bound, so Prior lands on the last equal key; scLower
      // descends by lower bound, so Prior lands before the first equal key.
      Descend(s, condition == scLowerEqual, path);
      return Prior(path);
    case scNone:
      return first ? GetFirstPosition(path) : GetLastPosition(path);
  }
  // Reached only for a condition value outside the enumerators.
  throw EABSException(kErrIndexInvalidParams, "Index error: invalid params");
}

void TABSBTree::ReadEntry(const TABSKeyPath& path, std::vector<std::uint8_t>* key,
                          std::vector<std::uint8_t>* ref) {
  CheckPosition(path);
  TABSBTreePage leaf = Page(path.Leaf().PageNo);
  int i = path.Leaf().EntryNo;
  if (i < 0 || i >= leaf.EntryCount())
    throw EABSException(kErrIndexInvalidPosition, "Index error: invalid position");
  // Assigned, not replaced: a caller reading entry after entry keeps its buffers' room.
  if (key != nullptr) key->assign(leaf.Key(i), leaf.Key(i) + leaf.KeyPrefixSize());
  if (ref != nullptr) ref->assign(leaf.Reference(i), leaf.Reference(i) + leaf.ReferenceSize());
}

void TABSBTree::CopyEntry(const TABSKeyPath& path, std::uint8_t* key, std::uint8_t* ref) {
  CheckPosition(path);
  TABSBTreePage leaf = Page(path.Leaf().PageNo);
  int i = path.Leaf().EntryNo;
  if (i < 0 || i >= leaf.EntryCount())
    throw EABSException(kErrIndexInvalidPosition, "Index error: invalid position");
  if (key != nullptr) std::memcpy(key, leaf.Key(i), leaf.KeyPrefixSize());
  if (ref != nullptr) std::memcpy(ref, leaf.Reference(i), leaf.ReferenceSize());
}

void TABSBTree::UpdateReference(const TABSKeyPath& path, const std::uint8_t* ref) {
  CheckPosition(path);
  TABSBTreePage leaf = Page(path.Leaf().PageNo);
  int i = path.Leaf().EntryNo;
  if (i < 0 || i >= leaf.EntryCount())
    throw EABSException(kErrIndexInvalidPosition, "Index error: invalid position");
  leaf.SetReference(i, ref);
}

// The leaf entry a kept position names, when that is still an entry with short key `key`.
const std::uint8_t* TABSBTree::KeptEntry(TABSBTreePage& leaf, const TABSKeyPath& path,
                                         const std::uint8_t* key) const {
  const int i = path.Leaf().EntryNo;
  if (!leaf.IsLeaf() || i < 0 || i >= leaf.EntryCount() ||
      keyRef_.CompareShortKeys(leaf.Key(i), key) != 0) {
    return nullptr;
  }
  return leaf.Entry(i);
}

// Checks a kept path against the page as it is now, without descending, and copies the reference
// only when the entry there still has this short key.
bool TABSBTree::ReadReferenceIfKey(const TABSKeyPath& path, const std::uint8_t* key,
                                   std::uint8_t* ref) {
  CheckPosition(path);
  TABSBTreePage leaf = Page(path.Leaf().PageNo);
  if (KeptEntry(leaf, path, key) == nullptr) return false;
  std::memcpy(ref, leaf.Reference(path.Leaf().EntryNo), leaf.ReferenceSize());
  return true;
}

// The reference changes only when the kept entry still has the key and still holds oldRef.
bool TABSBTree::ReplaceReference(const TABSKeyPath& path, const std::uint8_t* key,
                                 const std::uint8_t* oldRef, const std::uint8_t* newRef) {
  CheckPosition(path);
  TABSBTreePage leaf = Page(path.Leaf().PageNo);
  const int i = path.Leaf().EntryNo;
  if (KeptEntry(leaf, path, key) == nullptr ||
      std::memcmp(leaf.Reference(i), oldRef, leaf.ReferenceSize()) != 0) {
    return false;
  }
  leaf.SetReference(i, newRef);
  return true;
}

void TABSBTree::Insert(const std::uint8_t* key, const std::uint8_t* ref) {
  TABSKeyPath path;
  // A lower-bound descent gives the sorted insertion point in its leaf.
  Descend({key, ref}, false, path);
  // An equal entry may open the next leaf; every entry of a tree is unique.
  TABSKeyPath following = path;
  // following starts at the insertion point; when that lies inside the leaf it is the neighbouring
  // entry itself, so a duplicate in the same leaf is caught too.
  if (SkipPastEnd(following)) {
    TABSBTreePage leaf = Page(following.Leaf().PageNo);
    int i = following.Leaf().EntryNo;
    if (CompareEntry(leaf.Key(i), leaf.Reference(i), {key, ref}) == 0)
      throw EABSException(kErrIndexInternal, "Internal index error");
  }
  InsertAt(path, path.Count() - 1, path.Leaf().EntryNo, key, ref);
}

// A full page has its entries plus the new one laid out in `all` and split in half: the right half
// goes to a new page linked between the page and its old right neighbour, and that half's first
// key with the new page number goes into the parent after the entry the path followed, which may
// split in turn. Example: 10 entries plus one give total 11 and half 5, so 5 stay and 6 move
// right.
void TABSBTree::InsertAt(TABSKeyPath& path, int level, int pos, const std::uint8_t* key,
                         const std::uint8_t* ref) {
  TABSBTreePage page = Page(path.Items[level].PageNo);
  int n = page.EntryCount();
  if (!page.Overflows(n + 1)) {
    page.InsertEntry(pos, key, ref);
    return;
  }
  int size = page.EntrySize(), keySize = page.KeyPrefixSize();
  int total = n + 1;
  std::vector<std::uint8_t> all(static_cast<std::size_t>(total) * size);
  std::memcpy(all.data(), page.Entry(0), static_cast<std::size_t>(pos) * size);
  std::memcpy(all.data() + pos * size, key, keySize);
  std::memcpy(all.data() + pos * size + keySize, ref, size - keySize);
  std::memcpy(all.data() + (pos + 1) * size, page.Entry(pos),
              static_cast<std::size_t>(n - pos) * size);
  if (page.IsRoot()) {
    SplitRoot(page, all, total);
    return;
  }
  int half = total / 2;
  TABSBTreePage right = TABSBTreePage::Add(store_, LeafRefSize());
  CopyHeader(page, right);
  right.SetEntries(all.data() + half * size, total - half);
  page.SetEntries(all.data(), half);
  right.SetRightPageNo(page.RightPageNo());
  right.SetLeftPageNo(page.PageNo());
  if (page.RightPageNo() != -1) Page(page.RightPageNo()).SetLeftPageNo(right.PageNo());
  page.SetRightPageNo(right.PageNo());
  std::vector<std::uint8_t> firstKey = Copy(right.Key(0), keySize);
  std::uint8_t child[4];
  // Child page numbers are stored as four little-endian bytes in place of a reference.
  StoreLE(child, right.PageNo());
  page.Release();
  right.Release();
  InsertAt(path, level - 1, path.Items[level - 1].EntryNo + 1, firstKey.data(), child);
}

// The root keeps its page number, so root_ stays valid: its entries move into two new children,
// and it becomes an inner node whose two entries hold the children's first keys.
void TABSBTree::SplitRoot(TABSBTreePage& root, const std::vector<std::uint8_t>& all, int total) {
  int size = root.EntrySize(), keySize = root.KeyPrefixSize();
  int half = total / 2;
  TABSBTreePage left = TABSBTreePage::Add(store_, LeafRefSize());
  TABSBTreePage right = TABSBTreePage::Add(store_, LeafRefSize());
  CopyHeader(root, left);
  CopyHeader(root, right);
  left.SetEntries(all.data(), half);
  right.SetEntries(all.data() + half * size, total - half);
  left.SetRightPageNo(right.PageNo());
  right.SetLeftPageNo(left.PageNo());
  root.SetIsLeaf(false);
  root.SetEntryCount(0);
  std::uint8_t child[4];
  StoreLE(child, left.PageNo());
  root.InsertEntry(0, left.Key(0), child);
  StoreLE(child, right.PageNo());
  root.InsertEntry(1, right.Key(0), child);
  (void)keySize;
}

void TABSBTree::Delete(const std::uint8_t* key, const std::uint8_t* ref) {
  TABSKeyPath path;
  if (!FindEntry(key, ref, path))
    throw EABSException(kErrIndexEntryNotFound,
                        "Index error: cannot delete entry. Entry not found");
  int level = path.Count() - 1;
  {
    TABSBTreePage leaf = Page(path.Leaf().PageNo);
    leaf.DeleteEntry(path.Leaf().EntryNo);
    // A root leaf may keep any count, even none, so only non-root leaves are rebalanced.
    if (leaf.IsRoot()) return;
  }
  Rebalance(path, level);
}

// An underfilled page is merged whole into its left sibling when their sum fits, else into its
// right sibling; when neither fits, the page stays underfilled.
void TABSBTree::Rebalance(TABSKeyPath& path, int level) {
  TABSBTreePage page = Page(path.Items[level].PageNo);
  if (page.IsRoot() || !page.UnderFilled()) return;
  // need is the page's entries plus the header offset, so fits compares the merged page's whole
  // size with the page data size.
  int need = page.EntryCount() * page.EntrySize() + page.EntriesOffset();
  auto fits = [&](const TABSBTreePage& sibling) {
    return sibling.EntryCount() * sibling.EntrySize() + need <
           static_cast<int>(store_.PageDataSize());
  };
  if (page.LeftPageNo() != -1) {
    TABSBTreePage left = Page(page.LeftPageNo());
    if (fits(left)) {
      MergeIntoLeft(path, level, page, left);
      return;
    }
  }
  if (page.RightPageNo() != -1) {
    TABSBTreePage right = Page(page.RightPageNo());
    if (fits(right)) MergeIntoRight(path, level, page, right);
  }
}

void TABSBTree::MergeIntoLeft(TABSKeyPath& path, int level, TABSBTreePage& page,
                              TABSBTreePage& left) {
  if (page.RightPageNo() != -1) Page(page.RightPageNo()).SetLeftPageNo(left.PageNo());
  int n = page.EntryCount();
  // Entry 0's key is never consulted in its own page but becomes an ordinary separator once it
  // follows left's entries, so it is first set to the subtree's real first key.
  if (!page.IsLeaf() && n > 0) {
    std::vector<std::uint8_t> first;
    FirstEntryOfSubtree(page.PageNo(), first);
    if (!first.empty()) page.SetKey(0, first.data());
  }
  int at = left.EntryCount();
  std::memcpy(left.MutableEntry(at), page.Entry(0), static_cast<std::size_t>(n) * page.EntrySize());
  left.SetEntryCount(at + n);
  left.SetRightPageNo(page.RightPageNo());
  std::int32_t pageNo = page.PageNo();
  page.Release();
  left.Release();
  // The parent loses the entry that led to page, and the page is freed only after the parent is
  // updated.
  DeleteNodeEntry(path, level - 1, true, nullptr);
  store_.RemoveIndexPage(pageNo);
}

void TABSBTree::MergeIntoRight(TABSKeyPath& path, int level, TABSBTreePage& page,
                               TABSBTreePage& right) {
  int n = page.EntryCount();
  std::vector<std::uint8_t> deletedKey;
  // deletedKey is the lower bound of page's entries: the parent's separator when page is not its
  // parent's first child, else the first key found by descending.
  if (n > 0) {
    const TABSKeyPathItem& parentItem = path.Items[level - 1];
    if (parentItem.EntryNo > 0) {
      deletedKey = Copy(Page(parentItem.PageNo).Key(parentItem.EntryNo), page.KeyPrefixSize());
    } else {
      FirstEntryOfSubtree(page.PageNo(), deletedKey);
      deletedKey.resize(std::min<std::size_t>(deletedKey.size(), page.KeyPrefixSize()));
    }
  }
  if (page.LeftPageNo() != -1) Page(page.LeftPageNo()).SetRightPageNo(right.PageNo());
  // Right's entry 0 is about to become an interior position, so its key is set to its subtree's
  // real first key as in MergeIntoLeft.
  if (!right.IsLeaf() && right.EntryCount() > 0) {
    std::vector<std::uint8_t> first;
    FirstEntryOfSubtree(right.PageNo(), first);
    if (!first.empty()) right.SetKey(0, first.data());
  }
  int size = page.EntrySize(), m = right.EntryCount();
  // Right's entries shift up by n first; memmove because the ranges overlap.
  std::memmove(right.MutableEntry(n), right.Entry(0), static_cast<std::size_t>(m) * size);
  std::memcpy(right.MutableEntry(0), page.Entry(0), static_cast<std::size_t>(n) * size);
  right.SetEntryCount(n + m);
  right.SetLeftPageNo(page.LeftPageNo());
  std::int32_t pageNo = page.PageNo();
  page.Release();
  right.Release();
  DeleteNodeEntry(path, level - 1, false, deletedKey.empty() ? nullptr : &deletedKey);
  store_.RemoveIndexPage(pageNo);
}

// Removes the entry that led to a merged page and repairs separators the merge made stale, then
// rebalances the parent or, for the root, collapses it.
void TABSBTree::DeleteNodeEntry(TABSKeyPath& path, int level, bool mergeWithLeft,
                                const std::vector<std::uint8_t>* deletedKey) {
  int entry = path.Items[level].EntryNo;
  {
    TABSBTreePage parent = Page(path.Items[level].PageNo);
    if (mergeWithLeft && entry == 0 && parent.EntryCount() >= 2) {
      // The parent's subtree now starts with its second child: lower bound of that subtree.
      std::vector<std::uint8_t> newKey = Copy(parent.Key(1), parent.KeyPrefixSize());
      // The nearest ancestor whose path entry is not 0 holds the separator consulted for this
      // subtree; entry-0 keys below it are never consulted.
      for (int up = level - 1; up >= 0; --up) {
        if (path.Items[up].EntryNo != 0) {
          Page(path.Items[up].PageNo).SetKey(path.Items[up].EntryNo, newKey.data());
          break;
        }
      }
    }
    if (!mergeWithLeft && deletedKey != nullptr) {
      // The next subtree to the right now starts with the merged entries.
      for (int up = level; up >= 0; --up) {
        const TABSKeyPathItem& item = path.Items[up];
        if (item.EntryNo + 1 < item.EntryCount) {
          Page(item.PageNo).SetKey(item.EntryNo + 1, deletedKey->data());
          break;
        }
      }
    }
    parent.DeleteEntry(entry);
    // The path item is refreshed so Rebalance and later steps on this path see the shrunk page.
    path.Items[level].EntryCount = parent.EntryCount();
    if (!parent.IsRoot()) {
      parent.Release();
      Rebalance(path, level);
      return;
    }
  }
  CollapseRoot();
}

// While the root has a single child, the child's contents are copied into the root page and the
// child is freed, so the root page number never changes and the tree loses one level per round.
void TABSBTree::CollapseRoot() {
  TABSBTreePage root = Page(root_);
  while (!root.IsLeaf() && root.EntryCount() == 1) {
    std::int32_t childNo = root.ChildPageNo(0);
    {
      TABSBTreePage child = Page(childNo);
      root.SetIsLeaf(child.IsLeaf());
      std::memcpy(root.Data() + 10, child.Data() + 10, 8);
      root.SetLeftPageNo(-1);
      root.SetRightPageNo(-1);
      root.SetEntries(child.Entry(0), child.EntryCount());
    }
    store_.RemoveIndexPage(childNo);
  }
}

// Counts leaf by leaf from each leaf's entry count, without visiting entries.
std::int64_t TABSBTree::EntryCount() {
  TABSKeyPath path;
  std::int64_t count = 0;
  for (bool more = GetFirstPosition(path); more; more = NextLeaf(path))
    count += path.Leaf().EntryCount;
  return count;
}

// A 1-based rank: the counts of the leaves before the path's leaf, found by page number, plus the
// entry number. Example: leaves of 10 and 8 entries with the path at entry 3 of the second give 10
// + 3 + 1 = 14.
std::int64_t TABSBTree::GetRecNo(const TABSKeyPath& path) {
  CheckPosition(path);
  TABSKeyPath walk;
  std::int64_t before = 0;
  for (bool more = GetFirstPosition(walk); more; more = NextLeaf(walk)) {
    if (walk.Leaf().PageNo == path.Leaf().PageNo) return before + path.Leaf().EntryNo + 1;
    before += walk.Leaf().EntryCount;
  }
  throw EABSException(kErrIndexInvalidPosition, "Index error: invalid position");
}

// False for an empty tree, a rank below 1 or a rank past the last entry. Example: leaves of 10 and
// 8 with recNo 14 skip the first leaf and land on entry 14 - 10 - 1 = 3 of the second.
bool TABSBTree::SetRecNo(std::int64_t recNo, TABSKeyPath& path) {
  if (!GetFirstPosition(path)) return false;
  if (recNo < 1) return false;
  std::int64_t skipped = 0;
  // Whole leaves are skipped by their counts, then the rank is found in the leaf.
  while (skipped + path.Leaf().EntryCount < recNo) {
    skipped += path.Leaf().EntryCount;
    if (!NextLeaf(path)) return false;
  }
  path.Items.back().EntryNo = static_cast<int>(recNo - skipped - 1);
  return true;
}

// Leaf capacity: the page data size after the header, divided by a short key plus a reference.
int TABSBTree::GetMaxLeafEntries() const {
  return (store_.PageDataSize() - kIndexPageHeaderSize) /
         (keyRef_.ShortKeySize() + keyRef_.ReferenceSize());
}

// The larger of node and leaf capacity, so every page's entry numbers stay below it; it is the
// digit base for bitmap record numbers.
int TABSBTree::GetMaxEntriesPerPage() const {
  int node = (store_.PageDataSize() - kIndexPageHeaderSize) /
             (keyRef_.ShortKeySize() + kNodeReferenceSize);
  return std::max(node, GetMaxLeafEntries());
}

// Reads the entry numbers as digits in base GetMaxEntriesPerPage, root first. Example: base 100
// and entries 2, 7 and 41 give 20741.
std::int64_t TABSBTree::GetBitmapRecNoByIndexPosition(const TABSKeyPath& path) const {
  CheckPosition(path);
  std::int64_t base = GetMaxEntriesPerPage(), n = 0;
  for (const TABSKeyPathItem& item : path.Items) n = n * base + item.EntryNo;
  return n;
}

// The inverse of GetBitmapRecNoByIndexPosition: the depth comes from the leftmost path, the number
// is split into that many digits and the path is rebuilt from the root. False when digits are left
// over, a digit is beyond a page's count, or a leaf comes before the last digit.
bool TABSBTree::FillItemsByBitmapRecNo(std::int64_t bitmapRecNo, TABSKeyPath& path) {
  StartPosition(path);
  DescendEdge(root_, false, path);
  std::int64_t base = GetMaxEntriesPerPage();
  std::vector<int> digits(path.Count());
  for (int level = path.Count() - 1; level >= 0; --level) {
    digits[level] = static_cast<int>(bitmapRecNo % base);
    bitmapRecNo /= base;
  }
  if (bitmapRecNo != 0) return false;
  path.Items.clear();
  TABSBTreePage page = Page(root_);
  for (int level = 0;; ++level) {
    if (digits[level] >= page.EntryCount()) return false;
    path.Items.push_back({page.PageNo(), digits[level], page.EntryCount()});
    if (page.IsLeaf()) break;
    if (level + 1 >= static_cast<int>(digits.size()))
      throw EABSException(kErrIndexInvalidKeyPath, "Invalid index key path");
    page = Page(page.ChildPageNo(digits[level]));
  }
  path.PositionType = kppOnKey;
  return static_cast<int>(path.Items.size()) == static_cast<int>(digits.size());
}

// The pages met so far, level by level from the root.
struct TABSBTree::IntegrityWalk {
  // Page numbers per depth in the left-to-right order the recursion visits them, later compared
  // with each page's links.
  std::vector<std::vector<std::int32_t>> levels;
  // Every page visited, so a page reached twice is caught.
  std::set<std::int32_t> seen;
  // Depth of the first leaf met; -1 until then.
  int leafDepth = -1;
};

// Returns the sorted page numbers after three checks: the recursive structure check, the left and
// right chains on every level, and strictly ascending whole entries across all leaves.
std::vector<std::int32_t> TABSBTree::CheckIntegrity() {
  CheckRoot();
  IntegrityWalk walk;
  CheckSubtree(root_, 0, walk, nullptr, nullptr);
  for (const auto& pages : walk.levels) CheckLevelLinks(pages);
  const std::vector<std::int32_t> pages(walk.seen.begin(), walk.seen.end());
  // Leaf order across pages.
  TABSKeyPath path;
  if (!GetFirstPosition(path)) return pages;
  std::vector<std::uint8_t> prevKey, prevRef, key, ref;
  ReadEntry(path, &prevKey, &prevRef);
  while (Next(path)) {
    ReadEntry(path, &key, &ref);
    // Equal entries also fail, since every entry of a tree is unique.
    if (CompareEntry(prevKey.data(), prevRef.data(), {key.data(), ref.data()}) >= 0)
      throw EABSException(kErrIndexIntegrity, "Index integrity error. PageNo=%d EntryNo=%d",
                          {path.Leaf().PageNo, path.Leaf().EntryNo});
    prevKey.swap(key);
    prevRef.swap(ref);
  }
  return pages;
}

// low and high are the bounds the parent's separators set on this subtree; an inner page's entry 0
// is skipped in the bound and order checks because its separator is never consulted.
void TABSBTree::CheckSubtree(std::int32_t pageNo, int depth, IntegrityWalk& walk,
                             const std::uint8_t* low, const std::uint8_t* high) {
  if (depth >= kMaxKeyPathLevels || !walk.seen.insert(pageNo).second)
    throw EABSException(kErrIndexCircularLinks,
                        "Index integrity error. Circular links. PageNo=%d EntryNo=%d", {pageNo, 0});
  if (static_cast<int>(walk.levels.size()) <= depth) walk.levels.emplace_back();
  walk.levels[depth].push_back(pageNo);
  TABSBTreePage page = Page(pageNo);
  auto fail = [&](int entry) {
    throw EABSException(kErrIndexIntegrity, "Index integrity error. PageNo=%d EntryNo=%d",
                        {pageNo, entry});
  };
  if ((depth == 0) != page.IsRoot() || page.KeyPrefixSize() != keyRef_.ShortKeySize() ||
      page.Overflows(page.EntryCount()))
    fail(0);
  int n = page.EntryCount();
  if (!page.IsRoot() && n == 0) fail(0);
  for (int i = page.IsLeaf() ? 0 : 1; i < n; ++i) {
    if (low != nullptr && keyRef_.CompareShortKeys(page.Key(i), low) < 0) fail(i);
    if (high != nullptr && keyRef_.CompareShortKeys(page.Key(i), high) > 0) fail(i);
    if (i > (page.IsLeaf() ? 0 : 1) && keyRef_.CompareShortKeys(page.Key(i - 1), page.Key(i)) > 0)
      fail(i);
  }
  if (page.IsLeaf()) {
    if (walk.leafDepth < 0) walk.leafDepth = depth;
    if (walk.leafDepth != depth) fail(0);  // every leaf at one depth
    return;
  }
  // Keys and children are copied and the page released before recursing; child i is bounded by
  // separator i (entry 0 inherits low) and separator i+1 (the last child inherits high).
  std::vector<std::uint8_t> keys = Copy(page.Entry(0), n * page.EntrySize());
  int size = page.EntrySize();
  std::vector<std::int32_t> children;
  for (int i = 0; i < n; ++i) children.push_back(page.ChildPageNo(i));
  page.Release();
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* lo = i == 0 ? low : keys.data() + i * size;
    const std::uint8_t* hi = i + 1 < n ? keys.data() + (i + 1) * size : high;
    CheckSubtree(children[i], depth + 1, walk, lo, hi);
  }
}

// Pages of one level, in visit order, must form exactly one chain: each left link names the
// previous page and each right link the next, with -1 at both ends.
void TABSBTree::CheckLevelLinks(const std::vector<std::int32_t>& pages) {
  std::set<std::int32_t> seen;
  std::int32_t expectedLeft = -1;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!seen.insert(pages[i]).second)
      throw EABSException(kErrIndexCircularLinks,
                          "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                          {pages[i], static_cast<int>(i)});
    TABSBTreePage page = Page(pages[i]);
    std::int32_t expectedRight = i + 1 < pages.size() ? pages[i + 1] : -1;
    if (page.LeftPageNo() != expectedLeft || page.RightPageNo() != expectedRight)
      throw EABSException(kErrIndexInvalidLeafLink,
                          "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d",
                          {pages[i], static_cast<int>(i)});
    expectedLeft = pages[i];
  }
}

}  // namespace estampo
