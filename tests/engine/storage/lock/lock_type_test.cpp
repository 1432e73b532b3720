#include "engine/storage/lock/lock_type.h"

#include <gtest/gtest.h>

namespace estampo {
namespace {

// The covering rule derived from the compatibility table: a held type that covers the requested
// one lets a session take it without a lock byte.
TEST(LockTypeTest, CoveringFollowsFromCompatibility) {
  struct Case {
    TABSLockType held;
    TABSLockType requested;
    bool covers;
  };
  const Case cases[] = {
      {ltX, ltIS, true},   {ltX, ltRW, true},    {ltX, ltU, true},      {ltRW, ltS, true},
      {ltXIRW, ltS, true}, {ltRW, ltSIRW, true}, {ltRW, ltXIRW, false}, {ltXIRW, ltRW, false},
      {ltS, ltRW, false},  {ltIS, ltS, false},   {ltS, ltX, false},     {ltSIRW, ltXIRW, false},
      {ltS, ltS, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LockCovers(c.held, c.requested), c.covers)
        << int{c.held} << " covering " << int{c.requested};
  }
}

}  // namespace
}  // namespace estampo
