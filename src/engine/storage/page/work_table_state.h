// TABSWorkTableStateSource: what the session and table-lock layer tells the disk page cache about
// a session's work, so that in multi-user mode a cached page can be trusted without reading its
// state from disk while the table it belongs to has not changed.
//
// A session's work-table state is valid while it works with a table on which it holds an S or
// RW lock and whose most-updated file it has loaded; the state is the one read from that file.
#pragma once

#include <cstdint>

namespace estampo {

class TABSWorkTableStateSource {
 public:
  virtual ~TABSWorkTableStateSource() = default;
  // True, with the table's ID and state, when the session has a valid work-table state.
  virtual bool GetWorkTableState(int sessionID, std::int32_t& tableID,
                                 std::int32_t& tableState) = 0;
};

}  // namespace estampo
