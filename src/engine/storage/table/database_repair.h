// What repair mends in a database, found and mended on an open database:
//   - a table whose record page index disagrees with its record pages (the used pages of type 10
//     carrying the table's ID and not marked removed): the index is built again from the pages;
//   - a user index that disagrees with its table's records (a broken tree, entries missing or
//     too many): it is built again from the records in a new tree, the old tree's pages being
//     owned by nothing from then on;
//   - pages the free-space maps mark used that nothing owns: not a map page, the directory, the
//     sessions file, the table list, nor any table's files, indexes, record or blob pages. A
//     process that dies inside a transaction leaves them, since a page is allocated on disk at
//     once while its contents wait for the commit; they are given back to the maps.
// Pages are given back only when every table could be walked: a table that cannot be read may
// own any page. On a file that other processes have open, the pages of their transactions not
// yet committed count as owned by nothing: repair needs the file to itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file/crypto_algorithm.h"

namespace estampo {

class TABSDiskDatabaseData;

struct TABSRepairSurvey {
  // Names of the tables whose record page index disagrees with their record pages.
  std::vector<std::string> DamagedRecordPageIndexes;
  // User indexes (table and index names) that disagree with their table's records.
  std::vector<std::pair<std::string, std::string>> DamagedIndexes;
  // Used pages nothing owns, ascending; left empty while an index is damaged or a structure
  // cannot be walked, since the pages owned are not all known then.
  std::vector<std::int32_t> UnownedPages;
  // One line per structure that cannot be walked ("table T: message").
  std::vector<std::string> Unwalkable;
};

// Reads only.
TABSRepairSurvey SurveyRepairs(TABSDiskDatabaseData& database);

// Rebuilds each damaged record page index, then each damaged user index, then gives back the pages
// nothing owns, each change committed; answers one line per action taken, and in `problems` what
// kept a repair from being done. A header marked by an interrupted batch is marked clean when
// nothing is left in `problems`, and stays marked otherwise.
std::vector<std::string> RepairDatabase(TABSDiskDatabaseData& database,
                                        std::vector<std::string>& problems);

// Opens the file with exclusive access (30364 while another connection has it open), repairs
// it as RepairDatabase does and closes it.
std::vector<std::string> RepairDatabaseAlone(const std::string& path, const TABSPassword& password,
                                             std::vector<std::string>& problems);

}  // namespace estampo
