#include "engine/storage/lock/lock_type.h"

#include <cassert>

namespace estampo {

namespace {

// Rows: the type held by another session; columns: the type requested.
constexpr bool kCompatible[kLockTypeCount][kLockTypeCount] = {
    //        IS     S      SIRW   XIRW   RW     U      X
    /*IS  */ {true, true, true, true, true, true, false},
    /*S   */ {true, true, true, true, false, true, false},
    /*SIRW*/ {true, true, true, false, true, true, false},
    /*XIRW*/ {true, true, false, false, false, true, false},
    /*RW  */ {true, false, true, false, false, true, false},
    /*U   */ {true, true, true, true, true, true, false},
    /*X   */ {false, false, false, false, false, false, false},
};

}  // namespace

bool IsLockCompatible(TABSLockType held, TABSLockType requested) {
  assert(held < kLockTypeCount && requested < kLockTypeCount);
  return kCompatible[held][requested];
}

bool LockCovers(TABSLockType held, TABSLockType requested) {
  for (int other = 0; other < kLockTypeCount; ++other) {
    const auto type = static_cast<TABSLockType>(other);
    if (IsLockCompatible(held, type) && !IsLockCompatible(requested, type)) return false;
  }
  return true;
}

}  // namespace estampo
