// Keys of an index tree. A key reference fixes the size of the short key that pages store and
// of the reference that follows it in a leaf entry, and orders keys and references.
//
// Entries are ordered by short key, then (when a short key holds truncated values and the tree
// allows it) by the whole values read through the references, then by reference, so every
// entry of a tree is unique.
#pragma once

#include <cstdint>

namespace estampo {

class TABSBTreeKeyRef {
 public:
  virtual ~TABSBTreeKeyRef() = default;

  virtual std::uint16_t ShortKeySize() const = 0;
  virtual std::uint16_t ReferenceSize() const = 0;
  // <0, 0, >0 as a sorts before, with or after b.
  virtual int CompareShortKeys(const std::uint8_t* a, const std::uint8_t* b) const = 0;
  // Orders two entries whose short keys compare equal by their whole values; 0 when the keys
  // hold no truncated value or the values cannot be read.
  virtual int CompareFullKeys(const std::uint8_t* /*keyA*/, const std::uint8_t* /*refA*/,
                              const std::uint8_t* /*keyB*/, const std::uint8_t* /*refB*/) const {
    return 0;
  }
  virtual int CompareReferences(const std::uint8_t* a, const std::uint8_t* b) const = 0;
  // Whether the reference takes part in the order of entries (record IDs do; the values of a
  // page index do not, its keys are unique).
  virtual bool ReferencesOrderEntries() const { return true; }
};

// Page-index keys: a signed 32-bit page number compared numerically; references are the
// 2-byte value kept for the page.
class TABSPageKeyRef : public TABSBTreeKeyRef {
 public:
  std::uint16_t ShortKeySize() const override { return 4; }
  std::uint16_t ReferenceSize() const override { return 2; }
  int CompareShortKeys(const std::uint8_t* a, const std::uint8_t* b) const override;
  int CompareReferences(const std::uint8_t* a, const std::uint8_t* b) const override;
  bool ReferencesOrderEntries() const override { return false; }
};

}  // namespace estampo
