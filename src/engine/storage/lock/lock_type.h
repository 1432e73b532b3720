// Table lock types and how they combine.
//
// A request of type R is compatible with a lock of type H that another session holds when
// IsLockCompatible(H, R). Type A covers type B when every type compatible with A is also
// compatible with B: a session that holds A on a table takes B there without a new lock byte.
// ltX covers every type; ltRW and ltXIRW cover ltS.
#pragma once

#include <cstdint>

namespace estampo {

enum TABSLockType : std::uint8_t { ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX };
inline constexpr int kLockTypeCount = 7;

bool IsLockCompatible(TABSLockType held, TABSLockType requested);
bool LockCovers(TABSLockType held, TABSLockType requested);

}  // namespace estampo
