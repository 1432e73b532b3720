// TABSDiskTablePagesCacheManager: for each session, the tables it works with and whether what it
// knows of them is current, so that the disk page cache can trust a cached page without reading
// its state from disk.
//
// The table layer reports the S and RW table locks a session takes and releases, and the table
// state it read from a table's most-updated file while holding them. A session's work-table
// state is valid while the table on top of its work stack (BeginWorkWithTable /
// EndWorkWithTable) is S- or RW-locked by it and its most-updated file was loaded under those
// locks; the state is the one loaded. No other process can change the table meanwhile, so a
// page that recorded that state for the session is still current. When both lock counts of a
// table return to zero its entry is reset: the next work reloads the counters.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/storage/page/work_table_state.h"

namespace estampo {

struct TABSDTPCTableInfo {
  std::int32_t TableID = -1;
  int TableSLockCount = 0;
  int TableRWLockCount = 0;
  bool IsMostUpdatedLoaded = false;
  std::int32_t TableState = -1;
};

struct TABSDTPCSessionInfo {
  std::vector<TABSDTPCTableInfo> Tables;
  std::vector<std::int32_t> FWorkTableIDs;  // the innermost work last
};

class TABSDiskTablePagesCacheManager : public TABSWorkTableStateSource {
 public:
  void TableIsSLocked(int sessionID, std::int32_t tableID);
  void TableIsSUnlocked(int sessionID, std::int32_t tableID);
  void TableIsRWLocked(int sessionID, std::int32_t tableID);
  void TableIsRWUnlocked(int sessionID, std::int32_t tableID);

  // Whether the session loaded the table's most-updated file under its current locks.
  bool GetIsMostUpdatedLoaded(int sessionID, std::int32_t tableID);
  // Records the state just read; ignored unless the session holds an S or RW lock on the table.
  void SetIsMostUpdatedLoaded(int sessionID, std::int32_t tableID, std::int32_t tableState);

  void BeginWorkWithTable(int sessionID, std::int32_t tableID);
  void EndWorkWithTable(int sessionID, std::int32_t tableID);
  bool GetWorkTableState(int sessionID, std::int32_t& tableID, std::int32_t& tableState) override;

  // Forgets a disconnected session.
  void RemoveSession(int sessionID);

 private:
  TABSDTPCTableInfo& Table(int sessionID, std::int32_t tableID);
  // Resets the entry once no S or RW lock is left.
  static void ResetIfUnlocked(TABSDTPCTableInfo& table);

  std::mutex mutex_;
  std::unordered_map<int, TABSDTPCSessionInfo> sessions_;
};

}  // namespace estampo
