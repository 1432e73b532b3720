// Index scans of restricted cursors over stored tables (of a database file or of a store). A
// scan walks the entries of one index from a lower bound to an upper bound in index order
// (entries with equal keys follow the records' natural order): an equality bounds both ends, a
// lone bound (<, <=, >, >=) leaves the other end open, and a lower and an upper bound on one
// index make a range (BETWEEN). The walk answers a superset of the records the restriction
// accepts: the caller still tests every record.
//
// The scan is chosen by estimated pages read: an equality on a one-column unique or primary
// index (or on an autoincrement column) is taken at once; otherwise the cheapest candidate is
// taken when it costs less than walking every record. Bounds are used only where the index
// orders keys as their values compare: not on a descending column, not on an index whose keys
// keep only the start of a long text, not with a value the column cannot hold exactly.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/sql/scan_conditions.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

struct TABSIndexScan {
  int IndexID = -1;
  // scEqual, scGreater or scGreaterEqual; none: from the first entry.
  std::optional<TABSScanSearchCondition> Low;
  // scEqual, scLower or scLowerEqual; none: to the last entry.
  std::optional<TABSScanSearchCondition> High;
};

// The scan of one equality condition.
TABSIndexScan EqualityScan(const TABSScanSearchCondition& condition);

// The scan worth an index walk, if any, among merged conditions, for a table of `recordCount`
// records as the session sees it.
std::optional<TABSIndexScan> ChooseIndexScan(const TABSScanSearchConditionArray& conditions,
                                             TABSTableData& table, int sessionID, int pageSize,
                                             std::int64_t recordCount);

// The records whose entries in the scan's index lie between its bounds, in index order. False
// when a key cannot be built for the index (a value that does not convert to its column's type).
bool FindIndexMatches(TABSTableData& table, int sessionID, const TABSIndexScan& scan,
                      std::vector<TABSPageItemID>& recordIDs);

}  // namespace estampo
