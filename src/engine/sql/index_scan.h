// Index scans of restricted cursors over disk tables. An equality condition on the leading
// columns of an index is answered by walking the index entries with that key, in index order
// (entries with equal keys follow the records' natural order). The scan is chosen by estimated
// pages read: an equality on a one-column unique or primary index (or on an autoincrement column)
// is taken at once; otherwise the cheapest condition is taken when it costs less than walking
// every record.
#pragma once

#include <functional>
#include <optional>

#include "engine/sql/scan_conditions.h"
#include "engine/storage/table/table_data.h"

namespace estampo {

// The condition worth an index walk, if any, among merged conditions.
std::optional<TABSScanSearchCondition> ChooseIndexScan(
    const TABSScanSearchConditionArray& conditions, TABSDiskTableData& table, int sessionID,
    int pageSize);

// The records whose entries in the condition's index equal its key, in index order. False when
// the key cannot be built for the index (a value that does not convert to its column's type).
bool FindIndexMatches(TABSDiskTableData& table, int sessionID,
                      const TABSScanSearchCondition& condition,
                      std::vector<TABSPageItemID>& recordIDs);

}  // namespace estampo
