/*
 * Tracks, for each session, how many S and RW locks it holds on each table, whether it loaded the
 * table's most-updated file under those locks and with which state, and a stack of the tables it
 * is working with. Every public method takes the one mutex, so the per-session vectors are never
 * touched concurrently. Lock and unlock calls adjust the counts, and when both counts of a table
 * return to zero its loaded flag and state are cleared. SetIsMostUpdatedLoaded only records a
 * state while a lock is held. GetWorkTableState answers from the top of the work stack.
 */
#include "engine/storage/lock/table_pages_cache_manager.h"

#include <algorithm>
#include <cassert>

namespace estampo {

// Linear search of the session's table vector; an absent table gets a default entry (counts 0, not
// loaded, state -1), and operator[] likewise creates the session. The reference stays valid only
// until the next emplace_back into the same vector, so callers use it at once under the mutex.
TABSDTPCTableInfo& TABSDiskTablePagesCacheManager::Table(int sessionID, std::int32_t tableID) {
  std::vector<TABSDTPCTableInfo>& tables = sessions_[sessionID].Tables;
  auto it = std::find_if(tables.begin(), tables.end(),
                         [tableID](const TABSDTPCTableInfo& t) { return t.TableID == tableID; });
  if (it != tables.end()) return *it;
  TABSDTPCTableInfo& added = tables.emplace_back();
  added.TableID = tableID;
  return added;
}

void TABSDiskTablePagesCacheManager::ResetIfUnlocked(TABSDTPCTableInfo& table) {
  // Either kind of lock still held keeps the loaded state; e.g. releasing the only RW lock while
  // one S lock remains changes nothing.
  if (table.TableSLockCount > 0 || table.TableRWLockCount > 0) return;
  table.IsMostUpdatedLoaded = false;
  table.TableState = -1;
}

void TABSDiskTablePagesCacheManager::TableIsSLocked(int sessionID, std::int32_t tableID) {
  std::lock_guard lock(mutex_);
  ++Table(sessionID, tableID).TableSLockCount;
}

void TABSDiskTablePagesCacheManager::TableIsSUnlocked(int sessionID, std::int32_t tableID) {
  std::lock_guard lock(mutex_);
  TABSDTPCTableInfo& table = Table(sessionID, tableID);
  assert(table.TableSLockCount > 0);
  // In builds without assert, the check keeps an unmatched unlock from driving the count negative.
  if (table.TableSLockCount > 0) --table.TableSLockCount;
  ResetIfUnlocked(table);
}

void TABSDiskTablePagesCacheManager::TableIsRWLocked(int sessionID, std::int32_t tableID) {
  std::lock_guard lock(mutex_);
  ++Table(sessionID, tableID).TableRWLockCount;
}

void TABSDiskTablePagesCacheManager::TableIsRWUnlocked(int sessionID, std::int32_t tableID) {
  std::lock_guard lock(mutex_);
  TABSDTPCTableInfo& table = Table(sessionID, tableID);
  assert(table.TableRWLockCount > 0);
  if (table.TableRWLockCount > 0) --table.TableRWLockCount;
  ResetIfUnlocked(table);
}

bool TABSDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(int sessionID, std::int32_t tableID) {
  std::lock_guard lock(mutex_);
  return Table(sessionID, tableID).IsMostUpdatedLoaded;
}

void TABSDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int sessionID, std::int32_t tableID,
                                                            std::int32_t tableState) {
  std::lock_guard lock(mutex_);
  TABSDTPCTableInfo& table = Table(sessionID, tableID);
  // Without a held lock no later unlock would reach ResetIfUnlocked, so a state recorded now would
  // stay marked loaded indefinitely.
  if (table.TableSLockCount == 0 && table.TableRWLockCount == 0) return;
  table.IsMostUpdatedLoaded = true;
  table.TableState = tableState;
}

void TABSDiskTablePagesCacheManager::BeginWorkWithTable(int sessionID, std::int32_t tableID) {
  std::lock_guard lock(mutex_);
  sessions_[sessionID].FWorkTableIDs.push_back(tableID);
}

void TABSDiskTablePagesCacheManager::EndWorkWithTable(int sessionID, std::int32_t tableID) {
  std::lock_guard lock(mutex_);
  std::vector<std::int32_t>& work = sessions_[sessionID].FWorkTableIDs;
  // Work on tables nests: the table ended is expected to be the innermost one begun.
  assert(!work.empty() && work.back() == tableID);
  // Searching from the back removes the newest occurrence, so beginning work on the same table
  // twice needs two ends; next(it).base() is the forward iterator to that same element.
  auto it = std::find(work.rbegin(), work.rend(), tableID);
  if (it != work.rend()) work.erase(std::next(it).base());
}

bool TABSDiskTablePagesCacheManager::GetWorkTableState(int sessionID, std::int32_t& tableID,
                                                       std::int32_t& tableState) {
  std::lock_guard lock(mutex_);
  auto session = sessions_.find(sessionID);
  // Uses find rather than Table(), so asking about an unknown session creates nothing; an empty
  // work stack answers false.
  if (session == sessions_.end() || session->second.FWorkTableIDs.empty()) return false;
  const std::int32_t working = session->second.FWorkTableIDs.back();
  for (const TABSDTPCTableInfo& table : session->second.Tables) {
    if (table.TableID != working) continue;
    // Only the innermost work table counts: if it is not loaded, the answer is false even when
    // other tables are.
    if (!table.IsMostUpdatedLoaded) return false;
    tableID = working;
    tableState = table.TableState;
    return true;
  }
  // The innermost work table has no entry yet, i.e. was never locked or queried in this session.
  return false;
}

void TABSDiskTablePagesCacheManager::RemoveSession(int sessionID) {
  std::lock_guard lock(mutex_);
  sessions_.erase(sessionID);
}

}  // namespace estampo
